/*
 * Tests the wording KTTransferResult gives to a finished transfer job. The first test covers a job
 * shown as it ends: isPlain picks between a short message and the result window, and resultAlert,
 * title and detail build the texts. The second covers a job reported at the next start, through
 * nextStartAlert and nextStartMessage. Each test builds KTTransferReport values with reportOf and
 * walks a table of cases under SCOPED_TRACE. It compares the message text, and the informative
 * text split at newlines, line by line.
 */
#include "KTTransferResult.h"

#include <gtest/gtest.h>

namespace {

using Operation = KTTransferReport::Operation;

// Fills only the operation, the fixed folder "/card/Selects", total and transferred; every other
// count stays as a default-constructed report has it, so each case sets just the counts it is
// about.
KTTransferReport reportOf(Operation operation, int total, int transferred)
{
    KTTransferReport report;
    report.operation = operation;
    report.folder = QStringLiteral("/card/Selects");
    report.total = total;
    report.transferred = transferred;
    return report;
}

} // namespace

// A job in which every image landed under its own name is told by the short message; any other
// opens the result window, whose message says how many landed where and whose text has a line for
// every other count: already there, replaced (photos of the session among them), given another name
// (with the names, a long list cut), left out by a Cancel, failed (with the reasons).
TEST(KTTransferResultTest, TheResultWindowTellsEveryCount)
{
    // plain is the expected result of isPlain; message and lines are only checked for cases where
    // plain is false.
    struct Case
    {
        const char *scenario;
        KTTransferReport report;
        bool plain;
        QString message;
        QStringList lines;
    };
    // Three of three copied with nothing else to say is the one case expected to be plain.
    KTTransferReport copied = reportOf(Operation::Copy, 3, 3);

    KTTransferReport replaced = reportOf(Operation::Move, 10, 10);
    replaced.replaced = 2;

    KTTransferReport uniqueNames = reportOf(Operation::Copy, 57, 57);
    uniqueNames.replaced = 1;
    uniqueNames.renamed = {{QStringLiteral("IMG_0003.jpg"), QStringLiteral("IMG_0003_1.jpg")}};

    // The 1 transferred and 56 cancelled add up to the total of 57, which gives the message "Moved
    // 1 of 57 images".
    KTTransferReport cancelled = reportOf(Operation::Move, 57, 1);
    cancelled.cancelled = 56;

    // One of three files failed, so transferred is 2 and the message reads "Moved 2 of 3"; the
    // failure string shows under a header with a two-space indent.
    KTTransferReport failed = reportOf(Operation::Move, 3, 2);
    failed.failures = {QStringLiteral("gone.jpg: No such file or directory")};

    // With a total of 1 and nothing transferred, the expected message has no count: "The image was
    // not copied".
    KTTransferReport copyFailed = reportOf(Operation::Copy, 1, 0);
    copyFailed.failures = {QStringLiteral("big.tif: File too large")};

    // The 9 already there and the 2 transferred make the total of 11; the two renamed files are
    // among those 2 transferred.
    KTTransferReport alreadyThere = reportOf(Operation::Move, 11, 2);
    alreadyThere.alreadyThere = 9;
    alreadyThere.renamed = {{QStringLiteral("DSCN0010.jpg"), QStringLiteral("DSCN0010_1.jpg")},
                            {QStringLiteral("DSCN0012.jpg"), QStringLiteral("DSCN0012_1.jpg")}};

    KTTransferReport copyAlreadyThere = reportOf(Operation::Copy, 2, 1);
    copyAlreadyThere.alreadyThere = 1;

    // Of the 3 replaced, 2 are marked as session photos, which adds a second line after the
    // replaced line.
    KTTransferReport sessionPhotosReplaced = reportOf(Operation::Move, 4, 4);
    sessionPhotosReplaced.replaced = 3;
    sessionPhotosReplaced.replacedSessionPhotos = 2;

    // All 14 images are renamed; the expected text lists the first 12 and ends with "and 2 more"
    // (14 − 12), so a long list is cut after 12 names.
    KTTransferReport manyNames = reportOf(Operation::Copy, 14, 14);
    for (int i = 1; i <= 14; ++i)
        manyNames.renamed.append({QStringLiteral("%1.jpg").arg(i), QStringLiteral("%1_1.jpg").arg(i)});
    QStringList manyLines{
        QStringLiteral("14 images were given other names, as their names were taken there:")};
    for (int i = 1; i <= 12; ++i)
        manyLines.append(QStringLiteral("  %1.jpg as %1_1.jpg").arg(i));
    manyLines.append(QStringLiteral("  and 2 more"));

    const Case cases[] = {
        {"all copied", copied, true, {}, {}},
        {"moved, two replacing files",
         replaced,
         false,
         "Moved 10 images to “/card/Selects”.",
         {"2 images replaced files of the same name there."}},
        {"copied, one replacing a file and one under another name",
         uniqueNames,
         false,
         "Copied 57 images to “/card/Selects”.",
         {"1 image replaced a file of the same name there.",
          "1 image was given another name, as its name was taken there:",
          "  IMG_0003.jpg as IMG_0003_1.jpg"}},
        {"cancelled at a name clash after one",
         cancelled,
         false,
         "Moved 1 of 57 images to “/card/Selects”.",
         {"56 images were not moved because you chose Cancel; they stay in the session, where they were."}},
        {"a move that failed for one file",
         failed,
         false,
         "Moved 2 of 3 images to “/card/Selects”.",
         {"1 file could not be moved and stays where it was:", "  gone.jpg: No such file or directory"}},
        {"a copy that failed",
         copyFailed,
         false,
         "The image was not copied to “/card/Selects”.",
         {"1 file could not be copied:", "  big.tif: File too large"}},
        {"many other names", manyNames, false, "Copied 14 images to “/card/Selects”.", manyLines},
        {"moved into a folder that held nine of the images",
         alreadyThere,
         false,
         "Moved 2 of 11 images to “/card/Selects”.",
         {"9 images were already there; they stay in the session, where they are.",
          "2 images were given other names, as their names were taken there:",
          "  DSCN0010.jpg as DSCN0010_1.jpg", "  DSCN0012.jpg as DSCN0012_1.jpg"}},
        {"copied into a folder that held one of the images",
         copyAlreadyThere,
         false,
         "Copied 1 of 2 images to “/card/Selects”.",
         {"1 image was already there, so it was not copied."}},
        {"moved, replacing two photos of the session",
         sessionPhotosReplaced,
         false,
         "Moved 4 images to “/card/Selects”.",
         {"3 images replaced files of the same name there.",
          "2 of the files replaced were photos of this session; they have left the session."}},
    };
    // A plain case only checks isPlain, since no result window would be shown for it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        EXPECT_EQ(KTTransferResult::isPlain(c.report), c.plain);
        if (c.plain)
            continue;
        const KTAlert alert = KTTransferResult::resultAlert(c.report);
        EXPECT_EQ(alert.messageText, c.message);
        // The split compares line by line, so informativeText must join its lines with single
        // newlines and have no trailing one, or an empty last line would fail the match.
        EXPECT_EQ(alert.informativeText.split(QLatin1Char('\n')), c.lines);
        // Warning is expected when there is any failure or any cancel (the cancelled, failed and
        // copy-failed cases); every other case, already-there ones included, is Informational.
        EXPECT_EQ(alert.style, c.report.failures.isEmpty() && c.report.cancelled == 0
                                   ? KTAlert::Style::Informational
                                   : KTAlert::Style::Warning);
    }
    // Title and detail are checked only for the plain report: the count with its verb, and the
    // folder after "to " without the quotes the alert message uses.
    EXPECT_EQ(KTTransferResult::title(copied), QStringLiteral("Copied 3 images"));
    EXPECT_EQ(KTTransferResult::detail(copied), QStringLiteral("to /card/Selects"));
}

