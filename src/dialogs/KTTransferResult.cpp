/*
 * Turns a KTTransferReport into the words the user sees once a move, copy or trash of images has
 * ended. The helpers in the anonymous namespace build the pieces: folderOf names the destination,
 * landedSentence gives the one headline on how many images landed, and countLines gives a line for
 * each other nonzero count, with long name lists cut short by listed. title and detail make the
 * short message for a plain job, and resultAlert builds the result window. nextStartAlert, headed
 * by nextStartMessage, speaks of the job at the next start. Each function reads only the report it
 * is given and keeps no state.
 */
#include "KTTransferResult.h"

#include "KTFileName.h"

#include <QDir>
#include <QStringList>

namespace {

using Operation = KTTransferReport::Operation;

/// A list cut to what fits on the screen.
constexpr int kListedLines = 12;

// Converts the stored folder path to native separators before KTFileName::displayName, so every
// sentence that fills in “%1” or “%2” shows the same folder text.
QString folderOf(const KTTransferReport &report)
{
    return KTFileName::displayName(QDir::toNativeSeparators(report.folder));
}

/// `lines`, the first kListedLines of them, then how many more there were; each indented.
QStringList listed(const QStringList &lines)
{
    // lines.mid(0, kListedLines) gives the whole list when it is shorter than the limit, so a
    // short list passes through indented and otherwise unchanged.
    QStringList shown;
    for (const QString &line : lines.mid(0, kListedLines))
        shown.append(QStringLiteral("  ") + line);
    // Negative or zero for a list of 12 or fewer, so no tail line is added. For 15 lines, 12 are
    // shown and then "and 3 more"; for 13 lines the singular literal "and 1 more" is used.
    const int more = int(lines.size()) - kListedLines;
    if (more > 0)
        shown.append(QStringLiteral("  ") + (more == 1 ? KTTransferResult::tr("and 1 more")
                                                       : KTTransferResult::tr("and %n more", nullptr, more)));
    return shown;
}

/// The result window's sentence on what landed where.
QString landedSentence(const KTTransferReport &report)
{
    // Each operation has three cases: nothing landed, everything landed, or some of it. A
    // single-image job gets its own singular sentence in the first two.
    const QString folder = folderOf(report);
    const int total = report.total;
    const int landed = report.transferred;
    // Trash sentences name no folder, since the destination is the Trash itself.
    if (report.operation == Operation::Trash) {
        if (landed == 0)
            return total == 1 ? KTTransferResult::tr("The image was not moved to the Trash.")
                              : KTTransferResult::tr("None of the %n images was moved to the Trash.", nullptr,
                                                     total);
        if (landed == total)
            return total == 1 ? KTTransferResult::tr("Moved 1 image to the Trash.")
                              : KTTransferResult::tr("Moved %n images to the Trash.", nullptr, total);
        // %n is filled from total by tr, and arg(landed) fills %1. For total 5 and landed 3 this
        // reads "Moved 3 of 5 images to the Trash."
        return KTTransferResult::tr("Moved %1 of %n images to the Trash.", nullptr, total).arg(landed);
    }
    if (report.operation == Operation::Move) {
        if (landed == 0)
            return total == 1
                       ? KTTransferResult::tr("The image was not moved to “%1”.").arg(folder)
                       : KTTransferResult::tr("None of the %n images was moved to “%1”.", nullptr, total)
                             .arg(folder);
        if (landed == total)
            return total == 1 ? KTTransferResult::tr("Moved 1 image to “%1”.").arg(folder)
                              : KTTransferResult::tr("Moved %n images to “%1”.", nullptr, total).arg(folder);
        // The first arg fills %1 with landed and the second fills %2 with the folder, so total 4
        // and landed 1 gives "Moved 1 of 4 images to “folder”."
        return KTTransferResult::tr("Moved %1 of %n images to “%2”.", nullptr, total).arg(landed).arg(folder);
    }
    // Any operation other than Trash or Move reaches the copy wording here.
    if (landed == 0)
        return total == 1 ? KTTransferResult::tr("The image was not copied to “%1”.").arg(folder)
                          : KTTransferResult::tr("None of the %n images was copied to “%1”.", nullptr, total)
                                .arg(folder);
    if (landed == total)
        return total == 1 ? KTTransferResult::tr("Copied 1 image to “%1”.").arg(folder)
                          : KTTransferResult::tr("Copied %n images to “%1”.", nullptr, total).arg(folder);
    return KTTransferResult::tr("Copied %1 of %n images to “%2”.", nullptr, total).arg(landed).arg(folder);
}

/// A line for every count but the landed one, with the names and reasons where there are some.
QStringList countLines(const KTTransferReport &report)
{
    // Only Move gets the "stays in the session" wording; every other operation is worded as a
    // copy.
    const bool moving = report.operation == Operation::Move;
    QStringList lines;
    if (const int there = report.alreadyThere; there > 0) {
        if (moving)
            lines.append(there == 1
                             ? KTTransferResult::tr("1 image was already there; it stays in the session, "
                                                    "where it is.")
                             : KTTransferResult::tr("%n images were already there; they stay in the "
                                                    "session, where they are.",
                                                    nullptr, there));
        else
            lines.append(there == 1
                             ? KTTransferResult::tr("1 image was already there, so it was not copied.")
                             : KTTransferResult::tr("%n images were already there, so they were not copied.",
                                                    nullptr, there));
    }
    if (const int replaced = report.replaced; replaced > 0)
        lines.append(replaced == 1 ? KTTransferResult::tr("1 image replaced a file of the same name there.")
                                   : KTTransferResult::tr("%n images replaced files of the same name there.",
                                                          nullptr, replaced));
    // Printed right after the replaced line, which it qualifies, and only when at least one
    // replaced file was a session photo.
    if (const int photos = report.replacedSessionPhotos; photos > 0)
        lines.append(photos == 1
                         ? KTTransferResult::tr("1 of the files replaced was a photo of this session; "
                                                "it has left the session.")
                         : KTTransferResult::tr("%n of the files replaced were photos of this session; "
                                                "they have left the session.",
                                                nullptr, photos));
    // The count comes from the size of the renamed list. The heading line is followed by one "from
    // as to" line for each file, cut by listed to 12 entries plus a tail line.
    if (const int renamed = int(report.renamed.size()); renamed > 0) {
        lines.append(
            renamed == 1
                ? KTTransferResult::tr("1 image was given another name, as its name was taken there:")
                : KTTransferResult::tr("%n images were given other names, as their names were taken there:",
                                       nullptr, renamed));
        QStringList names;
        for (const KTTransferReport::Renamed &file : report.renamed)
            names.append(KTTransferResult::tr("%1 as %2").arg(file.from, file.to));
        // Appending a QStringList adds each entry as its own element, so after the join each name
        // pair stays on its own line.
        lines.append(listed(names));
    }
    if (const int cancelled = report.cancelled; cancelled > 0) {
        if (moving)
            lines.append(cancelled == 1
                             ? KTTransferResult::tr("1 image was not moved because you chose Cancel; "
                                                    "it stays in the session, where it was.")
                             : KTTransferResult::tr("%n images were not moved because you chose "
                                                    "Cancel; they stay in the session, where they were.",
                                                    nullptr, cancelled));
        else
            lines.append(cancelled == 1
                             ? KTTransferResult::tr("1 image was not copied because you chose Cancel.")
                             : KTTransferResult::tr("%n images were not copied because you chose Cancel.",
                                                    nullptr, cancelled));
    }
    // failures holds ready-made text lines. Their count forms the heading, and the lines
    // themselves follow it, cut by listed.
    if (const int failed = int(report.failures.size()); failed > 0) {
        if (moving)
            lines.append(failed == 1
                             ? KTTransferResult::tr("1 file could not be moved and stays where it was:")
                             : KTTransferResult::tr(
                                   "%n files could not be moved and stay where they were:", nullptr, failed));
        else
            lines.append(failed == 1
                             ? KTTransferResult::tr("1 file could not be copied:")
                             : KTTransferResult::tr("%n files could not be copied:", nullptr, failed));
        lines.append(listed(report.failures));
    }
    return lines;
}

} // namespace

