/*
 * Tests the EXIF panel's controller: which rows it lists, what each value reads, its histogram,
 * and how it acts when records switch, when the panel is hidden, and when a file lacks properties.
 * The ExifPanel fixture builds the controller from the viewer fixture's services. Its show() opens
 * the thumbnails, hands over a record and waits until the controller has no request outstanding,
 * so a test reads values only after the preview has answered. Values are read either by row title
 * or as the whole column in order. The last tests use the table view and the info strings on their
 * own, outside the fixture.
 */
#include "KTExifViewController.h"

#include "KTCatalogModel.h"
#include "KTDecodingFixtures.h"
#include "KTDictionaryExif.h"
#include "KTExifTableView.h"
#include "KTHistogramView.h"
#include "KTImageExifView.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTImageUtils.h"
#include "KTInfoStrings.h"
#include "KTTestSupport.h"
#include "KTViewerFixture.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMimeDatabase>

namespace {

class ExifPanel : public KTViewerFixture
{
public:
    // Built from the fixture's services, so the controller reads files through the same fixture
    // state that the tests inspect and open.
    ExifPanel() : controller(services()) {}

    /// Shows `record` and lets its preview answer.
    void show(KTImageMO *record)
    {
        // Thumbnails are opened before the record is set; the switching test shows a request still
        // pending while they are closed. ASSERT_TRUE inside this void helper returns only from
        // show(), so the calling test carries on after a timeout.
        openThumbnails();
        controller.setImageMO(record);
        ASSERT_TRUE(waitUntil([&] { return !controller.hasPendingRequest(); }));
    }
    // Reads the shown text of the row titled `title`; a row with no value, and a title with no
    // row, reads "---".
    QString value(const QString &title) const { return controller.exifView()->valueForInfoKey(title); }
    QStringList shownValues() const
    {
        // Walks the table row by row, so comparing the result with a list also checks the order of
        // the rows.
        QStringList values;
        for (int row = 0; row < controller.exifView()->exifTableView()->rowCount(); ++row)
            values.append(controller.exifView()->exifTableView()->valueAt(row));
        return values;
    }

    KTExifViewController controller;
};

// The 19 row titles in display order. Separator indexes 6 and 13 fall on "DPI" and "Flash".
const QStringList kTitles{
    "Name",     "Catalog",      "Type",         "Size",          "Time",       "Resolution",       "DPI",
    "Exposure", "F-Stop",       "Focal Length", "Exposure Bias", "ISO",        "Exposure Program", "Flash",
    "Lens",     "Camera Maker", "Camera Model", "Color Model",   "Color Space"};

} // namespace

TEST_F(ExifPanel, RowsOfACameraJpeg)
{
    // In a folder of a name of its own: the temporary folder's random name can be wider than the
    // value column (wide letters such as "WPNWMQ"), which then shows it shortened.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Card")));
    // The record sits in the "Card" folder, so the expected Catalog value is "Card".
    KTImageMO *record = cameraRecord("Card/IMG_0042.JPG");
    show(record);
    // The date, lens and colour model are taken from the same metadata reader the panel uses, so
    // the test does not fix values that depend on the file and its system; an empty lens or colour
    // model must show as "---".
    const QVariantMap metadata = KTImageUtils::metadataDictionaryFromPath(record->path());
    EXPECT_EQ(controller.exifView()->namesArray(), kTitles);
    EXPECT_EQ(controller.exifView()->separators(), (QSet<int>{6, 13}));
    const QStringList expected{
        "IMG_0042.JPG",
        "Card",
        QMimeDatabase().mimeTypeForName("image/jpeg").comment(),
        KTInfoStrings::byteCount(QFileInfo(record->path()).size()),
        KTDictionaryExif::dateString(metadata),
        "640x480",
        "72.0x72.0",
        "1/250 sec",
        "f/5.6",
        "105mm",
        "-0.3 EV",
        "400",
        "Aperture priority",
        "NO",
        KTDictionaryExif::lensModel(metadata).isEmpty() ? "---" : KTDictionaryExif::lensModel(metadata),
        "Canon",
        "Canon EOS 5D Mark IV",
        KTDictionaryExif::colorModel(metadata).isEmpty() ? "---" : KTDictionaryExif::colorModel(metadata),
        "sRGB IEC61966-2.1",
    };
    // The whole column is compared, so a missing, extra or misplaced row fails here.
    EXPECT_EQ(shownValues(), expected);
    EXPECT_FALSE(controller.histogramView()->image().isNull());
    EXPECT_EQ(controller.histogramView()->image().width(), 300);
}

