#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTEntitiesManager.h"
#include "KTFileName.h"
#include "KTImageDocument.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageUtils.h"
#include "KTInfoTextField.h"
#include "KTMainWindowController.h"
#include "KTModeShareActions.h"
#include "KTRedjectedImagesModeController.h"
#include "KTTasksNotifier.h"
#include "KTThumbnailEntity.h"
#include "KTWorkspace.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <algorithm>
#include <cstdio>

namespace {

class KTFileNameBytesTest : public KTEndToEndTest
{
protected:
    /// The bytes of the file at `path` (a name of any bytes), empty when it cannot be read.
    static QByteArray contentOf(const QByteArray &path)
    {
        const std::unique_ptr<QIODevice> file = KTFileName::openForReading(KTFileName::decode(path));
        return file ? file->readAll() : QByteArray();
    }
    static bool renameBytes(const QByteArray &from, const QByteArray &to)
    {
        return std::rename(from.constData(), to.constData()) == 0;
    }
    /// The timeline's single image, stepped through with the right arrow until it shows `name`.
    bool showInTimeline(const QString &name)
    {
        press(Qt::Key_T);
        press(Qt::Key_3, Qt::ControlModifier);
        for (int step = 0; step <= int(catalogue().images().size()); ++step) {
            if (selectedNames() == QStringList{name})
                return true;
            press(Qt::Key_Right);
        }
        return false;
    }
};

} // namespace

