/*
 * Tests for the viewer's information panels. The row of labels must place separators between its
 * labels. The single-image bar must show a record's path, byte size and strings, and must follow
 * the file as it vanishes, returns, changes on disk or is deleted. The compare bar must follow
 * both sides of a compare view. The panel container must paint its colour and separator, and
 * shortened file names must stay distinct. Most tests run on KTViewerFixture, aliased as InfoBars.
 * The fixture writes real image files and inserts records for them. Results that arrive after the
 * strings are read are awaited with waitUntil instead of being read at once.
 */
#include "KTCompareImagesInfoBar.h"
#include "KTAnimations.h"
#include "KTCatalogNotifications.h"
#include "KTDecodingFixtures.h"
#include "KTFont.h"
#include "KTExifViewController.h"
#include "KTImageInfoView.h"
#include "KTImageCompareView.h"
#include "KTImageExifView.h"
#include "KTImageFixtures.h"
#include "KTImageInfoViewsContainer.h"
#include "KTImageMO.h"
#include "KTImageView.h"
#include "KTInfoStrings.h"
#include "KTInfoTextField.h"
#include "KTMultipleLabelsView.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTSingeImageInfoBar.h"
#include "KTTestSupport.h"
#include "KTUIImageView.h"
#include "KTViewerFixture.h"
#include "KTWidgetRendering.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

using InfoBars = KTViewerFixture;

// Collects the object names of the row's direct widget children, in child order. Non-widget
// children, such as the layout that QWidget::setLayout reparents to the row, are skipped, so the
// list shows only labels and separators.
QStringList childNames(const QWidget &row)
{
    QStringList names;
    for (const QObject *child : row.children())
        if (child->isWidgetType())
            names.append(child->objectName());
    return names;
}

} // namespace

// For n strings the row holds 2n - 1 children, labels and separators taking turns: 3 strings give
// view0 to view4, and the odd ones are separators.
TEST(KTMultipleLabelsViewTest, RowOfLabelsAndSeparators)
{
    KTMultipleLabelsView row;
    row.setStrings({"one"});
    // A single string needs no separator, so only its label is present.
    EXPECT_EQ(childNames(row), QStringList{"view0"});

    row.setStrings({"a", "b", "c"});
    EXPECT_EQ(childNames(row), (QStringList{"view0", "view1", "view2", "view3", "view4"}));
    EXPECT_EQ(row.findChild<QLabel *>("view2")->text(), QStringLiteral("b"));
    // findChild with the QLabel type returns null here, so view1 exists but is not a label.
    EXPECT_EQ(row.findChild<QLabel *>("view1"), nullptr); // a separator
    const QMargins margins = row.layout()->contentsMargins();
    EXPECT_EQ(margins.left(), 10);
    EXPECT_EQ(margins.right(), 10);

    // An empty list removes the layout as well as the children, not just the labels.
    row.setStrings({});
    EXPECT_TRUE(childNames(row).isEmpty());
    EXPECT_EQ(row.layout(), nullptr);
}