// The histogram counts the file's own values: an Adobe RGB photo's, not those of the colours it is
// shown in.
TEST_F(ExifPanel, HistogramOfAConvertedPhotoCountsTheFilesOwnValues)
{
    // A uniform colour tagged Adobe RGB; a histogram of converted colours would differ from one of
    // the file's stored values.
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(20, 200, 40));
    photo.setColorSpace(QColorSpace::AdobeRgb);
    KTImageMO *record = recordForFile("adobe.jpg", makeJpegWithExif(photo, 1, 95));
    show(record);
    const QImage counted = controller.histogramView()->image();
    ASSERT_FALSE(counted.isNull());
    // The expected picture is a thumbnail of the file at the histogram's own width. Both sides are
    // converted to RGB32 so that only pixel values are compared, not formats.
    const QImage inFileColours = KTImageUtils::thumbnailFromImageAtPath(record->path(), counted.width());
    EXPECT_EQ(counted.convertToFormat(QImage::Format_RGB32),
              inFileColours.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ExifPanel, RowsOfADng)
{
    show(dngRecord("TINY.DNG"));
    EXPECT_EQ(value("Camera Maker"), QStringLiteral("Vireo"));
    EXPECT_EQ(value("Camera Model"), QStringLiteral("Tiny DNG"));
    EXPECT_EQ(value("Exposure"), QStringLiteral("1/125 sec"));
    EXPECT_EQ(value("Name"), QStringLiteral("TINY.DNG"));
    // Only checks that a resolution and a time were found, whatever they read.
    EXPECT_NE(value("Resolution"), QStringLiteral("---"));
    EXPECT_NE(value("Time"), QStringLiteral("---"));
}

TEST_F(ExifPanel, RecordSwitchedWhileThePreviewIsAskedShowsOnlyTheNewValues)
{
    KTImageMO *first = cameraRecord("first.jpg");
    KTImageMO *second =
        cameraRecord("second.jpg", {{"Exif.Image.Make", "Other"}, {"Exif.Image.Model", "Second"}});
    // The thumbnails are not open yet, so the request stays pending while the record is switched.
    controller.setImageMO(first);
    ASSERT_TRUE(controller.hasPendingRequest());
    EXPECT_EQ(value("Name"), QStringLiteral("---")); // cleared at once
    controller.setImageMO(second);
    openThumbnails();
    ASSERT_TRUE(waitUntil([&] { return !controller.hasPendingRequest(); }));
    // Runs any late posted answer, including one for the first record, before the values are
    // checked.
    drainMainQueue();
    EXPECT_EQ(value("Name"), QStringLiteral("second.jpg"));
    EXPECT_EQ(value("Camera Maker"), QStringLiteral("Other"));
    // The second record's fields replace the default camera fields and set no ISO. The default
    // camera record shows "400", so "---" here means none of the first record's values came
    // through.
    EXPECT_EQ(value("ISO"), QStringLiteral("---"));
}

