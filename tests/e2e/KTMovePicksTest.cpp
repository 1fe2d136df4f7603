#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTBaseUIModeController.h"
#include "KTFileExistenceMonitor.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainMenu.h"
#include "KTMainWindowController.h"
#include "KTModeShareActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <map>
#include <optional>

namespace {

class KTMovePicksTest : public KTEndToEndTest
{
protected:
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    /// Whether the session's image `name` shows its photo, as the grids and the viewer draw it:
    /// its file there, or on its way (not "Image is deleted or missing"); nothing for an image
    /// that is not in the session.
    std::optional<bool> showsPhoto(const QString &name) const
    {
        const KTImageMO *record = image(name);
        if (!record)
            return std::nullopt;
        return record->originalFileExists().value_or(false);
    }
};

} // namespace

// Three picks moved to a folder that already holds a photo under the name of the last one: the
// name question comes after the first two have moved. While it waits (the file-existence monitor
// passes meanwhile), no pick shows as "deleted or missing": the two moved ones have left the session
// with their files, the last one shows its photo. Cancel there leaves each photo where a record says:
// the two moved ones in the folder, the last one a pick in its place, the photo in the folder
// untouched; the result window says that two moved and that the Cancel kept the third in the session.
TEST_F(KTMovePicksTest, PicksMovedBeforeTheNameQuestionShowAsMovingNotMissing)
{
    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 1, 2, 47);
    const QString destination = folder(QStringLiteral("Keep"));

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    press(Qt::Key_T);
    press(Qt::Key_3, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            press(Qt::Key_Right);
        press(Qt::Key_P, Qt::ControlModifier);
    }
    ASSERT_EQ(pickedNames().size(), 3);
    ASSERT_TRUE(waitUntilIdle());

    // The picks in their grid, each watched by the file-existence monitor.
    press(Qt::Key_P);
    ASSERT_EQ(mainWindow().UIMode(), kFavoritesUIMode);
    if (activeMode().UIMode() != kUIModeList)
        press(Qt::Key_Space);
    ASSERT_EQ(activeMode().UIMode(), kUIModeList);
    QStringList picks;
    for (const KTImageMO *pick : activeMode().images())
        picks.append(QFileInfo(pick->path()).fileName());
    ASSERT_EQ(picks.size(), 3);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(picks.begin(), picks.end(), [&](const QString &name) {
            return image(name)->isMonitoringFileSystem() && showsPhoto(name) == true;
        });
    }));
    const QString taken = QDir(destination).filePath(picks.last());
    QFile::copy(QDir(card).filePath(picks.first()), taken);
    const QByteArray takenContent = contentOf(taken);
    std::map<QString, QByteArray> content;
    for (const QString &name : picks)
        content[name] = contentOf(QDir(card).filePath(name));

    KTModeShareActions::setFolderPanel(
        [destination](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
            completion(destination);
        });
    // "Moving images to other location will remove them ...": Yes.
    alerts->answer(KTAlert::kDefaultReturn);
    QStringList leftBeforeQuestion;
    std::map<QString, std::optional<bool>> shownAtQuestion;
    alerts->answer([&](const KTAlert &question) {
        EXPECT_TRUE(question.messageText.contains(picks.last())) << question.messageText.toStdString();
        for (const QString &name : picks) {
            if (!QFileInfo::exists(QDir(card).filePath(name)))
                leftBeforeQuestion.append(name);
        }
        // The question's event loop turns while it waits: passes of the monitor come in, the
        // second one begun after the files had left.
        KTFileExistenceMonitor &monitor = KTFileExistenceMonitor::sharedMonitor();
        QSignalSpy delivered(&monitor, &KTFileExistenceMonitor::passDelivered);
        for (int pass = 1; pass <= 2; ++pass) {
            monitor.checkNow();
            EXPECT_TRUE(waitUntil([&] { return delivered.count() >= pass; }));
        }
        for (const QString &name : picks)
            shownAtQuestion[name] = showsPhoto(name);
        return KTAlert::kDefaultReturn; // Cancel
    });
    ASSERT_TRUE(chooseMenuItem(KTMenuCommand::MoveFavorites));
    ASSERT_TRUE(waitForTaskEnd(kMovingItemsTaskName));
    ASSERT_TRUE(waitUntilIdle());
    KTModeShareActions::setFolderPanel({});
    ASSERT_EQ(alerts->shown().size(), 3u);
    const KTAlert result = alerts->shown().back();
    EXPECT_EQ(result.messageText, QStringLiteral("Moved 2 of 3 images to “%1”.").arg(destination));
    EXPECT_EQ(result.informativeText, QStringLiteral("1 image was not moved because you chose Cancel; it stays "
                                                     "in the session, where it was."));

    ASSERT_EQ(leftBeforeQuestion, picks.mid(0, 2));
    for (const QString &name : picks.mid(0, 2))
        EXPECT_EQ(shownAtQuestion[name], std::nullopt) << qPrintable(name) << " moved but is still in the session";
    EXPECT_EQ(shownAtQuestion[picks.last()], true) << "the pick not moved yet shows as deleted or missing";

    for (const QString &name : picks.mid(0, 2)) {
        EXPECT_EQ(image(name), nullptr) << qPrintable(name) << ": a moved photo leaves the session";
        EXPECT_EQ(contentOf(QDir(destination).filePath(name)), content[name]) << qPrintable(name);
    }
    const QString stayed = picks.last();
    ASSERT_NE(image(stayed), nullptr);
    EXPECT_EQ(image(stayed)->path(), QDir(card).filePath(stayed));
    EXPECT_EQ(contentOf(QDir(card).filePath(stayed)), content[stayed]);
    EXPECT_EQ(pickedNames(), QStringList{stayed});
    EXPECT_EQ(contentOf(taken), takenContent);
    EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), 3);
    QSignalSpy delivered(&KTFileExistenceMonitor::sharedMonitor(), &KTFileExistenceMonitor::passDelivered);
    KTFileExistenceMonitor::sharedMonitor().checkNow();
    ASSERT_TRUE(waitUntil([&] { return delivered.count() >= 1; }));
    EXPECT_EQ(showsPhoto(stayed), true);
}