// Plain only when every image was transferred and nothing was replaced, renamed, cancelled, failed
// or already there, and the job was not cut short. Any one of these sends the report to the result
// window instead.
bool KTTransferResult::isPlain(const KTTransferReport &report)
{
    return report.transferred == report.total && report.replaced == 0 && report.renamed.isEmpty() &&
           report.cancelled == 0 && report.failures.isEmpty() && report.alreadyThere == 0 && !report.cutShort;
}

// Counts the images transferred, not the total. Only Move gets the move wording.
QString KTTransferResult::title(const KTTransferReport &report)
{
    const int count = report.transferred;
    if (report.operation == Operation::Move)
        return count == 1 ? tr("Moved 1 image") : tr("Moved %n images", nullptr, count);
    return count == 1 ? tr("Copied 1 image") : tr("Copied %n images", nullptr, count);
}

QString KTTransferResult::detail(const KTTransferReport &report)
{
    return tr("to %1").arg(folderOf(report));
}

KTAlert KTTransferResult::resultAlert(const KTTransferReport &report)
{
    // The headline is the landed sentence, and the informative text is the count lines joined by
    // newlines. There is a single OK button.
    KTAlert alert =
        KTAlert::withButtons(landedSentence(report), countLines(report).join(QLatin1Char('\n')), {tr("OK")});
    // Only a cancel or a failure raises the style to Warning. Images that were already there,
    // replaced or renamed leave it Informational.
    const bool wanted = report.failures.isEmpty() && report.cancelled == 0;
    alert.style = wanted ? KTAlert::Style::Informational : KTAlert::Style::Warning;
    return alert;
}