// A hidden panel asks for nothing and keeps what it showed; shown again, it fills once with the
// last record it was given.
TEST_F(ExifPanel, HiddenPanelWaitsForItsShowAndFillsOnceWithTheLastRecord)
{
    QWidget window;
    // Reparented so that hiding the window hides the panel.
    controller.exifView()->setParent(&window);
    window.show();
    show(cameraRecord("shown.jpg"));
    ASSERT_EQ(value("Name"), QStringLiteral("shown.jpg"));

    window.hide();
    KTImageMO *last = cameraRecord("last.jpg", {{"Exif.Image.Make", "Other"}});
    // While hidden, neither the skipped record nor the last one may start a request or touch the
    // entities.
    for (KTImageMO *record : {cameraRecord("skipped.jpg"), last}) {
        controller.setImageMO(record);
        EXPECT_FALSE(controller.hasPendingRequest());
        EXPECT_TRUE(entities.operations().isEmpty());
    }
    EXPECT_EQ(controller.document(), nullptr);
    EXPECT_EQ(value("Name"), QStringLiteral("shown.jpg"));
    // Setting a record while hidden only marks an update for the next showing.
    EXPECT_TRUE(controller.isUpdatePending());

    window.show();
    EXPECT_FALSE(controller.isUpdatePending());
    EXPECT_EQ(value("Name"), QStringLiteral("---")); // cleared before it is painted
    ASSERT_TRUE(waitUntil([&] { return !controller.hasPendingRequest(); }));
    drainMainQueue();
    EXPECT_EQ(value("Name"), QStringLiteral("last.jpg"));
    EXPECT_EQ(value("Camera Maker"), QStringLiteral("Other"));
    // The window deletes its child widgets when it is destroyed; detaching the view first leaves
    // it to the controller that made it.
    controller.exifView()->setParent(nullptr);
}

TEST_F(ExifPanel, SameFileKeepsTheRecordAndMissingOrNoneClears)
{
    KTImageMO *record = cameraRecord("same.jpg");
    show(record);
    // A second record with the same path; the controller keeps the record it already has.
    auto *twin = context->insert<KTImageMO>(kImageEntityName);
    twin->setPath(record->path());
    controller.setImageMO(twin);
    EXPECT_EQ(controller.imageMO(), record);

    // A record without a path is never "the same" as another record without one.
    record->setPath(QString());
    auto *pathless = context->insert<KTImageMO>(kImageEntityName);
    controller.setImageMO(pathless);
    EXPECT_EQ(controller.imageMO(), nullptr);
    EXPECT_EQ(value("Name"), QStringLiteral("---"));

    KTImageMO *gone = cameraRecord("gone.jpg");
    // A record whose file is gone clears both the record and the histogram.
    QFile::remove(gone->path());
    controller.setImageMO(gone);
    EXPECT_EQ(controller.imageMO(), nullptr);
    EXPECT_TRUE(controller.histogramView()->image().isNull());
}

TEST_F(ExifPanel, FileWithoutPropertiesShowsOnlyTheFileFacts)
{
    // The name, size and type come from the file itself and show even when its properties cannot
    // be read.
    show(brokenRecord("noexif.jpg"));
    EXPECT_EQ(value("Name"), QStringLiteral("noexif.jpg"));
    EXPECT_NE(value("Size"), QStringLiteral("---"));
    EXPECT_NE(value("Type"), QStringLiteral("---"));
    for (const QString &title : {QStringLiteral("Time"), QStringLiteral("Resolution"), QStringLiteral("DPI"),
                                 QStringLiteral("Exposure Bias"), QStringLiteral("Color Space")})
        EXPECT_EQ(value(title), QStringLiteral("---")) << qPrintable(title);
}

