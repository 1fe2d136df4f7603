/*
 * Finds installed applications that can open given MIME types, by reading desktop entry files
 * under the XDG data directories, and turns an entry's Exec line into command lines for a set of
 * files. applicationsForMimeTypes() walks dataDirs() in order, keys each file by its desktop id,
 * parses it with parse(), filters it and then sorts the survivors by name. splitExec() tokenises
 * Exec, and commandsForPaths() expands its field codes into either one command per file or one
 * command for all files.
 */
#include "KTDesktopEntry.h"

#include "KTFileName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

// JPEG and camera raw MIME types, in a fixed order.
QStringList ktImageEditorMimeTypes()
{
    return {QStringLiteral("image/jpeg"),
            QStringLiteral("image/x-dcraw"),
            QStringLiteral("image/x-adobe-dng"),
            QStringLiteral("image/x-canon-cr2"),
            QStringLiteral("image/x-canon-cr3"),
            QStringLiteral("image/x-canon-crw"),
            QStringLiteral("image/x-nikon-nef"),
            QStringLiteral("image/x-nikon-nrw"),
            QStringLiteral("image/x-sony-arw"),
            QStringLiteral("image/x-sony-sr2"),
            QStringLiteral("image/x-fuji-raf"),
            QStringLiteral("image/x-olympus-orf"),
            QStringLiteral("image/x-panasonic-rw2"),
            QStringLiteral("image/x-pentax-pef"),
            QStringLiteral("image/x-samsung-srw"),
            QStringLiteral("image/x-sigma-x3f")};
}

std::optional<KTDesktopEntry> KTDesktopEntry::parse(const QString &path, const QString &id)
{
    QFile file(path);
    // An unreadable file yields nullopt, the same as a file with no [Desktop Entry] group.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    KTDesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inEntry = false;
    bool found = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        // Lines are trimmed first, so indented comments and headers are still recognised.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header turns reading off, so keys from later groups never overwrite
            // the entry's own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            found = found || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 when there is no '=' and 0 when the line starts with one; both lines
        // lack a key and are skipped.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Keys match exactly, so localised forms such as Name[fr] are ignored, and a repeated key
        // keeps its last value.
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Type"))
            entry.isApplication = value == QLatin1String("Application");
    }
    // found stays false only when no [Desktop Entry] header matched anywhere in the file.
    if (!found)
        return std::nullopt;
    return entry;
}