// The next start tells a job it could not show (a move, a copy, or a move to the Trash): one cut
// short by a kill or a crash, by what was found (how many moved where, that the others stayed), or
// one that ended as the application quit, by its whole report.
TEST(KTTransferResultTest, TheNextStartSaysHowAJobItDidNotShowEnded)
{
    struct Case
    {
        const char *scenario;
        KTTransferReport report;
        QString message;
        QStringList lines;
    };
    // Sets cutShort on a plain report; these cases expect "did not finish" and a line saying what
    // was found, while reports without the flag expect "ended as Vireoscope quit" and their whole
    // report.
    const auto cutShort = [](Operation operation, int total, int transferred) {
        KTTransferReport report = reportOf(operation, total, transferred);
        report.cutShort = true;
        return report;
    };
    // 8 moved plus 22 cancelled make the total of 30; the expected lines add, after the result,
    // that the 8 moved have left the session.
    KTTransferReport quitAndCancelled = reportOf(Operation::Move, 30, 8);
    quitAndCancelled.cancelled = 22;
    const KTTransferReport quitAndFinished = reportOf(Operation::Move, 30, 30);
    // Unlike the failures in resultAlert, these failure strings show as they are, with no header
    // or indent, between the result line and the closing line.
    KTTransferReport trashQuitWithFailures = reportOf(Operation::Trash, 12, 10);
    trashQuitWithFailures.failures =
        QStringList{QStringLiteral("1 image is on a disk that is read-only."),
                    QStringLiteral("1 image could not be moved to the trash: busy")};

    // The remainder line is worked out as total minus transferred: killed at 8 of 30 says "the
    // other 22"; 0 and 30 each get their own wording instead of a count.
    const Case cases[] = {
        {"a move killed midway",
         cutShort(Operation::Move, 30, 8),
         "The last move of images did not finish.",
         {"Vireoscope ended while it moved 30 images to “/card/Selects”.",
          "8 were moved there and have left the session; the other 22 stay in the session, where they "
          "were."}},
        {"a move killed before any file",
         cutShort(Operation::Move, 30, 0),
         "The last move of images did not finish.",
         {"Vireoscope ended while it moved 30 images to “/card/Selects”.",
          "None of them was moved: they all stay in the session, where they were."}},
        {"a move killed after its last file",
         cutShort(Operation::Move, 30, 30),
         "The last move of images did not finish.",
         {"Vireoscope ended while it moved 30 images to “/card/Selects”.",
          "All of them were moved there and have left the session."}},
        {"a copy killed midway",
         cutShort(Operation::Copy, 30, 12),
         "The last copy of images did not finish.",
         {"Vireoscope ended while it copied 30 images to “/card/Selects”.",
          "12 were copied there before it ended.",
          "A copy leaves the session as it was: every image stays in it."}},
        {"a move stopped by Cancel as the application quit",
         quitAndCancelled,
         "The last move of images ended as Vireoscope quit.",
         {"Moved 8 of 30 images to “/card/Selects”.",
          "22 images were not moved because you chose Cancel; they stay in the session, where they were.",
          "The 8 images moved have left the session."}},
        {"a move that ran to its end as the application quit",
         quitAndFinished,
         "The last move of images ended as Vireoscope quit.",
         {"Moved 30 images to “/card/Selects”.", "The 30 images moved have left the session."}},
        {"a trash killed midway",
         cutShort(Operation::Trash, 12, 5),
         "The last move of images to the Trash did not finish.",
         {"Vireoscope ended while it moved 12 images to the Trash.",
          "5 were moved there and have left the session; the other 7 stay in the session, where they "
          "were."}},
        {"a trash of one image killed before its file",
         cutShort(Operation::Trash, 1, 0),
         "The last move of images to the Trash did not finish.",
         {"Vireoscope ended while it moved 1 image to the Trash.",
          "It was not moved: it stays in the session, where it was."}},
        {"a trash with failures that ended as the application quit",
         trashQuitWithFailures,
         "The last move of images to the Trash ended as Vireoscope quit.",
         {"Moved 10 of 12 images to the Trash.", "1 image is on a disk that is read-only.",
          "1 image could not be moved to the trash: busy", "The 10 images moved have left the session."}},
    };
    // Each case also checks that nextStartMessage gives the same text as the alert's message, and
    // that the alert offers a single OK button.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const KTAlert alert = KTTransferResult::nextStartAlert(c.report);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(KTTransferResult::nextStartMessage(c.report), c.message);
        EXPECT_EQ(alert.informativeText.split(QLatin1Char('\n')), c.lines);
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    }
}