// A photo without EXIF has its size but no camera values: none of them reads as a value of 0.
TEST_F(ExifPanel, PhotoWithoutExifShowsNoCameraValues)
{
    const QString path = dir.filePath("plain.jpg");
    // A JPEG with no EXIF fields at 320x200; its bytes are read back and given to recordForFile.
    ASSERT_TRUE(writeJpegWithExif(path, {}, QSize(320, 200)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    show(recordForFile("plain.jpg", file.readAll()));
    EXPECT_EQ(value("Resolution"), QStringLiteral("320x200"));
    for (const QString &title :
         {QStringLiteral("Exposure"), QStringLiteral("F-Stop"), QStringLiteral("Exposure Bias"),
          QStringLiteral("ISO"), QStringLiteral("Color Space")})
        EXPECT_EQ(value(title), QStringLiteral("---")) << qPrintable(title);
}

TEST_F(ExifPanel, UnreadableSizeIsLoggedAndShownAsMissing)
{
    // The view is used alone, with no controller or document.
    KTImageExifView view;
    KTLogCapture log;
    view.setFileURL(QUrl::fromLocalFile(dir.filePath("absent.jpg")));
    EXPECT_EQ(view.valueForInfoKey("Size"), QStringLiteral("---"));
    // Matches the exact text of the logged message.
    EXPECT_TRUE(log.contains("Failed to retreive file size at path"));
    // Zero pixel size and no resolution.
    view.setMetadata({{"PixelWidth", 0}, {"PixelHeight", 0}, {"Orientation", 1}});
    EXPECT_EQ(view.valueForInfoKey("Resolution"), QStringLiteral("---"));
    EXPECT_EQ(view.valueForInfoKey("DPI"), QStringLiteral("72.0x72.0"));
    EXPECT_EQ(view.valueForInfoKey("No such row"), QStringLiteral("---"));
}

TEST(KTExifTableViewTest, RowsAndSeparatorsAreNamedAfterTheirRow)
{
    KTExifTableView table;
    // The third argument lists the rows that get a separator; each separator's object name ends in
    // its row index.
    table.setRowsTitles({"A", "B", "C"}, {"1", "2", "3"}, {1});
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_NE(table.findChild<QWidget *>("separator1"), nullptr);
    EXPECT_EQ(table.findChild<QWidget *>("separator0"), nullptr);
    EXPECT_EQ(table.titleAt(2), QStringLiteral("C"));
    EXPECT_EQ(table.valueAt(1), QStringLiteral("2"));
    // Setting new rows removes the old separators along with the old rows.
    table.setRowsTitles({"X"}, {"9"}, {});
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.findChild<QWidget *>("separator1"), nullptr);
}

// The creation date of a file whose file system keeps no birth time (procfs) is its modification
// time, not an empty row.
TEST(KTInfoStringsTest, CreationDateWithoutABirthTimeIsTheModificationTime)
{
    // A procfs file has no birth time, so the expected value is its modification time formatted as
    // a medium date.
    const QString path = QStringLiteral("/proc/self/status");
    EXPECT_EQ(KTInfoStrings::fileCreationDate(path),
              KTDictionaryExif::mediumDateString(QFileInfo(path).lastModified()));
    EXPECT_FALSE(KTInfoStrings::fileCreationDate(path).isEmpty());
}

// A file name longer than the value column, with nothing to wrap at, is shortened in its middle
// with an ellipsis (it was cut off mid-letter); the whole name is in the tooltip, and values that
// wrap between words are left whole.
TEST(KTExifTableViewTest, AValueWiderThanTheColumnIsShortenedWithAnEllipsis)
{
    KTExifTableView table;
    // A name with no spaces cannot wrap, so it must be shortened; the camera model has spaces and
    // wraps instead.
    const QString longName = QStringLiteral("PXL_20240506_070809123_MP_PORTRAIT_ORIGINAL.jpg");
    const QString camera = QStringLiteral("Canon EOS 5D Mark IV");
    table.setRowsTitles({QStringLiteral("Name"), QStringLiteral("Camera Model")}, {longName, camera}, {});
    const QString shown = table.valueAt(0);
    // U+2026 is the ellipsis. The start and end of the name stay, so the cut falls in the middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("PXL_")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".jpg")));
    auto *value = table.findChild<QWidget *>(QStringLiteral("rowView0"))->findChild<QLabel *>(QStringLiteral("valueLabel"));
    ASSERT_NE(value, nullptr);
    // The shortened text must fit the value column when measured in the label's own font.
    EXPECT_LE(QFontMetricsF(value->font()).horizontalAdvance(shown), KTExifTableView::kValueWidth);
    EXPECT_EQ(value->toolTip(), longName);
    EXPECT_EQ(table.valueAt(1), camera);
}
