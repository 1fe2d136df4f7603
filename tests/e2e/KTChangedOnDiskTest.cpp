#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTBaseUIModeController.h"
#include "KTEntitiesManager.h"
#include "KTExifViewController.h"
#include "KTImageDocument.h"
#include "KTImageExifView.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTMainWindowController.h"
#include "KTThumbnailEntity.h"
#include "KTTasksNotifier.h"
#include "KTTimeGroupMO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class KTChangedOnDiskTest : public KTEndToEndTest
{
protected:
    /// The single image of the active mode: the group that holds `name` (when the mode has
    /// groups), then the right arrow until it shows `name`.
    bool showInViewer(const QString &name)
    {
        press(Qt::Key_1, Qt::ControlModifier);
        nextGroupUntilItHolds(name, int(catalogue().images().size()));
        for (int step = 0; step <= int(catalogue().images().size()); ++step) {
            // The single image needs a selection to show; Space shows it from a list.
            press(Qt::Key_3, Qt::ControlModifier);
            if (activeMode().UIMode() != kUIModeImage)
                press(Qt::Key_Space);
            if (selectedNames() == QStringList{name})
                return activeMode().UIMode() == kUIModeImage;
            press(Qt::Key_Right);
        }
        return false;
    }
    /// Blue far beyond red and green in the middle of `picture`: the new photo's colour.
    static bool isBlue(const QImage &picture)
    {
        if (picture.isNull())
            return false;
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        return middle.blue() > 200 && middle.red() < 60 && middle.green() < 60;
    }
};

} // namespace

// A photo seen in the viewer, then overwritten in place by another photo of the same name (another
// picture, size and shooting time) while the session is open: the catalogue reads it again (size,
// time, time group), and the viewer, its EXIF panel and the grid's thumbnail show the new picture,
// in the timeline, in the picks and in the rejects, never the old one kept in memory or on disk.
TEST_F(KTChangedOnDiskTest, PhotoOverwrittenInPlaceIsReadAgainInEveryMode)
{
    const QString card = folder(QStringLiteral("Card"));
    const QStringList shots = KTSessionPhotos::writeBursts(card, 1, 2, 31);
    const QString path = shots.last();
    const QString name = QFileInfo(path).fileName();
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    KTImageMO *photo = image(name);
    ASSERT_NE(photo, nullptr);
    const QDateTime oldShot = photo->timeStamp();
    KTTimeGroupMO *oldGroup = photo->timeGroup();
    ASSERT_NE(oldGroup, nullptr);

    // Seen in the viewer first: its view-sized preview is made and kept on disk and in memory.
    press(Qt::Key_T);
    ASSERT_TRUE(showInViewer(name));
    KTImageView *viewer = activeMode().imageView();
    ASSERT_TRUE(waitUntil([&] { return !viewer->previewImage().isNull(); }));
    ASSERT_FALSE(isBlue(viewer->previewImage()));

    // Another photo saved over it in place: the same file, truncated and written again.
    QImage blue(320, 200, QImage::Format_RGB32);
    blue.fill(QColor(20, 30, 230));
    const QString other = QDir(home()).filePath(QStringLiteral("other.jpg"));
    ASSERT_TRUE(writePictureWithExif(other, blue, {{"Exif.Photo.DateTimeOriginal", "2021:06:07 08:09:10"}}));
    QFile source(other);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const int groupings = tasks.count(kTaskDidFinishNotification, kGrouppingImagesByTimeTaskName);
    const int searches = tasks.count(kTaskDidFinishNotification, kSearchDuplicatesTaskName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    // Read again: the record, its time group, the viewer on screen.
    ASSERT_TRUE(waitUntil([&] { return photo->size() == quint64(bytes.size()); })) << "the size is read again";
    EXPECT_EQ(photo->timeStamp().date(), QDate(2021, 6, 7));
    EXPECT_NE(photo->timeStamp(), oldShot);
    // The regrouping and the search that follow the new record announce themselves from their own
    // queue, later on a busy machine: the window is not idle until they have ended.
    ASSERT_TRUE(waitForTaskEnd(kGrouppingImagesByTimeTaskName, groupings + 1));
    ASSERT_TRUE(waitForTaskEnd(kSearchDuplicatesTaskName, searches + 1));
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_NE(photo->timeGroup(), nullptr);
    EXPECT_EQ(photo->timeGroup()->images(), QList<KTImageMO *>{photo}) << "a day of its own";
    EXPECT_TRUE(isBlue(smallThumbnail(photo))) << "the grid's thumbnail";

    const auto showsTheNewPhoto = [&](const char *mode) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(showInViewer(name));
        KTImageView *shown = activeMode().imageView();
        // The sharpest picture it has: the full size when it is in the shared cache, else the
        // preview.
        ASSERT_TRUE(waitUntil([&] { return isBlue(shown->image().isNull() ? shown->previewImage() : shown->image()); }))
            << "the viewer";
        ASSERT_TRUE(waitUntil([&] { return shown->document() && shown->document()->hasProperties(); }));
        EXPECT_EQ(shown->viewerGeometry().imageSize(), QSizeF(320, 200));
        KTExifViewController *exif = activeMode().exifViewController();
        ASSERT_NE(exif, nullptr);
        // The panel opened as the user does (Ctrl+I, kept for every mode): hidden, it reads nothing.
        if (!activeMode().isExifPanelVisible())
            press(Qt::Key_I, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return exif->exifView()->isVisible(); })) << "the EXIF panel is shown";
        exif->setImageMO(photo);
        EXPECT_TRUE(waitUntil([&] {
            return exif->exifView()->valueForInfoKey(QStringLiteral("Resolution")) == QStringLiteral("320x200");
        })) << "the EXIF panel";
    };
    showsTheNewPhoto("timeline");
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return photo->picked().value_or(false); }));
    press(Qt::Key_F);
    showsTheNewPhoto("picks");
    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return photo->rejected().value_or(false); }));
    press(Qt::Key_J);
    showsTheNewPhoto("rejects");
}

// After a relaunch, a photo saved again in place makes the catalogue regroup the session by time:
// it groups by the interval the timeline shows (five minutes), so bursts stay groups, where it
// grouped by none of its own (each shot a group) and the photographer's groups fell apart.
TEST_F(KTChangedOnDiskTest, PhotoRewrittenAfterARelaunchKeepsTheTimeGroups)
{
    if (launchNumber() == 2) {
        launch();
        ASSERT_TRUE(waitForTaskEnd(kValidateTaskName));
        ASSERT_TRUE(waitUntilIdle());
        const qsizetype groups = catalogue().timeGroups().size();
        ASSERT_LT(groups, catalogue().images().size()) << "bursts share their groups";
        ASSERT_TRUE(saveAgainInPlace(catalogue().images().first()->path()));
        ASSERT_TRUE(waitForTaskEnd(kGrouppingImagesByTimeTaskName)) << "the photo was not read again";
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(catalogue().timeGroups().size(), groups);
        return;
    }

    const QString card = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(card, 3, 2, 41);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    ASSERT_TRUE(quit());
    ASSERT_TRUE(launchAgain());
}
