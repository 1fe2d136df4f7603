#include "KTEndToEndTest.h"

#include "KTBrokenImagesWindowController.h"
#include "KTDecodingFixtures.h"
#include "KTFormatFixtures.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTImageFileCheck.h"
#include "KTMainWindowController.h"
#include "KTTestDecoder.h"
#include "KTTestFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>

// Files that cannot be read (a JPEG of noise, a DNG cut short, an empty file), images that would
// decode to nothing (a JPEG cut short, one of nothing but EXIF whose pixel dimension is beyond int,
// a PNG whose header claims 100,000 x 100,000 pixels, one whose text chunk claims 1.4 GB), DNGs of
// a few hundred bytes declaring 357 and 300 megapixels (JPEG data read by Qt's TIFF reader, lossless
// JPEG developed by LibRaw: 10 s and 2.4 GB, 57 s and 4 GB each before) and a
// folder that cannot be looked into are listed in the missing-images sheet with why; the rest of
// the session, DNGs whose previews are bitmaps 15 and 16 pixels wide among it, loads and can be
// reviewed, and OK puts the sheet away.
namespace {
class KTBadInputTest : public KTEndToEndTest
{
};
} // namespace

TEST_F(KTBadInputTest, UnreadableFilesAreListedAndTheSessionGoesOn)
{
    const QString cards = folder(QStringLiteral("Card"));
    const QStringList good = KTSessionPhotos::writeBursts(cards, 2, 1, 5);
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("noise.jpg")), noise));
    const QString whole = QDir(home()).filePath(QStringLiteral("whole.dng"));
    ASSERT_TRUE(writeTinyDng(whole));
    QFile dng(whole);
    ASSERT_TRUE(dng.open(QIODevice::ReadOnly));
    // A copy that stopped in the file's first directory.
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("cut.dng")), dng.read(40)));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("empty.jpg")), {}));
    QFile shot(good.first());
    ASSERT_TRUE(shot.open(QIODevice::ReadOnly));
    const QByteArray jpeg = shot.readAll();
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 3)));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("huge.png")),
                               makePngClaimingSize({100000, 100000})));
    ASSERT_TRUE(writeExifOnlyJpeg(QDir(cards).filePath(QStringLiteral("exif-only.jpg")),
                                  {{"Exif.Photo.PixelXDimension", "4096798768"}}));
    ASSERT_TRUE(
        writeFileBytes(QDir(cards).filePath(QStringLiteral("lying-chunk.png")), makePngWithLyingChunk()));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("fuzzed.dng")),
                               makeTiffClaimingSize({14876704, 24}, 7, KTTiffKind::Dng)));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("lossless.dng")),
                               makeDngClaimingRawSize({20000, 15000})));
    QStringList bitmapPreviews;
    for (const int width : {15, 16}) {
        bitmapPreviews.append(QDir(cards).filePath(QStringLiteral("preview-%1.dng").arg(width)));
        ASSERT_TRUE(
            writeFileBytes(bitmapPreviews.last(), makeDng({{32, 32}, KTDngPreview::Bitmap, {width, 12}, 1})));
    }
    const QString deepName(250, QLatin1Char('x'));
    const KTDeepFolders deep(cards, deepName, 20);
    ASSERT_TRUE(deep.made());

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({cards}));

    KTBrokenImagesWindowController *sheet = mainWindow().currentBrokenImagesWindowController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    QStringList listed;
    for (const KTBrokenImage &broken : sheet->brokenImages())
        listed.append(broken.name + QStringLiteral(": ") + broken.reason);
    listed.sort();
    const QString unreadable = QStringLiteral(": The file could not be read.");
    const QString endsEarly = QStringLiteral(": Damaged: the image data ends early.");
    const QString declaresMore =
        QStringLiteral(": Damaged: the file is far too short for the image it declares.");
    EXPECT_EQ(
        listed.join(QLatin1Char('|')).toStdString(),
        (QStringList{"cut.dng" + unreadable, "cut.jpg" + endsEarly, "empty.jpg" + unreadable,
                     "exif-only.jpg: Damaged: the file holds no image data.", "fuzzed.dng" + declaresMore,
                     "huge.png: Its size exceeds the 2 GiB decoding limit.", "lossless.dng" + declaresMore,
                     "lying-chunk.png" + endsEarly, "noise.jpg" + unreadable,
                     deepName + ": Unreadable folder: File name too long."})
            .join(QLatin1Char('|'))
            .toStdString());
    EXPECT_EQ(sheet->imagesCountLabel()->text(), QStringLiteral("9 total images, 1 folder"));
    click(sheet->okButton());
    EXPECT_EQ(mainWindow().currentBrokenImagesWindowController(), nullptr);

    QStringList imported;
    for (const KTImageMO *image : catalogue().images())
        imported.append(image->path());
    imported.sort();
    QStringList expected = good + bitmapPreviews;
    expected.sort();
    EXPECT_EQ(imported.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_FALSE(catalogue().groups().isEmpty());
    EXPECT_EQ(mainWindow().UIMode(), kDuplicatesUIMode);
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(pickedNames().isEmpty());
}

// An import whose photo's decoder dies at every decode of its picture (as the kernel's out-of-memory
// killer ends one), beside files the import refuses: the photo is in the session with no picture,
// and the sheet lists it with the refused files, each once, whichever report came first (the
// refused files are reported at the load's end, the photo by its signature and its thumbnails);
// the Timeline's thumbnails asking for it again add nothing.
TEST_F(KTBadInputTest, SheetKeepsEveryFailureOfAnImportWhoseDecoderIsKilled)
{
    KTTestDecoder::Scope decoders;
    const QString cards = folder(QStringLiteral("Card"));
    KTSessionPhotos::writeBursts(cards, 2, 1, 7);
    const QString killed = QLatin1String(KTTestDecoder::kCrashingPictureName) + QStringLiteral(".png");
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(killed), makePng(makeQuadrantImage({64, 48}))));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("drawing.jpg")), makeSvg({64, 64})));
    ASSERT_TRUE(writeFileBytes(QDir(cards).filePath(QStringLiteral("empty.jpg")), {}));

    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({cards}));
    ASSERT_NE(image(killed), nullptr) << "the import did not take the photo";
    // The Timeline asks for the thumbnails, as its grid does offscreen too.
    press(Qt::Key_T);
    EXPECT_TRUE(smallThumbnail(image(killed)).isNull());
    const QStringList expected{
        killed + QStringLiteral(": ") + KTImageFileCheck::reason(KTImageFileCheck::Problem::DecoderFailed),
        QStringLiteral("drawing.jpg: ") + KTImageFileCheck::reason(KTImageFileCheck::Problem::NotAPhoto),
        QStringLiteral("empty.jpg: The file could not be read.")};
    const auto listed = [&] {
        QStringList lines;
        if (KTBrokenImagesWindowController *sheet = mainWindow().currentBrokenImagesWindowController())
            for (const KTBrokenImage &broken : sheet->brokenImages())
                lines.append(broken.name + QStringLiteral(": ") + broken.reason);
        lines.sort();
        return lines;
    };
    EXPECT_TRUE(waitUntil([&] { return listed().size() >= expected.size(); }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(listed().join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    KTBrokenImagesWindowController *sheet = mainWindow().currentBrokenImagesWindowController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->imagesCountLabel()->text().toStdString(), "3 total images");
}