// Move Picks into Coast, a folder of the session, with every photo picked: Coast's own photos and two
// of Dup, named like two of Coast's. Coast's picks are there already: they are not moved and stay in
// the session, picked, where they are. The two of Dup meet photos of the same move at their names:
// the question says so and offers no Replace, and they land under unique names. Every photo's bytes
// are still there after, and the result window says how many moved, how many were already there and
// which names were given.
TEST_F(KTMovePicksTest, MoveIntoAFolderThatHoldsPicksLosesNoPhoto)
{
    const QString coast = folder(QStringLiteral("Coast"));
    const QString dup = folder(QStringLiteral("Dup"));
    const QStringList coastPhotos = KTSessionPhotos::writeBursts(coast, 1, 2, 47);
    KTSessionPhotos::writeBursts(dup, 1, 2, 91);
    const QStringList twins{QFileInfo(coastPhotos.first()).fileName(),
                            QFileInfo(coastPhotos.last()).fileName()};
    for (const QString &name : QDir(dup).entryList(QDir::Files)) {
        if (!twins.contains(name)) {
            ASSERT_TRUE(QFile::remove(QDir(dup).filePath(name)));
        }
    }
    std::map<QByteArray, QString> contents;
    for (const QString &folderPath : {coast, dup}) {
        for (const QString &name : QDir(folderPath).entryList(QDir::Files))
            contents[contentOf(QDir(folderPath).filePath(name))] = QDir(folderPath).filePath(name);
    }
    const int total = int(coastPhotos.size()) + 2;
    ASSERT_EQ(int(contents.size()), total) << "the photos of Dup are not other photos than Coast's";

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({coast, dup}));
    // Every photo of each group of the timeline, picked.
    press(Qt::Key_T);
    press(Qt::Key_2, Qt::ControlModifier);
    for (qsizetype group = 0; group < catalogue().timeGroups().size(); ++group) {
        if (group > 0)
            press(Qt::Key_BracketRight, Qt::ControlModifier);
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_P, Qt::ControlModifier);
    }
    ASSERT_EQ(pickedNames().size(), total);
    ASSERT_TRUE(waitUntilIdle());

    KTModeShareActions::setFolderPanel(
        [coast](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
            completion(coast);
        });
    // "Moving images to other location will remove them ...": Yes.
    alerts->answer(KTAlert::kDefaultReturn);
    // Each name question: Replace, where the question offers it.
    for (int i = 0; i < 2; ++i) {
        alerts->answer([](const KTAlert &question) {
            const qsizetype replace = question.buttons.indexOf(QStringLiteral("Replace"));
            return question.returnCodeForButton(
                int(replace >= 0 ? replace : question.buttons.indexOf(QStringLiteral("Use unique names"))));
        });
    }
    ASSERT_TRUE(chooseMenuItem(KTMenuCommand::MoveFavorites));
    ASSERT_TRUE(waitForTaskEnd(kMovingItemsTaskName));
    ASSERT_TRUE(waitUntilIdle());
    KTModeShareActions::setFolderPanel({});

    for (const auto &[content, path] : contents) {
        bool found = false;
        for (const QString &folderPath : {coast, dup}) {
            for (const QString &name : QDir(folderPath).entryList(QDir::Files))
                found = found || contentOf(QDir(folderPath).filePath(name)) == content;
        }
        EXPECT_TRUE(found) << "the photo of " << qPrintable(path) << " is lost";
    }

    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 4u);
    for (const KTAlert &question : {shown[1], shown[2]}) {
        EXPECT_TRUE(question.messageText.contains(QStringLiteral("it is one of the photos you’re moving")))
            << question.messageText.toStdString();
        EXPECT_FALSE(question.buttons.contains(QStringLiteral("Replace")));
    }
    const KTAlert &result = shown.back();
    EXPECT_EQ(result.messageText, QStringLiteral("Moved 2 of %1 images to “%2”.").arg(total).arg(coast));
    const QStringList renamed{
        QStringLiteral("  %1 as %2_1.jpg").arg(twins[0], QFileInfo(twins[0]).completeBaseName()),
        QStringLiteral("  %1 as %2_1.jpg").arg(twins[1], QFileInfo(twins[1]).completeBaseName())};
    QStringList lines{
        QStringLiteral("%1 images were already there; they stay in the session, where they are.")
            .arg(coastPhotos.size()),
        QStringLiteral("2 images were given other names, as their names were taken there:")};
    lines += renamed;
    EXPECT_EQ(result.informativeText.split(QLatin1Char('\n')), lines);

    QStringList session;
    for (const KTImageMO *record : catalogue().images())
        session.append(record->path());
    session.sort();
    QStringList expected = coastPhotos;
    expected.sort();
    EXPECT_EQ(session, expected) << "the session does not hold exactly Coast's photos where they are";
    EXPECT_EQ(pickedNames().size(), coastPhotos.size());
    EXPECT_TRUE(QDir(dup).entryList(QDir::Files).isEmpty());
}
