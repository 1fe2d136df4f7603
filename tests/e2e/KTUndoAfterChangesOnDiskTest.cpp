#include "KTEndToEndTest.h"

#include "KTBaseUIModeController.h"
#include "KTImageFileChanges.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindow.h"
#include "KTMainWindowController.h"
#include "KTTasksNotifier.h"
#include "KTWindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTransform>

namespace {

class KTUndoAfterChangesOnDiskTest : public KTEndToEndTest
{
protected:
    /// Saves the photo of `record` again in place, turned upside down and marked by `turn`, its
    /// shooting time kept (as an editor turning it would), and waits until the catalogue has read
    /// it again and the work that follows (time groups, similar groups) has ended. Answers the
    /// file's new size.
    quint64 turnOnDisk(KTImageMO *record, int turn)
    {
        // An undecided photo's similar group is searched again once its time groups are made: the
        // search's task begins on its own thread after the grouping's end, when the window may
        // look idle for a moment, and its sheet would take a key typed then.
        const bool searchFollows = !record->picked().value_or(false) && !record->rejected().value_or(false);
        const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
        QImage picture(record->path());
        EXPECT_FALSE(picture.isNull());
        picture = picture.convertToFormat(QImage::Format_RGB32).transformed(QTransform().rotate(180));
        QPainter(&picture).fillRect(0, 0, 8 * turn, 6, QColor(200, 40 * turn, 30));
        const QString turned = QDir(home()).filePath(QStringLiteral("turned.jpg"));
        const std::string shot =
            record->timeStamp().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        EXPECT_TRUE(writePictureWithExif(turned, picture, {{"Exif.Photo.DateTimeOriginal", shot}}));
        QFile source(turned);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        // Written in one go, so the catalogue reads it once.
        QSignalSpy reloaded(&catalogue().fileChanges(), &KTImageFileChanges::imagesReloaded);
        QFile file(record->path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        file.close();
        const quint64 size = quint64(bytes.size());
        EXPECT_TRUE(waitUntil([&] { return !reloaded.isEmpty() && record->size() == size; },
                              std::chrono::seconds(60)))
            << "the photo was not read again";
        if (searchFollows) {
            EXPECT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1))
                << "the search that follows the re-read of an undecided photo did not end";
        }
        EXPECT_TRUE(waitUntilIdle());
        return size;
    }
    /// Types `keys` once the window has the keyboard back everywhere: the sheet of the time
    /// grouping that follows a re-read may have just gone, and keys typed before the focus is back
    /// reach no window. Qt, the window manager and the X server each name the window in their own
    /// time, and under load the manager may activate the closing sheet after it has named the
    /// window: all three must agree, with no sheet left.
    void typeInWindow(const QString &keys)
    {
        ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }))
            << qPrintable(keyboardReport());
        ASSERT_TRUE(waitUntilItHasTheKeyboard(window()));
        ASSERT_TRUE(waitUntil([&] { return xInputFocusId() == quint64(window().winId()); }))
            << qPrintable(keyboardReport());
        xKey(keys);
    }
    QAction *undoItem() const { return menuItem(KTMenuCommand::Undo); }
    QAction *redoItem() const { return menuItem(KTMenuCommand::Redo); }
};

} // namespace

// Under a real window system, with real keys: a photo of the session saved again on disk (turned
// upside down, as an editor does) is read again without becoming an undo step. With an empty
// history Undo stays off and Ctrl+Z leaves the record as the file is; after the user's pick of that
// photo, each new save on disk leaves the pick the step that Ctrl+Z undoes, and, once undone, the
// step that Ctrl+Shift+Z redoes; the record always holds the file's size.
TEST_F(KTUndoAfterChangesOnDiskTest, ChangeOnDiskIsNoUndoStepAndTheUsersLastStepStillUndoes)
{
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 2, 2, 17);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window(); }));
    ASSERT_TRUE(waitUntil([&] { return xActiveWindowId() == quint64(window().winId()); }));
    // The timeline's single image: the photo keeps its time group whatever its picture.
    xKey(QStringLiteral("t"));
    xKey(QStringLiteral("ctrl+3"));
    ASSERT_TRUE(waitUntil([&] { return activeMode().UIMode() == kUIModeImage; }));
    ASSERT_EQ(selectedNames().size(), 1);
    KTImageMO *photo = image(selectedNames().first());
    ASSERT_NE(photo, nullptr);
    ASSERT_FALSE(undoItem()->isEnabled()) << "the history is not empty after the load";

    // No step of the user's: Undo stays off, and its key changes nothing.
    quint64 size = turnOnDisk(photo, 1);
    EXPECT_FALSE(undoItem()->isEnabled()) << qPrintable(undoItem()->text());
    ASSERT_NO_FATAL_FAILURE(typeInWindow(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(photo->size(), size) << "Ctrl+Z put the old file's size back";

    // The user's pick, then the photo saved again: the pick is still the step to undo.
    ASSERT_NO_FATAL_FAILURE(typeInWindow(QStringLiteral("ctrl+p")));
    ASSERT_TRUE(waitUntil([&] { return photo->picked().value_or(false); }));
    ASSERT_TRUE(waitUntil([&] { return undoItem()->isEnabled(); }));
    const std::string undoPick = undoItem()->text().toStdString();
    size = turnOnDisk(photo, 2);
    EXPECT_EQ(undoItem()->text().toStdString(), undoPick);
    EXPECT_FALSE(redoItem()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(typeInWindow(QStringLiteral("ctrl+z")));
    EXPECT_TRUE(waitUntil([&] { return !photo->picked().value_or(false); }))
        << "Ctrl+Z did not take the pick back" << qPrintable(keyboardReport());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(photo->size(), size);
    EXPECT_FALSE(undoItem()->isEnabled());

    // Undone, then saved again: the pick is still the step to redo.
    ASSERT_TRUE(redoItem()->isEnabled());
    const std::string redoPick = redoItem()->text().toStdString();
    size = turnOnDisk(photo, 3);
    EXPECT_TRUE(redoItem()->isEnabled()) << "the user's redo was dropped";
    EXPECT_EQ(redoItem()->text().toStdString(), redoPick);
    ASSERT_NO_FATAL_FAILURE(typeInWindow(QStringLiteral("ctrl+shift+z")));
    EXPECT_TRUE(waitUntil([&] { return photo->picked().value_or(false); }))
        << "Ctrl+Shift+Z did not pick again" << qPrintable(keyboardReport());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(photo->size(), size);
}
