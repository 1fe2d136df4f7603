/*
 * Keeps the new session's sources in a small JSON object beside the store, with the folders and
 * the catalogues as two string arrays. write goes through QSaveFile, so a failed write leaves any
 * earlier note as it was. read treats a missing file as no note without logging, and treats an
 * unparseable or non-object file as no note with a warning. remove deletes the file and ignores a
 * file that is already gone.
 */
#include "KTSessionStartNote.h"

#include "KTFileName.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

const QString kFoldersKey = QStringLiteral("folders");
const QString kCataloguesKey = QStringLiteral("catalogues");
/// A note is a few paths; anything larger is not one.
constexpr qint64 kLargestNote = 4 * 1024 * 1024;

QJsonArray array(const QStringList &paths)
{
    QJsonArray list;
    for (const QString &path : paths)
        list.append(path);
    return list;
}

QStringList paths(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &path : value.toArray())
        list.append(path.toString());
    return list;
}

} // namespace

KTSessionStartNote::KTSessionStartNote(const QString &storePath)
    : m_path(storePath + QStringLiteral(".newsession"))
{}

bool KTSessionStartNote::write(const Sources &sources) const
{
    // The paths are held as QStrings in KTFileName's form, which JSON carries as it is.
    const QJsonObject note{{kFoldersKey, array(sources.folders)},
                           {kCataloguesKey, array(sources.catalogues)}};
    QSaveFile file(m_path);
    // commit() puts the new file in place only after the whole write succeeds. On any failure the
    // temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(note).toJson()) < 0 || !file.commit()) {
        qWarning().noquote() << "Warning: the sources of the new session could not be noted in" << m_path
                             << ":" << file.errorString();
        return false;
    }
    return true;
}

std::optional<KTSessionStartNote::Sources> KTSessionStartNote::read() const
{
    const std::unique_ptr<QIODevice> file = KTFileName::openForReading(m_path);
    if (!file) {
        // A missing note is the ordinary case, so it is not logged.
        if (errno != ENOENT)
            qWarning().noquote() << "Warning: the note of a new session in" << m_path
                                 << "cannot be read:" << std::strerror(errno);
        return std::nullopt;
    }
    // At most kLargestNote bytes are read and parsed.
    const QByteArray bytes = file->read(kLargestNote);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "Warning: the note of a new session in" << m_path
                             << "is damaged; it is ignored";
        return std::nullopt;
    }
    const QJsonObject note = document.object();
    // A missing key or a value that is not an array gives an empty list. Entries that are not
    // strings become empty strings.
    return Sources{paths(note.value(kFoldersKey)), paths(note.value(kCataloguesKey))};
}

void KTSessionStartNote::remove() const
{
    // ENOENT stays silent, so removing twice is harmless.
    if (::unlink(KTFileName::encode(m_path).constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << "Warning: the note of a new session in" << m_path
                             << "cannot be removed:" << std::strerror(errno);
}