// Trash is checked first because its wording names the Trash. Otherwise cutShort decides between
// "did not finish" and "ended as Vireoscope quit".
QString KTTransferResult::nextStartMessage(const KTTransferReport &report)
{
    if (report.operation == Operation::Trash)
        return report.cutShort ? tr("The last move of images to the Trash did not finish.")
                               : tr("The last move of images to the Trash ended as Vireoscope quit.");
    const bool moving = report.operation == Operation::Move;
    if (report.cutShort)
        return moving ? tr("The last move of images did not finish.")
                      : tr("The last copy of images did not finish.");
    return moving ? tr("The last move of images ended as Vireoscope quit.")
                  : tr("The last copy of images ended as Vireoscope quit.");
}

KTAlert KTTransferResult::nextStartAlert(const KTTransferReport &report)
{
    // Here Trash counts as moving along with Move, unlike in countLines, where only Move does.
    const bool moving = report.operation != Operation::Copy;
    QStringList lines;
    // Not cut short means the whole report is known, so the same sentences as the result window
    // are shown, and a move adds that the transferred images have left the session.
    if (!report.cutShort) {
        lines.append(landedSentence(report));
        // A trash's failures are the sentences of its alert.
        lines.append(report.operation == Operation::Trash ? report.failures : countLines(report));
        // For example, a move with 4 images transferred adds "The 4 images moved have left the
        // session."
        if (moving && report.transferred > 0)
            lines.append(report.transferred == 1
                             ? tr("The image moved has left the session.")
                             : tr("The %n images moved have left the session.", nullptr, report.transferred));
    } else {
        const QString folder = folderOf(report);
        const int total = report.total;
        const int landed = report.transferred;
        // The cut-short branch tells only how many landed and how many did not, from
        // notTransferred(). For total 5, landed 2 and others 3, the move wording reads "2 were
        // moved there and have left the session; the other 3 stay in the session, where they
        // were."
        const int others = report.notTransferred();
        if (moving) {
            if (report.operation == Operation::Trash)
                lines.append(total == 1 ? tr("Vireoscope ended while it moved 1 image to the Trash.")
                                        : tr("Vireoscope ended while it moved %n images to the Trash.",
                                             nullptr, total));
            else
                lines.append(total == 1
                                 ? tr("Vireoscope ended while it moved 1 image to “%1”.").arg(folder)
                                 : tr("Vireoscope ended while it moved %n images to “%1”.", nullptr, total)
                                       .arg(folder));
            // There are three cases: none moved, all moved (others is 0), or a split, which joins
            // two translated halves with a space.
            if (landed == 0)
                lines.append(total == 1
                                 ? tr("It was not moved: it stays in the session, where it was.")
                                 : tr("None of them was moved: they all stay in the session, where they "
                                      "were."));
            else if (others == 0)
                lines.append(total == 1 ? tr("It was moved there and has left the session.")
                                        : tr("All of them were moved there and have left the session."));
            else
                lines.append(
                    (landed == 1 ? tr("1 was moved there and has left the session;")
                                 : tr("%n were moved there and have left the session;", nullptr, landed)) +
                    QLatin1Char(' ') +
                    (others == 1
                         ? tr("the other one stays in the session, where it was.")
                         : tr("the other %n stay in the session, where they were.", nullptr, others)));
        } else {
            lines.append(
                total == 1
                    ? tr("Vireoscope ended while it copied 1 image to “%1”.").arg(folder)
                    : tr("Vireoscope ended while it copied %n images to “%1”.", nullptr, total).arg(folder));
            if (landed == 0)
                lines.append(tr("None was copied there before it ended."));
            else
                lines.append(landed == 1 ? tr("1 was copied there before it ended.")
                                         : tr("%n were copied there before it ended.", nullptr, landed));
            // A copy ends by saying the session is unchanged, whatever number was copied.
            lines.append(tr("A copy leaves the session as it was: every image stays in it."));
        }
    }
    // The headline comes from nextStartMessage, so it matches the text callers look for. The style
    // is always Informational, even where resultAlert would warn.
    KTAlert alert = KTAlert::withButtons(nextStartMessage(report), lines.join(QLatin1Char('\n')), {tr("OK")});
    alert.style = KTAlert::Style::Informational;
    return alert;
}