QStringList KTDesktopEntry::dataDirs()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // The user directory comes first, so its entries shadow system ones in
    // applicationsForMimeTypes().
    dirs.append(home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // An unset or empty variable falls back to the standard pair of directories.
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    dirs.append(system.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return dirs;
}

QList<KTDesktopEntry> KTDesktopEntry::applicationsForMimeTypes(const QStringList &mimeTypes,
                                                               const QStringList &dataDirs,
                                                               const QStringList &excludedPrograms)
{
    QList<KTDesktopEntry> result;
    QSet<QString> seen;
    for (const QString &dataDir : dataDirs) {
        // Each data directory is searched recursively under its applications subdirectory.
        const QDir applications(dataDir + QStringLiteral("/applications"));
        if (!applications.exists())
            continue;
        QDirIterator it(applications.path(), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        // Sorting makes the order, and so which duplicate wins, independent of the file system.
        files.sort();
        for (const QString &file : files) {
            // Example: "kde/foo.desktop" under applications becomes the id "kde-foo.desktop".
            const QString id =
                applications.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // The id is marked seen before parsing, so a hidden or broken entry in an earlier
            // directory still shadows entries with the same id in later ones.
            seen.insert(id);
            const std::optional<KTDesktopEntry> entry = parse(file, id);
            if (!entry || !entry->isApplication || entry->hidden || entry->noDisplay || entry->exec.isEmpty())
                continue;
            // An entry is kept if it lists at least one of the requested types; an empty request
            // list keeps nothing.
            if (std::none_of(mimeTypes.begin(), mimeTypes.end(),
                             [&](const QString &type) { return entry->mimeTypes.contains(type); }))
                continue;
            // TryExec is first looked up on PATH and then tried as a path; the entry is dropped
            // only if both fail.
            if (!entry->tryExec.isEmpty() && QStandardPaths::findExecutable(entry->tryExec).isEmpty() &&
                !QFileInfo(entry->tryExec).isExecutable())
                continue;
            const QStringList command = splitExec(entry->exec);
            // Programs are excluded by file name, so an Exec starting "/usr/bin/foo" matches
            // "foo".
            if (command.isEmpty() || excludedPrograms.contains(QFileInfo(command.first()).fileName()))
                continue;
            result.append(*entry);
        }
    }
    // The sort is stable, so entries with equal names keep their directory and file order.
    std::stable_sort(result.begin(), result.end(), [](const KTDesktopEntry &a, const KTDesktopEntry &b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return result;
}

QStringList KTDesktopEntry::splitExec(const QString &exec)
{
    QStringList arguments;
    QString current;
    // any records that a quote opened in the current word, so "" still yields an empty argument.
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // Backslash escapes only inside quotes, and a backslash as the last character is kept
            // as is.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c.isSpace()) {
            // Runs of whitespace produce no empty arguments.
            if (any || !current.isEmpty())
                arguments.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // An unterminated quote keeps the rest of the string as the last argument. Example: foo "a b"
    // "" gives foo, then a b, then an empty string.
    if (any || !current.isEmpty())
        arguments.append(current);
    return arguments;
}

QList<QStringList> KTDesktopEntry::commandsForPaths(const QStringList &paths) const
{
    const QStringList arguments = splitExec(exec);
    if (arguments.isEmpty())
        return {};
    const auto urls = [](const QStringList &files) {
        QStringList result;
        for (const QString &file : files)
            result.append(KTFileName::url(file).toString(QUrl::FullyEncoded));
        return result;
    };
    // Expands one command for `files` (all of them, or one for the single-file codes).
    bool single = false;
    bool takesFiles = false;
    for (const QString &argument : arguments) {
        // %f or %u anywhere makes the whole expansion per file, even when %F or %U is also
        // present.
        if (argument == QLatin1String("%f") || argument == QLatin1String("%u"))
            single = takesFiles = true;
        if (argument == QLatin1String("%F") || argument == QLatin1String("%U"))
            takesFiles = true;
    }
    const auto expand = [&](const QStringList &files) {
        QStringList command;
        for (const QString &argument : arguments) {
            if (argument == QLatin1String("%f") || argument == QLatin1String("%F")) {
                // Each file becomes a separate argument.
                command.append(files);
            } else if (argument == QLatin1String("%u") || argument == QLatin1String("%U")) {
                command.append(urls(files));
            } else if (argument == QLatin1String("%i")) {
                // %i becomes --icon followed by the icon name, or nothing when the entry has no
                // icon.
                if (!icon.isEmpty())
                    command << QStringLiteral("--icon") << icon;
            } else {
                QString expanded;
                for (qsizetype i = 0; i < argument.size(); ++i) {
                    // A lone % at the end of an argument is kept literally.
                    if (argument.at(i) != QLatin1Char('%') || i + 1 >= argument.size()) {
                        expanded += argument.at(i);
                        continue;
                    }
                    const QChar code = argument.at(++i);
                    if (code == QLatin1Char('%'))
                        expanded += QLatin1Char('%');
                    else if (code == QLatin1Char('c'))
                        expanded += name;
                    else if (code == QLatin1Char('k'))
                        expanded += path;
                    // Any other code (deprecated or misplaced) is dropped.
                }
                // An argument made only of dropped codes disappears instead of passing an empty
                // string.
                if (!expanded.isEmpty())
                    command.append(expanded);
            }
        }
        // With no file code in Exec, the files are appended at the end of the command.
        if (!takesFiles)
            command.append(files);
        return command;
    };
    QList<QStringList> commands;
    // Example: "app %f" with files a and b gives [app a] and [app b], while "app %F" gives [app a
    // b]. With %f and no paths, no command results.
    if (single) {
        for (const QString &file : paths)
            commands.append(expand({file}));
    } else {
        commands.append(expand(paths));
    }
    return commands;
}