TEST_F(InfoBars, SingleBarShowsPathSizeAndStringsAndHidesWithoutAFile)
{
    KTImageMO *record = cameraRecord("bar.jpg");
    KTSingeImageInfoBar bar;
    bar.resize(900, KTSingeImageInfoBar::kHeight);
    bar.show();
    // With no record yet, the bar already counts as hidden.
    EXPECT_TRUE(bar.isInfoHidden());

    bar.setImageMO(record);
    EXPECT_FALSE(bar.isInfoHidden());
    // The strings come when the record's document has read the file, off the main thread.
    EXPECT_TRUE(bar.infoStringsFromImageMO().isEmpty());
    // The test polls until the info view has strings, since they arrive after the file is read.
    ASSERT_TRUE(waitUntil([&] { return !bar.imageInfoView()->strings().isEmpty(); }));
    EXPECT_EQ(bar.imagePathLabel()->stringValue(), record->path());
    EXPECT_EQ(bar.imageSizeLabel()->stringValue(), KTInfoStrings::byteCount(qint64(*record->size())));
    const QStringList strings = bar.infoStringsFromImageMO();
    // Six strings are expected. The first is left out of the comparison, and the other five come
    // from the camera EXIF that cameraRecord writes at 640 x 480.
    ASSERT_EQ(strings.size(), 6);
    EXPECT_EQ(strings.mid(1), (QStringList{"640 x 480", "ISO 400", "105mm", "f/5.6", "1/250 sec"}));
    EXPECT_EQ(bar.imageInfoView()->strings(), strings);

    // The bar reacts only when the record is asked to check its file, so each change on disk is
    // followed by checkOriginalFileExistence. A missing file hides the info and path label, and a
    // new file shows them again.
    QFile::remove(record->path());
    record->checkOriginalFileExistence();
    EXPECT_TRUE(bar.isInfoHidden());
    EXPECT_FALSE(bar.imagePathLabel()->isVisibleTo(&bar));
    ASSERT_TRUE(writeJpegWithExif(record->path(), {}, QSize(64, 48)));
    record->checkOriginalFileExistence();
    EXPECT_FALSE(bar.isInfoHidden());

    // A null record hides the separator and the info view as well, not just the path.
    bar.setImageMO(nullptr);
    EXPECT_TRUE(bar.isInfoHidden());
    EXPECT_FALSE(bar.separator()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.imageInfoView()->isVisibleTo(&bar));
}

// The photo of the single image saved again on disk with another picture: once the catalogue has
// read it again (the record's new size, then "ImageFilesChanged"), both bars of the single image
// show the file as it is now, the bar above (byte size and strings) as the strip below (byte size
// and pixel size); before, the bar above kept the old byte size.
TEST_F(InfoBars, SingleImageBarsShowThePhotoSavedAgainOnDisk)
{
    // Animations are off for this test and turned back on at its end.
    KTAnimations::setEnabled(false);
    QWidget screen;
    screen.resize(1200, 440);
    auto *bar = new KTSingeImageInfoBar(&screen);
    bar->setGeometry(0, 0, 1200, KTSingeImageInfoBar::kHeight);
    auto *view = new KTImageView(services(), &screen);
    view->setGeometry(0, KTSingeImageInfoBar::kHeight, 1200, 360);
    auto *strip = new KTImageInfoView(&screen);
    strip->setFrame(QRectF(0, 390, KTImageInfoView::kDesignedWidth, KTImageInfoView::kHeight));
    // The strip learns its record from the image view it observes, so it is never given the record
    // directly.
    strip->startObservingImageView(view);
    screen.show();

    KTImageMO *record = cameraRecord("saved.jpg");
    view->setImageMO(record);
    bar->setImageMO(record);
    ASSERT_TRUE(
        waitUntil([&] { return bar->imageInfoView()->strings().contains(QStringLiteral("640 x 480")); }));
    ASSERT_EQ(strip->dimensionsTextField()->stringValue(), QStringLiteral("640x480"));

    const QByteArray bytes = makeJpegWithExif(makePhotoLikeImage(QSize(320, 200)), 1);
    // The new file must differ in byte size, or the size checks below could pass with the old
    // value.
    ASSERT_NE(quint64(bytes.size()), record->size());
    ASSERT_TRUE(writeFileBytes(record->path(), bytes));
    // The changes happen in the catalogue's order: the new size is stored and processed first,
    // then ImageFilesChanged is posted with the record's uuid and path.
    record->setSize(quint64(bytes.size()));
    context->processPendingChanges();
    KTNotificationCenter::defaultCenter().post(
        KTImageFilesChangedInfo::name(), nullptr,
        KTImageFilesChangedInfo::userInfo({record->uuid()}, {record->path()}));

    const QString size = KTInfoStrings::byteCount(bytes.size());
    // The byte size is checked without waiting, so the bar must already show it when the post
    // returns. The pixel size below is awaited.
    EXPECT_EQ(bar->imageSizeLabel()->stringValue().toStdString(), size.toStdString()) << "the bar above";
    EXPECT_TRUE(waitUntil([&] {
        return bar->imageInfoView()->strings().contains(QStringLiteral("320 x 200"));
    })) << bar->imageInfoView()->strings().join(QLatin1Char('|')).toStdString();
    // startsWith is used because the strip's size field may carry more text after the byte count.
    EXPECT_TRUE(strip->sizeTextField()->stringValue().startsWith(size)) << "the strip below";
    EXPECT_TRUE(
        waitUntil([&] { return strip->dimensionsTextField()->stringValue() == QStringLiteral("320x200"); }));
    KTAnimations::setEnabled(true);
}