// Photos whose names a camera card holds in Latin-1 (é as the single byte E9, which is no UTF-8):
// both are imported with the others, shown with the desktop's replacement character, read for
// their thumbnails and full size; one is rejected and trashed, its trash record naming its own
// bytes so that the file manager restores it where it was; the other is picked and moved under
// its own bytes.
TEST_F(KTFileNameBytesTest, PhotosNamedInLatin1AreImportedShownTrashedRestoredAndMoved)
{
    const QString card = folder(QStringLiteral("Card"));
    const QStringList shots = KTSessionPhotos::writeBursts(card, 1, 2, 29);
    ASSERT_GE(shots.size(), 4);
    const QByteArray cardBytes = QFile::encodeName(card);
    const QByteArray trashedBytes = cardBytes + "/caf\xe9-1.jpg";
    const QByteArray movedBytes = cardBytes + "/na\xefve-2.jpg";
    ASSERT_TRUE(renameBytes(QFile::encodeName(shots[shots.size() - 1]), trashedBytes));
    ASSERT_TRUE(renameBytes(QFile::encodeName(shots[shots.size() - 2]), movedBytes));
    const QByteArray trashedContent = contentOf(trashedBytes);
    ASSERT_FALSE(trashedContent.isEmpty());

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card}));
    EXPECT_EQ(catalogue().images().size(), shots.size()) << "every photo imported";
    const QString trashedName = KTFileName::decode("caf\xe9-1.jpg");
    const QString movedName = KTFileName::decode("na\xefve-2.jpg");
    KTImageMO *trashed = image(trashedName);
    KTImageMO *moved = image(movedName);
    ASSERT_NE(trashed, nullptr);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(KTFileName::encode(trashed->path()), trashedBytes);
    EXPECT_TRUE(trashed->timeStamp().isValid()) << "its EXIF was read";

    // Shown as the file manager shows it, with its properties, thumbnail and full size read.
    const std::shared_ptr<KTImageDocument> document = KTImageDocument::forImage(trashed);
    EXPECT_EQ(document->imageName(), QStringLiteral("caf\uFFFD-1.jpg"));
    ASSERT_TRUE(waitUntil([&] { return document->hasProperties(); }));
    EXPECT_FALSE(document->properties().layerSize.isEmpty());
    EXPECT_FALSE(smallThumbnail(trashed).isNull());
    EXPECT_FALSE(KTImageUtils::imageFromRawQuick(trashed->path()).isNull());

    // Rejected in the timeline and moved to the trash.
    ASSERT_TRUE(showInTimeline(trashedName));
    // Drawn one way wherever the window names it, as the file manager draws it: the path strip
    // above the photo as the name strip below it (the path strip drew the session's private
    // stand-in for the byte, an empty box).
    QStringList drawn;
    for (const KTInfoTextField *field : window().findChildren<KTInfoTextField *>()) {
        if (field->isVisible())
            drawn.append(field->stringValue());
    }
    for (const QLabel *label : window().findChildren<QLabel *>()) {
        if (label->isVisible())
            drawn.append(label->text());
    }
    const auto drawnWith = [&](const QString &part) {
        return std::count_if(drawn.begin(), drawn.end(),
                             [&](const QString &text) { return text.contains(part); });
    };
    EXPECT_EQ(drawnWith(QStringLiteral("/Card/caf\uFFFD-1.jpg")), 1) << "the path strip";
    EXPECT_GE(drawnWith(QStringLiteral("caf\uFFFD-1.jpg")), 2) << "the name strip";
    for (const QString &text : drawn) {
        EXPECT_FALSE(std::any_of(text.begin(), text.end(),
                                 [](QChar c) {
                                     return c.unicode() >= KTFileName::kByteBase + 0x80 &&
                                            c.unicode() <= KTFileName::kByteBase + 0xFF;
                                 }))
            << "a stand-in drawn in " << text.toStdString();
    }
    press(Qt::Key_R, Qt::ControlModifier);
    press(Qt::Key_J);
    auto *rejects = dynamic_cast<KTRedjectedImagesModeController *>(&activeMode());
    ASSERT_NE(rejects, nullptr);
    alerts->answer(KTAlert::kDefaultReturn);
    click(rejects->moveToTrashButton());
    ASSERT_TRUE(waitUntilTransfersEnded());
    ASSERT_EQ(image(trashedName), nullptr);
    EXPECT_EQ(alerts->shown().size(), 1u) << "a failure was reported";
    EXPECT_FALSE(KTFileName::exists(KTFileName::decode(trashedBytes)));
    const QByteArray trashBytes = QFile::encodeName(KTWorkspace::homeTrashPath());
    EXPECT_EQ(contentOf(trashBytes + "/files/caf\xe9-1.jpg"), trashedContent);
    const QByteArray info = contentOf(trashBytes + "/info/caf\xe9-1.jpg.trashinfo");
    const QByteArray pathKey = "Path=";
    const qsizetype at = info.indexOf(pathKey);
    ASSERT_GE(at, 0);
    const QByteArray recorded = info.mid(at + pathKey.size(), info.indexOf('\n', at) - at - pathKey.size());
    EXPECT_TRUE(recorded.endsWith("/caf%E9-1.jpg")) << recorded.constData();
    // Restored as the file manager restores it: to the path the record names.
    const QByteArray restoredBytes = QByteArray::fromPercentEncoding(recorded);
    EXPECT_EQ(restoredBytes, trashedBytes);
    ASSERT_TRUE(renameBytes(trashBytes + "/files/caf\xe9-1.jpg", restoredBytes));
    EXPECT_EQ(contentOf(trashedBytes), trashedContent);

    // Picked and moved to another folder.
    const QString destination = folder(QStringLiteral("Keep"));
    KTModeShareActions::setFolderPanel(
        [destination](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
            completion(destination);
        });
    ASSERT_TRUE(showInTimeline(movedName));
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(pickedNames(), QStringList{movedName});
    const QByteArray movedContent = contentOf(movedBytes);
    ASSERT_TRUE(chooseMenuItem(KTMenuCommand::MoveFavorites));
    ASSERT_TRUE(waitForTaskEnd(kMovingItemsTaskName));
    ASSERT_TRUE(waitUntilIdle());
    KTModeShareActions::setFolderPanel({});
    const QByteArray landedBytes = QFile::encodeName(destination) + "/na\xefve-2.jpg";
    EXPECT_FALSE(KTFileName::exists(KTFileName::decode(movedBytes)));
    EXPECT_EQ(contentOf(landedBytes), movedContent);
    EXPECT_EQ(image(movedName), nullptr) << "a moved photo leaves the session";
}