// Setting the same record twice and then destroying the bar must leave the record no longer
// monitoring its file. A second, separate hold would outlive the bar.
TEST_F(InfoBars, SameRecordTwiceIsMonitoredOnce)
{
    KTImageMO *record = cameraRecord("once.jpg");
    {
        KTSingeImageInfoBar bar;
        bar.setImageMO(record);
        bar.setImageMO(record);
    }
    EXPECT_FALSE(record->isMonitoringFileSystem());
}

TEST_F(InfoBars, CompareBarFollowsBothSides)
{
    KTImageCompareView compare(services());
    compare.resize(1000, 600);
    KTCompareImagesInfoBar bar;
    bar.setCompareView(&compare);
    // Before any comparison, the first bar has no record and the second reports hidden.
    EXPECT_EQ(bar.firstImageInfoBar()->imageMO(), nullptr);
    EXPECT_TRUE(bar.secondImageInfoBar()->isInfoHidden());

    KTImageMO *left = cameraRecord("left.jpg");
    KTImageMO *right = cameraRecord("right.jpg");
    compare.compareImage(left, right);
    EXPECT_EQ(bar.firstImageInfoBar()->imageMO(), left);
    EXPECT_EQ(bar.secondImageInfoBar()->imageMO(), right);

    KTImageMO *other = cameraRecord("other.jpg");
    // Changing only the left view updates only the first bar.
    compare.leftImageView()->setImageMO(other);
    EXPECT_EQ(bar.firstImageInfoBar()->imageMO(), other);
    EXPECT_EQ(bar.secondImageInfoBar()->imageMO(), right);

    // Detaching clears the bars' records, so the second bar is null afterwards even though the
    // right view gets a new record.
    bar.setCompareView(nullptr);
    compare.rightImageView()->setImageMO(left);
    EXPECT_EQ(bar.secondImageInfoBar()->imageMO(), nullptr);
}

// Deleted records are freed once their session is cleared: every panel that shows one lets it go.
TEST_F(InfoBars, DeletedRecordIsLetGoEverywhere)
{
    KTImageMO *record = cameraRecord("deleted.jpg");
    KTImageInfoView strip;
    KTSingeImageInfoBar bar;
    KTExifViewController exif(services());
    strip.setImageMO(record);
    bar.setImageMO(record);
    exif.setImageMO(record);
    // The deletion reaches the panels only when pending changes are processed.
    context->deleteObject(record);
    context->processPendingChanges();
    EXPECT_EQ(strip.imageMO(), nullptr);
    EXPECT_EQ(bar.imageMO(), nullptr);
    EXPECT_EQ(exif.imageMO(), nullptr);
    EXPECT_TRUE(bar.isInfoHidden());
}

TEST(KTImageInfoViewsContainerTest, PanelColourAboveTheBandAndTheSeparatorOnRequest)
{
    // The container is 200 wide and the background covers x 0 to 119. The background is hidden, so
    // everything seen is painted by the container.
    KTImageInfoViewsContainer container;
    container.resize(200, 40);
    QWidget background(&container);
    background.setGeometry(0, 0, 120, 40);
    container.setBackgroundView(&background);
    background.hide();

    QImage picture = renderWidget(container, Qt::transparent);
    // The container is rendered over a transparent fill. The panel colour covers the top part,
    // both over the hidden background and past it at x = 120, while the bottom rows at y = 36 are
    // left transparent.
    EXPECT_EQ(picture.pixelColor(50, 10), KTImageExifView::backgroundColor());
    EXPECT_EQ(picture.pixelColor(50, 36).alpha(), 0); // the transparent band
    EXPECT_EQ(picture.pixelColor(120, 10), KTImageExifView::backgroundColor());

    container.setDrawsSeparator(true);
    picture = renderWidget(container, Qt::transparent);
    // With the separator requested, column 120, just past the background's right edge, takes the
    // shadow border colour instead.
    EXPECT_EQ(picture.pixelColor(120, 10), KTImageExifView::shadowBorderColor());
}

// Two names that differ only in their frame counter, shortened to any width that holds the
// ellipsis and a little more, stay told apart when the end is kept; shortened in the middle,
// they meet ("big1…jpg" twice).
TEST(KTInfoTextFieldTest, KeepingTheEndTellsFrameCountersApart)
{
    const QString first = QStringLiteral("big1_from_the_long_walk_0001.jpg");
    const QString second = QStringLiteral("big1_from_the_long_walk_0002.jpg");
    const QFontMetricsF metrics(ktBodyFont());
    using E = KTInfoTextField::Elision;
    bool middleMet = false;
    // Widths run from the width of "b…1.jpg" rounded up, the shortest text that keeps the first
    // letter, the ellipsis and the distinguishing end. They rise in steps of 2 until just below
    // the full name's width.
    for (double width = std::ceil(metrics.horizontalAdvance(QStringLiteral("b\u20261.jpg")));
         width < metrics.horizontalAdvance(first); width += 2) {
        const QString a = KTInfoTextField::elidedText(first, E::KeepingTheEnd, metrics, width);
        const QString b = KTInfoTextField::elidedText(second, E::KeepingTheEnd, metrics, width);
        EXPECT_NE(a, b) << width;
        EXPECT_TRUE(a.endsWith(QStringLiteral("1.jpg"))) << qPrintable(a);
        EXPECT_TRUE(a.startsWith(QLatin1Char('b'))) << qPrintable(a);
        EXPECT_TRUE(a.contains(QChar(0x2026))) << qPrintable(a);
        // A shortened name never exceeds the width it was given.
        EXPECT_LE(metrics.horizontalAdvance(a), width) << qPrintable(a);
        // This records whether middle elision made the two names equal at any width tried.
        middleMet = middleMet || KTInfoTextField::elidedText(first, E::Middle, metrics, width) ==
                                     KTInfoTextField::elidedText(second, E::Middle, metrics, width);
    }
    EXPECT_TRUE(middleMet);
    // At a width wider than the name, the text comes back unchanged.
    EXPECT_EQ(KTInfoTextField::elidedText(first, E::KeepingTheEnd, metrics, 1000), first);
}

// In a narrow comparison both strips shorten their names, and each keeps its own end; the bars
// above show the two paths apart too.
TEST_F(InfoBars, NarrowCompareTellsTheTwoNamesApart)
{
    KTImageCompareView view(services());
    // At 700 wide, each side's name field is too narrow for these long names, so both are
    // truncated.
    view.resize(700, 400);
    view.show();
    KTImageMO *first = imageRecord("big1_from_the_long_walk_by_the_river_0001.jpg", QSize(400, 300));
    KTImageMO *second = imageRecord("big1_from_the_long_walk_by_the_river_0002.jpg", QSize(400, 300));
    view.compareImage(first, second);
    const KTInfoTextField *left = view.leftInfoView()->nameTextField();
    const KTInfoTextField *right = view.rightInfoView()->nameTextField();
    ASSERT_TRUE(left->isTruncated());
    ASSERT_TRUE(right->isTruncated());
    EXPECT_NE(left->shownText(), right->shownText());
    EXPECT_TRUE(left->shownText().endsWith(QStringLiteral("1.jpg"))) << qPrintable(left->shownText());
    EXPECT_TRUE(right->shownText().endsWith(QStringLiteral("2.jpg"))) << qPrintable(right->shownText());
    // The full name is a hover away.
    EXPECT_EQ(left->toolTip(), QFileInfo(first->path()).fileName());
    // The field must accept the mouse, or its tooltip could not appear.
    EXPECT_FALSE(left->testAttribute(Qt::WA_TransparentForMouseEvents));

    KTCompareImagesInfoBar bars;
    bars.resize(560, 30);
    bars.setCompareView(&view);
    bars.show();
    // The compare bar owns exactly two single-image bars, one per side, and their shortened paths
    // must differ.
    const auto paths = bars.findChildren<KTSingeImageInfoBar *>();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_NE(paths.at(0)->imagePathLabel()->shownText(), paths.at(1)->imagePathLabel()->shownText());
}
