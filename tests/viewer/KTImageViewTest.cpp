#include "KTImageView.h"

#include "KTAlert.h"
#include "KTAnimations.h"
#include "KTColourFixtures.h"
#include "KTDecodingFixtures.h"
#include "KTHostileRasterFixtures.h"
#include "KTImageProperties.h"
#include "KTDisplayColours.h"
#include "KTEntitiesManager.h"
#include "KTFullSizeImageCache.h"
#include "KTImageDocument.h"
#include "KTImageMO.h"
#include "KTImageSelectionView.h"
#include "KTImageUtils.h"
#include "KTImageViewImagePreparator.h"
#include "KTMenuPresenter.h"
#include "KTNotificationCenter.h"
#include "KTOnOffButton.h"
#include "KTOverlayImageCache.h"
#include "KTShareManager.h"
#include "KTShareSystem.h"
#include "KTSpinner.h"
#include "KTThumbnailEntity.h"
#include "KTTestSupport.h"
#include "KTUserDefaults.h"
#include "KTViewerFixture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QStandardPaths>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

namespace {

using Layer = KTImageView::Layer;

/// Counts the broadcasts of one name from one view.
class BroadcastCounter
{
public:
    BroadcastCounter(const QString &name, QObject *sender)
        : m_token(KTNotificationCenter::defaultCenter().addObserver(name, sender,
                                                                    [this](const KTNotification &n) {
                                                                        ++count;
                                                                        last = n.userInfo;
                                                                    }))
    {}
    int count = 0;
    QVariantMap last;

private:
    KTObserverToken m_token;
};

bool hasContents(const KTImageView &view, Layer layer)
{
    return !view.layer(layer).contents.isNull();
}

void sendWheel(QWidget &view, QPointF position, QPoint angleDelta, QPoint pixelDelta = {},
               Qt::KeyboardModifiers modifiers = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    QWheelEvent event(position, view.mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, modifiers,
                      phase, false);
    QApplication::sendEvent(&view, &event);
}

/// The share system of the context-menu tests: records, starts nothing.
class RecordingShareSystem : public KTShareSystem
{
public:
    void showItemsInFileManager(const QStringList &paths, std::function<void(bool)> done) override
    {
        revealed = paths;
        done(true);
    }
    bool openFolder(const QString &) override { return true; }
    QList<KTDesktopEntry> imageEditors() override { return {{"editor.desktop", "Editor", "editor %F"}}; }
    std::optional<KTDesktopEntry> applicationForExportTarget(const QString &) override
    {
        return std::nullopt;
    }
    bool openWithApplication(const KTDesktopEntry &, const QStringList &paths) override
    {
        exported = paths;
        return true;
    }
    bool canSendEmail() override { return true; }
    bool sendEmail(const QStringList &paths) override
    {
        shared = paths;
        return true;
    }
    QStringList revealed, exported, shared;
};

class ImageView : public KTViewerFixture
{
public:
    ImageView() { KTAnimations::setEnabled(false); }
    ~ImageView() override { KTAnimations::setEnabled(true); }

    /// Shows `record` and lets its thumbnail and preview arrive.
    void showLoaded(KTImageView &view, KTImageMO *record)
    {
        openThumbnails();
        view.setImageMO(record);
        clock.advance(KTImageView::kPreviewDelay);
        ASSERT_TRUE(waitUntil([&] { return hasContents(view, Layer::Preview); }));
    }
};

} // namespace

// ---- Staged loading ----

TEST_F(ImageView, ThumbnailAtOncePreviewOnlyForTheRecordStillShown)
{
    KTImageMO *first = imageRecord("first.jpg");
    KTImageMO *second = imageRecord("second.jpg");
    auto view = makeView(QSize(800, 600));

    view->setImageMO(first);
    EXPECT_TRUE(thumbnailRequested(first, 100));
    clock.advance(0.05);
    view->setImageMO(second);
    EXPECT_TRUE(thumbnailRequested(second, 100));
    clock.advance(0.06);
    // 0.11 s after the first record was shown, 0.06 s after the second: no preview yet.
    EXPECT_FALSE(thumbnailRequested(first, 900));
    EXPECT_FALSE(thumbnailRequested(second, 900));
    clock.advance(0.05);
    EXPECT_FALSE(thumbnailRequested(first, 900));
    EXPECT_TRUE(thumbnailRequested(second, 900)); // 800 points rounded up the ladder

    openThumbnails();
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Preview); }));
    EXPECT_TRUE(hasContents(*view, Layer::LowResPreview));
    EXPECT_EQ(view->previewImage().width(), 900);
    // At fit the preview holds more pixels than the screen shows: no full-size decode.
    EXPECT_EQ(decoder.calls(), 0);
    EXPECT_FALSE(hasContents(*view, Layer::Image));
}

// The shadow is a soft band below and beside the photo, darkest next to it and gone within a few
// points; it is filled in short runs, which join without seams.
TEST_F(ImageView, ShadowFadesOutBesideAndBelowThePhotoWithoutSeams)
{
    KTImageMO *record = imageRecord("shadow.jpg", QSize(400, 300));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF up = view->presentationFrame();
    const QRect photo =
        QRectF(up.x(), view->height() - up.y() - up.height(), up.width(), up.height()).toRect();
    ASSERT_TRUE(QRect(QPoint(8, 8), view->size() - QSize(16, 16)).contains(photo));
    const QRgb background = shot.pixel(2, 2);
    // Down the side bands, every row shows the same shade.
    for (const int x : {photo.left() - 1, photo.right() + 1}) {
        const QRgb shade = shot.pixel(x, photo.top() + 8);
        EXPECT_LT(qGray(shade), qGray(background));
        for (int y = photo.top() + 8; y < photo.bottom() - 8; ++y)
            ASSERT_EQ(shot.pixel(x, y), shade) << x << "," << y;
    }
    // Below the photo the shadow lightens step by step to the background.
    int previous = -1;
    for (int y = photo.bottom() + 1; y < photo.bottom() + 12; ++y) {
        const int grey = qGray(shot.pixel(photo.center().x(), y));
        EXPECT_GE(grey, previous) << y;
        previous = grey;
    }
    EXPECT_LT(qGray(shot.pixel(photo.center().x(), photo.bottom() + 1)), qGray(background));
    EXPECT_EQ(shot.pixel(photo.center().x(), photo.bottom() + 12), background);
    // Above the photo there is none.
    EXPECT_EQ(shot.pixel(photo.center().x(), photo.top() - 2), background);
}

TEST_F(ImageView, ShowingTheSameRecordAgainRestartsNothing)
{
    KTImageMO *record = imageRecord("same.jpg");
    auto view = makeView();
    view->setImageMO(record);
    const int pending = clock.pendingCount();
    const auto operations = entities.operations().size();
    view->setImageMO(record);
    EXPECT_EQ(clock.pendingCount(), pending);
    EXPECT_EQ(entities.operations().size(), operations);
}

// The neighbours are read ahead once a record has shown its preview for the preview's wait:
// stepping to one paints its preview at once; a record left sooner reads nothing ahead.
TEST_F(ImageView, ReadAheadPaintsTheNextPreviewAtOnceAndSkipsFastSteps)
{
    KTImageMO *shown = imageRecord("shown.jpg");
    KTImageMO *next = imageRecord("next.jpg");
    KTImageMO *passed = imageRecord("passed.jpg");
    KTImageMO *beyond = imageRecord("beyond.jpg");
    auto view = makeView(QSize(800, 600));

    // Left within the wait: its neighbour is never asked for.
    view->setImageMO(passed);
    view->setReadAheadImages({beyond});
    clock.advance(KTImageView::kPreviewDelay / 2);

    view->setImageMO(shown);
    view->setReadAheadImages({nullptr, next});
    openThumbnails();
    clock.advance(KTImageView::kPreviewDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Preview); }));
    EXPECT_FALSE(thumbnailRequested(next, 900));
    clock.advance(KTImageView::kPreviewDelay);
    ASSERT_EQ(view->readAheadDocuments().size(), 1u);
    EXPECT_TRUE(thumbnailRequested(next, 900));
    // Behind what the shown views ask for.
    EXPECT_FALSE(entities.operations().value(thumbnailKey(next, 900))->isActive());
    ASSERT_TRUE(waitUntil([&] { return !view->readAheadDocuments().front()->preview().isNull(); }));

    view->setImageMO(next);
    EXPECT_TRUE(hasContents(*view, Layer::Preview)); // no wait, no request
    EXPECT_EQ(view->previewImage().width(), 900);
    EXPECT_TRUE(view->readAheadDocuments().empty());
    EXPECT_FALSE(thumbnailRequested(beyond, 900));
    EXPECT_FALSE(thumbnailRequested(passed, 900));
}

// A preview kept in the entities manager's memory is painted without the preview's wait.
TEST_F(ImageView, PreviewInMemoryIsPaintedWithoutTheWait)
{
    KTImageMO *first = imageRecord("kept.jpg");
    KTImageMO *second = imageRecord("other.jpg");
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, first);
    view->setImageMO(second);
    EXPECT_FALSE(hasContents(*view, Layer::Preview));
    view->setImageMO(first);
    EXPECT_TRUE(hasContents(*view, Layer::Preview));
    EXPECT_EQ(view->previewImage().width(), 900);
}

// "Actual size" shows the camera's pixels at 100 %, whatever picture the view showed first and
// however late the file's properties come: a preview in memory painted at once (after a revisit,
// read ahead, or made for another view) is a stand-in for the photo, not its size.
TEST_F(ImageView, ActualSizeShowsTheCameraPixelsWhateverStageCameFirst)
{
    enum class Start
    {
        Revisit,
        ReadAhead,
        PreviewMadeElsewhere,
        FirstVisit,
    };
    const QSize camera(2400, 1600);
    for (const Start start : {Start::Revisit, Start::ReadAhead, Start::PreviewMadeElsewhere, Start::FirstVisit}) {
        SCOPED_TRACE(int(start));
        entities.entitiesCache().removeAllObjects();
        const QString tag = QString::number(int(start));
        KTImageMO *photo = imageRecord(QStringLiteral("photo%1.jpg").arg(tag), camera);
        KTImageMO *other = imageRecord(QStringLiteral("other%1.jpg").arg(tag), camera);
        auto view = makeView(QSize(800, 600));
        openThumbnails();
        switch (start) {
        case Start::Revisit:
            showLoaded(*view, photo);
            showLoaded(*view, other);
            holdProperties();
            break;
        case Start::ReadAhead:
            showLoaded(*view, other);
            holdProperties();
            view->setReadAheadImages({photo});
            clock.advance(KTImageView::kPreviewDelay);
            ASSERT_TRUE(waitUntil([&] {
                return !view->readAheadDocuments().empty() && !view->readAheadDocuments().front()->preview().isNull();
            }));
            break;
        case Start::PreviewMadeElsewhere: {
            bool made = false;
            const auto token = entities.obtainEntityOfClass<KTThumbnailEntity>(
                photo->uuid(), photo->path(), {{kThumbnailSizeKey, 900.0}},
                [&made](const std::shared_ptr<KTThumbnailEntity> &) { made = true; });
            (void)token;
            ASSERT_TRUE(waitUntil([&] { return made; }));
            holdProperties();
            break;
        }
        case Start::FirstVisit:
            holdProperties();
            break;
        }
        view->setImageMO(photo);
        if (start != Start::FirstVisit) {
            ASSERT_TRUE(hasContents(*view, Layer::Preview));
            EXPECT_EQ(view->previewImage().width(), 900);
        }
        view->actualSize();
        releaseProperties();
        clock.advance(KTImageView::kPreviewDelay);
        ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Preview); }));
        clock.advance(KTImageView::kReloadImageDelay);
        EXPECT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
        EXPECT_EQ(view->image().size(), camera);
        EXPECT_EQ(view->viewerGeometry().imageSize(), QSizeF(camera));
        EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);
        EXPECT_FALSE(view->isFitToScreen());
    }
}

TEST_F(ImageView, FullSizeOnlyPastThePreviewAndDecodedOnceForABurstOfSteps)
{
    KTImageMO *record = imageRecord("zoom.jpg", QSize(1200, 800));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    ASSERT_EQ(decoder.calls(), 0);

    // Fit 0.637 < preview ratio 0.75; one step in (0.9) needs the full image.
    view->zoomIn();
    view->zoomIn();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    EXPECT_EQ(decoder.calls(), 1);
    EXPECT_EQ(view->image().size(), QSize(1200, 800));
    EXPECT_FALSE(view->isLoadingViewVisible());
    EXPECT_FALSE(KTImageView::imageCache().cachedFullSizeImageForPath(record->path()).isNull());
}

TEST_F(ImageView, RecordSwitchedMidDecodeNeverShowsTheOldPicture)
{
    KTImageMO *first = imageRecord("old.jpg", QSize(1200, 800));
    KTImageMO *second = imageRecord("new.jpg", QSize(1200, 800));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, first);

    decoder.close();
    view->actualSize();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return decoder.calls() == 1 && view->isLoadingViewVisible(); }));

    view->setImageMO(second);
    decoder.open();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoadingFullSize(); }));
    drainMainQueue();
    EXPECT_FALSE(hasContents(*view, Layer::Image));
    EXPECT_TRUE(view->image().isNull());
    EXPECT_FALSE(view->isLoadingViewVisible());
    EXPECT_TRUE(KTImageView::imageCache().cachedFullSizeImageForPath(first->path()).isNull());
}

TEST_F(ImageView, CachedFullSizeImageShowsWithoutThumbnailRequests)
{
    KTImageMO *record = imageRecord("cached.jpg", QSize(600, 400));
    QImage full(600, 400, QImage::Format_RGB32);
    full.fill(Qt::darkGreen);
    KTImageView::imageCache().cacheFullSizeImage(full, record->path());

    auto view = makeView();
    view->setImageMO(record);
    EXPECT_TRUE(hasContents(*view, Layer::Image));
    EXPECT_EQ(view->image().cacheKey(), full.cacheKey());
    EXPECT_FALSE(thumbnailRequested(record, 100));
    clock.advance(1.0);
    EXPECT_TRUE(entities.operations().isEmpty());
}

TEST_F(ImageView, OrientationDecidesTheLayerSize)
{
    struct Case
    {
        int orientation;
        QSizeF layers;
    };
    const Case cases[] = {{1, {640, 480}}, {3, {640, 480}}, {6, {480, 640}}, {8, {480, 640}}};
    auto view = makeView();
    for (const Case &c : cases) {
        view->setImageMO(
            imageRecord(QStringLiteral("o%1.jpg").arg(c.orientation), QSize(640, 480), c.orientation));
        EXPECT_EQ(view->viewerGeometry().imageSize(), c.layers) << c.orientation;
    }
}

// ---- Zoom and pan input ----

TEST_F(ImageView, WheelZoomsAboutThePointerAndATrackpadPans)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("wheel.jpg", QSize(1600, 1200)));
    ASSERT_TRUE(view->isFitToScreen());
    const double fit = view->viewerGeometry().scale();
    BroadcastCounter geometry(kVisibleGeometryDidChange, view.get());

    const QPointF pointer(200, 150);
    const QPointF before =
        *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt(pointer));
    sendWheel(*view, pointer, QPoint(0, 120));
    EXPECT_NEAR(view->viewerGeometry().scale(), fit * std::sqrt(2.0), 1e-9);
    const QPointF after =
        *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt(pointer));
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
    EXPECT_FALSE(view->isFitToScreen());
    EXPECT_EQ(geometry.count, 1);

    sendWheel(*view, pointer, QPoint(0, -120), {}, {}, Qt::ScrollMomentum);
    EXPECT_NEAR(view->viewerGeometry().scale(), fit * std::sqrt(2.0), 1e-9);

    // Ctrl with a trackpad zooms; without it the trackpad pans.
    sendWheel(*view, pointer, QPoint(0, 120), QPoint(0, 10), Qt::ControlModifier);
    EXPECT_NEAR(view->viewerGeometry().scale(), fit * 2, 1e-9);
    const QPointF position = view->viewerGeometry().position();
    sendWheel(*view, pointer, QPoint(0, 0), QPoint(-30, 20));
    EXPECT_EQ(view->viewerGeometry().position(), position + QPointF(-30, -20));
    EXPECT_EQ(geometry.count, 3);
}

TEST_F(ImageView, PinchZoomsAboutTheFingersWithADeadZoneAndAFloor)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("pinch.jpg", QSize(1600, 1200)));
    const double fit = view->viewerGeometry().scale();
    const auto pinch = [&](double value, QPointF at = QPointF(300, 200)) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  view->mapToGlobal(at), value, QPointF(), 1);
        QApplication::sendEvent(view.get(), &event);
    };
    pinch(0.005); // within the dead zone: nothing, not even fit mode
    EXPECT_TRUE(view->isFitToScreen());
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), fit);

    BroadcastCounter geometry(kVisibleGeometryDidChange, view.get());
    const QPointF unit =
        *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt({300, 200}));
    pinch(0.25);
    EXPECT_NEAR(view->viewerGeometry().scale(), fit + 0.25, 1e-6);
    EXPECT_FALSE(view->isFitToScreen());
    EXPECT_EQ(geometry.count, 1);
    const QPointF under =
        *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt({300, 200}));
    EXPECT_NEAR(under.x(), unit.x(), 1e-6);

    pinch(-5.0); // far below the floor: lands on 0.15 (the fit scale is above it)
    EXPECT_NEAR(view->viewerGeometry().scale(), KTViewerGeometry::kPinchFloor, 1e-9);
}

TEST_F(ImageView, DoubleClickTogglesFitAndActualSize)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("double.jpg", QSize(1600, 1200)));
    const QPoint point(300, 200);
    const QPointF unit = *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt(point));

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, point);
    EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);
    EXPECT_FALSE(view->isFitToScreen());
    const QPointF under = *view->viewerGeometry().unitPointAtViewPoint(view->viewerGeometry().fromQt(point));
    EXPECT_NEAR(under.x(), unit.x(), 1e-9);

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, point);
    EXPECT_TRUE(view->isFitToScreen());
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), view->scaleToFit());
}

TEST_F(ImageView, ZoomKeysGoThroughTheZoomCommands)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("keys.jpg", QSize(1600, 1200)));
    const double fit = view->viewerGeometry().scale();
    QTest::keyClick(view.get(), Qt::Key_Plus);
    EXPECT_NEAR(view->viewerGeometry().scale(), fit * std::sqrt(2.0), 1e-9);
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(view->viewerGeometry().scale(), fit * std::sqrt(2.0), 1e-9);
    QTest::keyClick(view.get(), Qt::Key_1);
    EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);
    QTest::keyClick(view.get(), Qt::Key_0);
    EXPECT_TRUE(view->isFitToScreen());
}

TEST_F(ImageView, ZoomCommandsAndTheirEdges)
{
    auto view = makeView(QSize(800, 600));
    view->fitToScreen(); // nothing shown: nothing happens
    EXPECT_FALSE(view->scalePercent().has_value());

    KTImageMO *record = imageRecord("edges.jpg", QSize(1600, 1200));
    view->setImageMO(record);
    const double fit = view->scaleToFit();
    view->zoomOut();
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), 0.9 * fit);
    view->zoomOut();
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), 0.9 * fit);
    view->scale(1.0, KTAnimated::No);
    EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);

    // With the file gone the steps change nothing but still end fit mode; actual size still acts.
    view->fitToScreenAnimated(KTAnimated::No);
    QFile::remove(record->path());
    record->checkOriginalFileExistence();
    view->fitToScreenAnimated(KTAnimated::No);
    view->zoomIn();
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), fit);
    EXPECT_FALSE(view->isFitToScreen());
    view->actualSize();
    EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);
}

TEST_F(ImageView, DragPansAndStopsEighteenPointsInside)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("drag.jpg", QSize(1600, 1200)));
    view->actualSize();
    BroadcastCounter geometry(kVisibleGeometryDidChange, view.get());
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    for (int x = 500; x <= 2500; x += 500)
        QTest::mouseMove(view.get(), QPoint(x, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(2500, 300));
    EXPECT_DOUBLE_EQ(view->viewerGeometry().containerFrame().left(), 18.0);
    EXPECT_EQ(geometry.count, 5); // every step posts, the blocked ones too
}

// ---- Broadcasts ----

TEST_F(ImageView, GeometryIsPostedOnlyByTheViewsOwnChanges)
{
    auto view = makeView(QSize(800, 600));
    KTImageMO *first = imageRecord("b1.jpg", QSize(1600, 1200));
    KTImageMO *second = imageRecord("b2.jpg", QSize(1200, 1600));
    view->setImageMO(first);
    BroadcastCounter geometry(kVisibleGeometryDidChange, view.get());
    BroadcastCounter zoom(kZoomDidChangeNotification, view.get());

    view->zoomIn();
    EXPECT_EQ(geometry.count, 1);
    EXPECT_FALSE(geometry.last.value(kDidAnimatedKey).toBool());
    EXPECT_GE(zoom.count, 1);
    view->actualSize();
    EXPECT_EQ(geometry.count, 2);

    view->adjustGeometry({{0.3, 0.3}, 0.2, {}, true});
    view->resize(700, 500);
    view->setIsZoomLock(true);
    view->setImageMO(second);
    view->setImageMO(nullptr);
    EXPECT_EQ(geometry.count, 2);
}

TEST_F(ImageView, ZoomLockCarriesTheVisiblePartToTheNextRecord)
{
    auto view = makeView(QSize(800, 600));
    view->setIsZoomLock(true);
    view->setImageMO(imageRecord("l1.jpg", QSize(1600, 1200)));
    view->scale(1.0, KTAnimated::No);
    view->moveByVect({-120, 40}, KTAnimated::No);
    const KTVisibleGeometry shown = view->geometryInfo();

    view->setImageMO(imageRecord("l2.jpg", QSize(3200, 2400)));
    EXPECT_NEAR(view->geometryInfo().visiblePart, shown.visiblePart, 1e-9);
    EXPECT_NEAR(view->geometryInfo().anchorPoint.x(), shown.anchorPoint.x(), 1e-9);
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), 0.5);

    // A fitted view stays fitted.
    view->fitToScreenAnimated(KTAnimated::No);
    view->setImageMO(imageRecord("l3.jpg", QSize(1000, 1000)));
    EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), view->scaleToFit());
}

// A fitted view refits on a resize, with or without zoom lock (full screen must not leave the
// photo at the old window's size), and reports the new zoom; a zoomed one keeps its scale.
TEST_F(ImageView, ResizeRefitsAFittedViewAndKeepsTheScaleOfAZoomedOne)
{
    for (const bool zoomLock : {false, true}) {
        SCOPED_TRACE(zoomLock ? "zoom lock" : "no zoom lock");
        auto view = makeView(QSize(800, 600));
        view->setIsZoomLock(zoomLock);
        view->setImageMO(imageRecord("resize.jpg", QSize(1600, 1200)));
        const std::optional<double> percent = view->scalePercent();
        BroadcastCounter zoom(kZoomDidChangeNotification, view.get());
        view->resize(400, 300);
        EXPECT_TRUE(view->isFitToScreen());
        EXPECT_DOUBLE_EQ(view->viewerGeometry().scale(), view->scaleToFit());
        EXPECT_LT(*view->scalePercent(), *percent);
        EXPECT_DOUBLE_EQ(*view->scalePercent(), view->viewerGeometry().zoomPercent());
        EXPECT_GE(zoom.count, 1);

        view->scale(1.0, KTAnimated::No);
        view->resize(800, 600);
        EXPECT_DOUBLE_EQ(*view->scalePercent(), 100.0);
        EXPECT_FALSE(view->isFitToScreen());
    }
}

// ---- Overlays ----

TEST_F(ImageView, ExposureOverlaySwitchedOnAtFitLoadsTheFullImage)
{
    KTImageMO *record = imageRecord("exposure.jpg", QSize(400, 300));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    ASSERT_FALSE(hasContents(*view, Layer::Image));

    view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::ExposurePixels); }));
    EXPECT_FALSE(view->layer(Layer::ExposurePixels).hidden);
    EXPECT_EQ(view->layer(Layer::ExposurePixels).contents.size(), QSize(400, 300));
    EXPECT_EQ(view->exposurePixelsCache().count(), 1);

    view->setShowsExposurePixels(false);
    EXPECT_TRUE(view->layer(Layer::ExposurePixels).hidden);
    EXPECT_TRUE(hasContents(*view, Layer::ExposurePixels));
}

// A photo whose sky is 4 % pure white and whose shade is 4 % pure black, larger than the view:
// the overlay marks both areas, red and blue, and the view shows the marks over the photo.
TEST_F(ImageView, ExposureOverlayShowsASmallClippedSkyAndShade)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(110, 130, 150));
    const QRect sky(0, 0, 320, 240); // 4 % of the picture
    const QRect shade(1280, 960, 320, 240);
    {
        QPainter painter(&photo);
        painter.fillRect(sky, Qt::white);
        painter.fillRect(shade, Qt::black);
    }
    KTImageMO *record = recordForFile("sky.jpg", makeJpegWithExif(photo, 1));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::ExposurePixels); }));

    const QImage overlay = view->layer(Layer::ExposurePixels).contents.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(overlay.size(), photo.size());
    const auto share = [&](QRgb mark) {
        qsizetype count = 0;
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x)
                count += overlay.pixel(x, y) == mark;
        return double(count) / double(overlay.width() * overlay.height());
    };
    EXPECT_NEAR(share(qRgba(255, 0, 0, 255)), 0.04, 0.004);
    EXPECT_NEAR(share(qRgba(0, 0, 255, 255)), 0.04, 0.004);

    // On screen, at the fit scale, once the overlay is drawn from its copy shrunk to the screen
    // (drawn at under half its size, it waits for it): the middle of the sky is red, of the shade
    // blue, the rest the photo's own colour.
    view->repaint();
    ASSERT_TRUE(waitUntil([&] { return view->isPaintingScaledCopy(Layer::ExposurePixels); }));
    view->repaint();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF up = view->presentationFrame();
    const QRectF onScreen(up.x(), view->height() - up.y() - up.height(), up.width(), up.height());
    const auto at = [&](QPointF imagePoint) {
        return shot.pixelColor(
            (onScreen.topLeft() + QPointF(imagePoint.x() * onScreen.width() / photo.width(),
                                          imagePoint.y() * onScreen.height() / photo.height()))
                .toPoint());
    };
    const QColor red = at(sky.center());
    EXPECT_TRUE(red.red() > 200 && red.green() < 60 && red.blue() < 60) << qPrintable(red.name());
    const QColor blue = at(shade.center());
    EXPECT_TRUE(blue.blue() > 200 && blue.red() < 60 && blue.green() < 60) << qPrintable(blue.name());
    const QColor rest = at(QPointF(800, 600));
    EXPECT_NEAR(rest.red(), 110, 8) << qPrintable(rest.name());
}

// Clipping is a property of the file: an Adobe RGB photo whose shade is a dark grey (5, 5, 5), shown
// nearly black once converted into sRGB, gets no blue marks there, and its pure white sky is red.
TEST_F(ImageView, ExposureOverlayOfAConvertedPhotoReadsTheFilesOwnValues)
{
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(110, 130, 150));
    const QRect sky(0, 0, 100, 75);
    const QRect shade(300, 225, 100, 75);
    {
        QPainter painter(&photo);
        painter.fillRect(sky, Qt::white);
        painter.fillRect(shade, QColor(5, 5, 5));
    }
    photo.setColorSpace(QColorSpace::AdobeRgb);
    KTImageMO *record = recordForFile("adobe-shade.jpg", makeJpegWithExif(photo, 1, 95));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    // The photo shown is converted: its shade is crushed there.
    EXPECT_LT(qRed(view->image().pixel(shade.center())), 2);
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::ExposurePixels); }));
    const QImage overlay = view->layer(Layer::ExposurePixels).contents.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(overlay.pixel(shade.center()), qRgba(0, 0, 0, 0));
    EXPECT_EQ(overlay.pixel(sky.center()), qRgba(255, 0, 0, 255));
}

TEST_F(ImageView, OverlayForAnImageLeftWithinTheDelayIsNeverComputed)
{
    KTImageMO *first = imageRecord("leave1.jpg", QSize(400, 300));
    KTImageMO *second = imageRecord("leave2.jpg", QSize(400, 300));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, first);
    view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    view->setImageMO(second); // before the 0.2 s of the first record's overlay
    clock.advance(KTImageView::kOverlayDelay);
    drainMainQueue();
    EXPECT_EQ(view->exposurePixelsCache().count(), 0);
    EXPECT_FALSE(hasContents(*view, Layer::ExposurePixels));
}

// A hidden view decodes and computes nothing for its overlays, however they are asked for, and
// makes them once it is shown again.
TEST_F(ImageView, HiddenViewMakesItsOverlaysOnlyWhenShownAgain)
{
    // At fit the preview holds more pixels than the screen shows: only the overlays decode.
    KTImageMO *onScreen = imageRecord("on-screen.jpg", QSize(1200, 800));
    KTImageMO *behind = imageRecord("behind.jpg", QSize(1200, 800));
    auto shown = makeView(QSize(800, 600));
    auto hidden = makeView(QSize(800, 600));
    showLoaded(*shown, onScreen);
    showLoaded(*hidden, behind);
    hidden->hide();

    for (KTImageView *view : {shown.get(), hidden.get()})
        view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*shown, Layer::Image); }));
    KTNotificationCenter::defaultCenter().post(kReloadFocusMaskNotificationName);
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*shown, Layer::ExposurePixels); }));
    ASSERT_TRUE(waitUntil([&] { return hasContents(*shown, Layer::FocusMask); }));
    clock.advance(1.0);
    drainMainQueue();
    EXPECT_EQ(decoder.calls(), 1);
    EXPECT_FALSE(hasContents(*hidden, Layer::Image));
    EXPECT_EQ(hidden->exposurePixelsCache().count(), 0);
    EXPECT_EQ(hidden->focusMaskPixelsCache().count(), 0);

    hidden->show();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*hidden, Layer::Image); }));
    EXPECT_EQ(decoder.calls(), 2);
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*hidden, Layer::ExposurePixels); }));
    ASSERT_TRUE(waitUntil([&] { return hasContents(*hidden, Layer::FocusMask); }));
    EXPECT_FALSE(hidden->layer(Layer::ExposurePixels).hidden);
    EXPECT_TRUE(hidden->layer(Layer::FocusMask).hidden); // asked for while off: made, not shown
}

// Two viewers of one record, as the single image's and the compare view's: a hidden viewer
// holds no full-size picture, never takes one from a viewer on screen (the hidden one follows the
// record first), and takes its own back once shown, without a decode.
TEST_F(ImageView, HiddenViewHoldsNoFullSizePictureAndTakesItBackWhenShown)
{
    KTImageMO *record = imageRecord("shared.jpg", QSize(1200, 800));
    auto hidden = makeView(QSize(800, 600));
    auto shown = makeView(QSize(800, 600));
    showLoaded(*hidden, record);
    showLoaded(*shown, record);
    hidden->hide();
    for (KTImageView *view : {hidden.get(), shown.get()})
        view->setShowsExposurePixels(true);
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*shown, Layer::Image); }));
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*shown, Layer::ExposurePixels); }));
    drainMainQueue();
    EXPECT_FALSE(hasContents(*hidden, Layer::Image));

    hidden->show();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*hidden, Layer::Image); }));
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*hidden, Layer::ExposurePixels); }));
    shown->hide();
    EXPECT_FALSE(hasContents(*shown, Layer::Image));
    EXPECT_FALSE(hasContents(*shown, Layer::ExposurePixels));
    EXPECT_EQ(decoder.calls(), 1);
}

TEST_F(ImageView, FocusMaskKeyCarriesTheSettings)
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    for (const QString &key : {QStringLiteral("focusMaskRadius1"), QStringLiteral("focusMaskRadius2"),
                               QStringLiteral("focusMaskRegionSize"), QStringLiteral("focusMaskThreshold")})
        defaults.removeObjectForKey(key);
    EXPECT_EQ(KTImageView::focusMaskCacheKeyForImageWithID("42"), QStringLiteral("42_R1_R2_RS_T"));
    defaults.setObject(0.25, QStringLiteral("focusMaskRadius2"));
    EXPECT_EQ(KTImageView::focusMaskCacheKeyForImageWithID("42"), QStringLiteral("42_R1_0.25_RS_T"));
    defaults.removeObjectForKey(QStringLiteral("focusMaskRadius2"));
}

TEST_F(ImageView, ReloadFocusMaskRecomputesEvenWhileTheMaskIsOff)
{
    KTImageMO *record = imageRecord("mask.jpg", QSize(400, 300));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    view->actualSize();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));

    KTNotificationCenter::defaultCenter().post(kReloadFocusMaskNotificationName);
    clock.advance(KTImageView::kOverlayDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::FocusMask); }));
    EXPECT_TRUE(view->layer(Layer::FocusMask).hidden);
    EXPECT_EQ(view->focusMaskPixelsCache().count(), 1);
}

// The caches are keyed by the file number, which another file system may give another file.
TEST(KTOverlayImageCacheTest, EntriesBelongToTheirPathAndNeedAKey)
{
    KTOverlayImageCache cache(2);
    QImage overlay(4, 4, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::red);
    cache.insert("7", "/volume-a/x.jpg", overlay);
    EXPECT_FALSE(cache.image("7", "/volume-a/x.jpg").isNull());
    EXPECT_TRUE(cache.image("7", "/volume-b/y.jpg").isNull());
    cache.insert("", "/volume-a/z.jpg", overlay);
    EXPECT_EQ(cache.count(), 1);
    cache.insert("8", "/a", overlay);
    cache.insert("9", "/b", overlay);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_TRUE(cache.image("7", "/volume-a/x.jpg").isNull()); // the least recent went
}

TEST_F(ImageView, FocusedRegionsWaitForAShownViewAndCancelCleanly)
{
    KTImageMO *record = imageRecord("regions.jpg");
    auto view = makeView();
    view->setImageMO(record);
    view->hide();
    view->setFocusedRegionsVisible(true);
    EXPECT_FALSE(view->hasPendingFocusedRegionsRequest());
    EXPECT_EQ(view->progressQueryCount(), 0u);

    view->show();
    EXPECT_TRUE(view->hasPendingFocusedRegionsRequest());
    EXPECT_EQ(view->progressQueryCount(), 1u);
    EXPECT_TRUE(view->progressIndicator()->isVisibleTo(view.get()));

    view->setFocusedRegionsVisible(false);
    EXPECT_FALSE(view->hasPendingFocusedRegionsRequest());
    EXPECT_EQ(view->progressQueryCount(), 0u);
    EXPECT_FALSE(view->progressIndicator()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->layer(Layer::LowResPreview).hidden);
    view->hideProgress();
    EXPECT_EQ(view->progressQueryCount(), 0u);
}

TEST_F(ImageView, FocusPointLatticeArrivesOverThePhoto)
{
    KTImageMO *record = imageRecord("lattice.jpg");
    auto view = makeView();
    view->setImageMO(record);
    openRegions();
    view->setFocusPointLatticeVisible(true);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::FocusPointLattice); }));
    EXPECT_FALSE(view->layer(Layer::FocusPointLattice).hidden);
    EXPECT_FALSE(view->layer(Layer::LowResPreview).hidden);
    EXPECT_EQ(view->progressQueryCount(), 0u);
    const QSizeF fitted = view->viewerGeometry().imageSize() * view->scaleToFit();
    EXPECT_EQ(view->layer(Layer::FocusPointLattice).contents.size(),
              QSize(int(std::round(fitted.width())), int(std::round(fitted.height()))));
}

// ---- Mends ----

// The manager answers nothing for a file that gives no thumbnail.
TEST_F(ImageView, NoThumbnailChangesNothing)
{
    KTImageMO *broken = brokenRecord("broken.jpg");
    auto view = makeView();
    openThumbnails();
    view->setImageMO(broken);
    clock.advance(KTImageView::kPreviewDelay);
    // Both requests end (and leave the manager) having delivered nothing.
    const auto requests = entities.operations().values();
    ASSERT_EQ(requests.size(), 2);
    ASSERT_TRUE(waitUntil([&] {
        return entities.operations().isEmpty() &&
               std::all_of(requests.begin(), requests.end(),
                           [](const auto &op) { return op->hasDelivered(); });
    }));
    drainMainQueue();
    EXPECT_FALSE(hasContents(*view, Layer::LowResPreview));
    EXPECT_FALSE(hasContents(*view, Layer::Preview));
    EXPECT_EQ(view->imageMO(), broken);
}

TEST_F(ImageView, FailedDecodeHidesTheBadgeAndKeepsThePreview)
{
    KTImageMO *record = imageRecord("fails.jpg", QSize(1200, 800));
    auto view = makeView(QSize(800, 600));
    showLoaded(*view, record);
    decoder.setFails(true);
    view->actualSize();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return decoder.calls() == 1 && !view->isLoadingFullSize(); }));
    drainMainQueue();
    EXPECT_FALSE(view->isLoadingViewVisible());
    EXPECT_TRUE(hasContents(*view, Layer::Preview));
    EXPECT_FALSE(hasContents(*view, Layer::Image));
}

TEST_F(ImageView, EmptyImageAsksForNoFocusedRegions)
{
    KTImageMO *broken = brokenRecord("nobounds.jpg");
    auto view = makeView();
    view->setFocusedRegionsVisible(true);
    view->setFocusPointLatticeVisible(true);
    view->setImageMO(broken);
    EXPECT_TRUE(view->viewerGeometry().imageSize().isEmpty());
    EXPECT_FALSE(view->hasPendingFocusedRegionsRequest());
    EXPECT_FALSE(view->hasPendingFocusPointLatticeRequest());
    EXPECT_EQ(view->progressQueryCount(), 0u);
    view->zoomIn();
    view->actualSize();
    const QRectF frame = view->viewerGeometry().containerFrame();
    EXPECT_TRUE(std::isfinite(frame.x()) && std::isfinite(frame.y()));
}

TEST_F(ImageView, TeardownAndDeletionLetTheRecordGo)
{
    KTImageMO *record = imageRecord("monitored.jpg");
    {
        auto view = makeView();
        view->setImageMO(record);
        EXPECT_TRUE(record->isMonitoringFileSystem());
    }
    EXPECT_FALSE(record->isMonitoringFileSystem());

    auto view = makeView();
    view->setImageMO(record);
    context->deleteObject(record);
    context->processPendingChanges();
    EXPECT_EQ(view->imageMO(), nullptr);
}

// ---- Buttons, veil, missing file and menu ----

TEST_F(ImageView, MarkersFollowTheRecordWithoutThePointer)
{
    KTImageMO *record = imageRecord("markers.jpg");
    record->setPicked(true);
    auto view = makeView();
    view->setImageMO(record);
    EXPECT_TRUE(view->flagButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->rejectButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->flagButton()->state(), 1);

    storage.moveImagesToTrash({record});
    EXPECT_TRUE(view->rejectButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->layer(Layer::TrashStatus).hidden);
    view->adjustFlagButtonVisibility(); // the next pointer movement
    EXPECT_FALSE(view->flagButton()->isVisibleTo(view.get()));

    view->setShowsRejectedStatus(false);
    EXPECT_TRUE(view->layer(Layer::TrashStatus).hidden);
}

TEST_F(ImageView, ButtonsToggleTheRecord)
{
    KTImageMO *record = imageRecord("toggle.jpg");
    auto view = makeView();
    view->setImageMO(record);
    view->flagButton()->click();
    EXPECT_EQ(record->picked(), std::optional<bool>(true));
    EXPECT_EQ(view->flagButton()->state(), 1);
    view->flagButton()->click();
    EXPECT_EQ(record->picked(), std::optional<bool>(false));

    view->rejectButton()->click();
    EXPECT_EQ(record->rejected(), std::optional<bool>(true));
    EXPECT_TRUE(record->resolveDate().isValid());
    view->rejectButton()->click();
    EXPECT_EQ(record->rejected(), std::optional<bool>(false));
}

TEST_F(ImageView, MissingFileHidesButtonsShowsTheMessageAndReloadsWhenBack)
{
    KTImageMO *record = imageRecord("gone.jpg");
    const QByteArray bytes = [&] {
        QFile file(record->path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    record->setPicked(true);
    auto view = makeView();
    showLoaded(*view, record);
    ASSERT_TRUE(view->flagButton()->isVisibleTo(view.get()));

    QFile::remove(record->path());
    record->checkOriginalFileExistence();
    EXPECT_FALSE(view->layer(Layer::Overlay).hidden);
    EXPECT_FALSE(view->flagButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->rejectButton()->isVisibleTo(view.get()));

    ASSERT_TRUE(writeFileBytes(record->path(), bytes));
    record->checkOriginalFileExistence();
    EXPECT_TRUE(view->layer(Layer::Overlay).hidden);
    EXPECT_TRUE(view->flagButton()->isVisibleTo(view.get()));
}

TEST_F(ImageView, MissingFileMessageShrinksToLeaveFiftyPoints)
{
    const QString text = QStringLiteral("Image is deleted or missing");
    for (double width : {1000.0, 400.0, 250.0}) {
        const double size = KTImageView::missingFileFontSize(text, width, 300);
        const auto widthAt = [&](double points) {
            QFont font(QStringLiteral("Helvetica"));
            font.setPixelSize(int(points));
            return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 300), 0, text).width();
        };
        EXPECT_LE(size, KTImageView::kMissingFileFontSize);
        if (size > KTImageView::kMissingFileSmallestFontSize) {
            EXPECT_LE(widthAt(size), width - 50) << width;
        }
        if (size < KTImageView::kMissingFileFontSize) {
            EXPECT_GT(widthAt(size + 1), width - 50) << width;
        }
    }
}

TEST_F(ImageView, HoverButtonsOnlyOverTheImage)
{
    auto view = makeView(QSize(800, 600));
    view->setImageMO(imageRecord("hover.jpg", QSize(200, 100))); // enlarged, centred with margins
    const QRectF image = view->viewerGeometry().toQt(view->viewerGeometry().containerFrame());
    QTest::mouseMove(view.get(), QPoint(5, 5));
    EXPECT_FALSE(view->flagButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->menuForEvent(QPoint(5, 5)), nullptr);
    QTest::mouseMove(view.get(), image.center().toPoint());
    EXPECT_TRUE(view->flagButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->rejectButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->flagButton()->geometry().topLeft(), (image.topLeft() + QPointF(5, 0)).toPoint());

    // The master switch: with the pointer over the image both go and come back.
    view->setShowPickRejectButtons(false);
    EXPECT_FALSE(view->flagButton()->isVisibleTo(view.get()));
    view->setShowPickRejectButtons(true);
    EXPECT_TRUE(view->flagButton()->isVisibleTo(view.get()));
    // Without the hover rule the switch shows both wherever the pointer is.
    QTest::mouseMove(view.get(), QPoint(5, 5));
    view->setShowsPickedAndRejectedButtons(false);
    view->setShowPickRejectButtons(false);
    view->setShowPickRejectButtons(true);
    EXPECT_TRUE(view->rejectButton()->isVisibleTo(view.get()));
}

TEST_F(ImageView, ContextMenuHandsTheTwinFirstAndValidatesItsItems)
{
    auto system = std::make_shared<RecordingShareSystem>();
    auto previous = KTShareSystem::install(system);
    KTUserDefaults::standardUserDefaults().setBool(true, QStringLiteral("kShowRAWandJPEGAsOneFileOption"));
    KTImageMO *record = imageRecord("pair.dng");
    record->setDuplicateImagePath(dir.filePath("pair.jpg"));
    auto view = makeView(QSize(800, 600));
    view->setImageMO(record);
    const QPoint inside =
        view->viewerGeometry().toQt(view->viewerGeometry().containerFrame()).center().toPoint();

    std::unique_ptr<QMenu> menu(view->menuForEvent(inside));
    ASSERT_TRUE(menu);
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    actions[0]->trigger();
    EXPECT_EQ(system->revealed, (QStringList{dir.filePath("pair.jpg"), record->path()}));
    QAction *editor = KTShareManager::itemWithIdentifier(actions[1], "editor.desktop");
    ASSERT_TRUE(editor);
    editor->trigger();
    EXPECT_EQ(system->exported, QStringList{record->path()});
    QAction *rejectFolder = actions[4];
    EXPECT_TRUE(rejectFolder->isEnabled());

    // A missing file disables the first three, not the folder rejection; a rejected image
    // disables that one.
    QFile::remove(record->path());
    record->checkOriginalFileExistence();
    menu.reset(view->menuForEvent(inside));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    EXPECT_TRUE(menu->actions()[4]->isEnabled());
    record->setRejected(true);
    menu.reset(view->menuForEvent(inside));
    EXPECT_FALSE(menu->actions()[4]->isEnabled());

    KTUserDefaults::standardUserDefaults().removeObjectForKey(
        QStringLiteral("kShowRAWandJPEGAsOneFileOption"));
    KTShareSystem::install(previous);
}

TEST_F(ImageView, RejectingTheFolderAsksTheCatalogue)
{
    KTImageMO *first = imageRecord("folder1.jpg");
    KTImageMO *second = imageRecord("folder2.jpg");
    auto alerts = KTScriptedAlertPresenter::install();
    alerts->answer(KTAlert::kDefaultReturn);
    auto view = makeView();
    view->setImageMO(first);
    view->deleteSimilarImagesAtSamePath();
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(first->rejected().value_or(false));
    EXPECT_TRUE(second->rejected().value_or(false));
}

TEST_F(ImageView, SelectionMarkFollowsSelectable)
{
    auto view = makeView();
    EXPECT_FALSE(view->selectionView()->isVisibleTo(view.get()));
    view->setSelectable(true);
    EXPECT_TRUE(view->selectionView()->isVisibleTo(view.get()));
    view->setSelected(true);
    EXPECT_TRUE(view->isSelected());
    EXPECT_EQ(view->selectionView()->geometry(), view->rect());
}

// ---- Colours ----

namespace {

/// Patches of saturated, light, dark and grey colours, where working spaces differ most, in
/// `format` (16-bit colour samples spread over 16 bits).
QImage colourPatches(QImage::Format format = QImage::Format_RGB32)
{
    const QColor colours[] = {{230, 20, 20},   {20, 200, 20},   {20, 20, 230},   {250, 210, 0},
                              {0, 200, 220},   {220, 0, 200},   {255, 128, 64},  {90, 160, 70},
                              {120, 60, 170},  {240, 240, 240}, {128, 128, 128}, {12, 12, 12},
                              {3, 1, 2},       {60, 20, 10},    {10, 40, 60},    {255, 255, 255},
                              {200, 170, 150}, {70, 120, 200},  {180, 40, 60},   {30, 90, 30}};
    constexpr int kSide = 24;
    QImage picture(5 * kSide, 4 * kSide, format);
    QPainter painter(&picture);
    for (int i = 0; i < 20; ++i)
        painter.fillRect((i % 5) * kSide, (i / 5) * kSide, kSide, kSide, colours[i]);
    return picture;
}

/// littleCMS's own tool converting `picture`, a file's values in `space`, into the colours of the
/// profile `display` (sRGB when empty), in 8 bits: the reference a shown picture is held to. Null
/// when the tool fails.
QImage tificcReference(const QImage &picture, const QColorSpace &space, const QByteArray &display,
                       const QString &folder)
{
    const QString in = folder + QStringLiteral("/reference-in.tif");
    const QString out = folder + QStringLiteral("/reference-out.tif");
    QImage values =
        picture.format() == QImage::Format_RGBX64 ? picture : picture.convertToFormat(QImage::Format_RGB888);
    values.setColorSpace(QColorSpace());
    QFile::remove(out);
    if (!values.save(in, "TIFF") ||
        !writeFileBytes(folder + QStringLiteral("/reference-in.icc"), space.iccProfile()))
        return {};
    // Not precalculated: littleCMS's tables of precalculated transforms stray by several levels
    // where colours are clipped to the target's gamut.
    QStringList arguments{QStringLiteral("-i%1/reference-in.icc").arg(folder), QStringLiteral("-w8"),
                          QStringLiteral("-c0")};
    if (!display.isEmpty()) {
        writeFileBytes(folder + QStringLiteral("/reference-out.icc"), display);
        arguments << QStringLiteral("-o%1/reference-out.icc").arg(folder);
    }
    QProcess tool;
    tool.start(QStandardPaths::findExecutable(QStringLiteral("tificc")), arguments << in << out);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

/// Sets the display's profile for the length of a scope, sRGB again after it.
struct DisplayProfileScope
{
    explicit DisplayProfileScope(const QByteArray &icc) { KTDisplayColours::setDisplayProfile(icc); }
    ~DisplayProfileScope() { KTDisplayColours::setDisplayProfile({}); }
};

/// A palette PNG with the gAMA and cHRM chunks ImageMagick writes (gamma 1/2.2, sRGB's primaries).
QByteArray palettePngWithGamma()
{
    QImage picture = colourPatches().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QByteArray png = makePng(picture);
    const auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray chromaticities;
    for (quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        chromaticities += be32(v);
    // After IHDR (8 bytes of signature, 25 of IHDR), before the palette and the image data.
    png.insert(33, makePngChunk("gAMA", be32(45455)) + makePngChunk("cHRM", chromaticities));
    return png;
}

} // namespace

// Every picture a viewer shows of a photo, its thumbnail, its preview and its pixels at actual
// size, is in the display's colours: a photo in another working space is converted as littleCMS's
// own tool converts it (within 2 levels), from its embedded profile or from its EXIF; an sRGB or
// untagged one, a palette or a transparent one, is shown bit for bit as decoded; a display with a
// profile of its own gets even sRGB converted into it. The preview read back from its file keeps
// its colours: a palette's or an alpha picture's exactly, others within the JPEG's losses (a mean
// of 3 levels on these patches' edges).
TEST_F(ImageView, ColoursAsShotInTheThumbnailPreviewAndActualSize)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tificc")).isEmpty())
        GTEST_SKIP() << "tificc (Debian package liblcms2-utils, which scripts/deps.sh installs) is missing";
    const auto tagged = [](QImage picture, QColorSpace::NamedColorSpace space) {
        picture.setColorSpace(space);
        return picture;
    };
    const auto saved = [](const QImage &picture, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(100);
        writer.write(picture);
        return bytes;
    };
    QImage transparent = colourPatches(QImage::Format_ARGB32);
    for (int y = 0; y < transparent.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(transparent.scanLine(y));
        for (int x = 0; x < transparent.width(); ++x)
            line[x] = (line[x] & 0x00ffffff) | (QRgb(x * 255 / (transparent.width() - 1)) << 24);
    }
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QColorSpace sRgb(QColorSpace::SRgb);
    const struct
    {
        const char *name;
        QByteArray bytes;
        /// The file's colours, converted for the display; invalid: shown as decoded.
        QColorSpace managedFrom;
        QByteArray display;
    } cases[] = {
        {"adobe-profile.jpg",
         makeJpegWithExif(tagged(colourPatches(), QColorSpace::AdobeRgb), 1, 95),
         QColorSpace(QColorSpace::AdobeRgb),
         {}},
        {"adobe-exif.jpg",
         makeJpegTaggedAdobeRgbInExif(colourPatches(), 95),
         QColorSpace(QColorSpace::AdobeRgb),
         {}},
        {"prophoto16.tif",
         saved(tagged(colourPatches(QImage::Format_RGBX64), QColorSpace::ProPhotoRgb), "tiff"),
         QColorSpace(QColorSpace::ProPhotoRgb),
         {}},
        {"p3.png",
         saved(tagged(colourPatches(), QColorSpace::DisplayP3), "png"),
         QColorSpace(QColorSpace::DisplayP3),
         {}},
        {"adobe.webp",
         saved(tagged(colourPatches(), QColorSpace::AdobeRgb), "webp"),
         QColorSpace(QColorSpace::AdobeRgb),
         {}},
        {"srgb-profile.jpg", makeJpegWithExif(tagged(colourPatches(), QColorSpace::SRgb), 1, 95), {}, {}},
        {"untagged.jpg", makeJpegWithExif(colourPatches(), 1, 95), {}, {}},
        {"palette.png", palettePngWithGamma(), {}, {}},
        {"alpha.png", makePng(transparent), {}, {}},
        {"srgb-on-p3-display.jpg", makeJpegWithExif(colourPatches(), 1, 95), sRgb, displayP3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayProfileScope display(c.display);
        entities.entitiesCache().removeAllObjects();
        KTImageMO *record = recordForFile(QString::fromLatin1(c.name), c.bytes);
        const QString path = record->path();
        // The application's own decode, not the fixture's.
        KTImageViewServices ownDecode = services();
        ownDecode.decoder = {};
        auto view = std::make_unique<KTImageView>(ownDecode);
        view->resize(400, 300);
        view->show();
        showLoaded(*view, record);
        ASSERT_TRUE(hasContents(*view, Layer::LowResPreview));
        view->actualSize();
        clock.advance(KTImageView::kReloadImageDelay);
        ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));

        // The file's own values, whole (the preview is the whole picture) and as the small thumbnail.
        const QImage whole = KTImageUtils::imageFromRawQuick(path);
        const QImage small = KTImageUtils::thumbnailFromImageAtPath(path, kMinThumbnailSize);
        ASSERT_FALSE(whole.isNull());
        const bool managed = c.managedFrom.isValid();
        const QString folder = dir.path();
        const QImage expectedWhole =
            managed ? tificcReference(whole, c.managedFrom, c.display, folder) : whole;
        const QImage expectedSmall =
            managed ? tificcReference(small, c.managedFrom, c.display, folder) : small;
        ASSERT_FALSE(expectedWhole.isNull());
        ASSERT_FALSE(expectedSmall.isNull());
        const int tolerance = managed ? 2 : 0;
        const QImage::Format compared = QImage::Format_ARGB32_Premultiplied;
        const QImage preview = view->previewImage();
        const QImage thumbnail = view->layer(Layer::LowResPreview).contents;
        ASSERT_EQ(view->image().size(), whole.size());
        ASSERT_EQ(preview.size(), whole.size());
        ASSERT_EQ(thumbnail.size(), small.size());
        EXPECT_LE(largestChannelDifference(view->image(), expectedWhole, compared), tolerance)
            << "actual size";
        EXPECT_LE(largestChannelDifference(preview, expectedWhole, compared), tolerance) << "preview";
        EXPECT_LE(largestChannelDifference(thumbnail, expectedSmall, compared), tolerance) << "thumbnail";

        // The preview read back from its file.
        const QString stored = KTEntitiesManager::pathForEntityOfClass(
            KTEntityClass::of<KTThumbnailEntity>(), record->uuid(),
            {{kThumbnailSizeKey, double(std::max(view->width(), view->height()))}});
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(stored); }));
        const auto reread = KTThumbnailEntity::initWithContentsOfFile(stored);
        ASSERT_TRUE(reread);
        const QImage fromFile = reread->image().convertToFormat(compared);
        const QImage expected = expectedWhole.convertToFormat(compared);
        ASSERT_EQ(fromFile.size(), expected.size());
        if (c.bytes.startsWith("\x89PNG") && !managed) {
            EXPECT_EQ(largestChannelDifference(fromFile, expected, compared), 0) << "preview from its file";
        } else {
            double total = 0;
            for (int y = 0; y < fromFile.height(); ++y)
                for (int x = 0; x < fromFile.width(); ++x)
                    for (int shift : {0, 8, 16})
                        total += std::abs(int((fromFile.pixel(x, y) >> shift) & 0xff) -
                                          int((expected.pixel(x, y) >> shift) & 0xff));
            EXPECT_LE(total / (3.0 * fromFile.width() * fromFile.height()), 3.0) << "preview from its file";
        }
    }
}

namespace {

/// littleCMS's own tool converting the TIFF `tiff`, a file's values, from the profile `icc` (the
/// TIFF's own when empty) into the colours of the profile `display` (sRGB when empty), not
/// precalculated, in 8 bits. Null when the tool fails.
QImage tificcOf(const QByteArray &tiff, const QByteArray &icc, const QByteArray &display,
                const QString &folder)
{
    const QString in = folder + QStringLiteral("/second-in.tif");
    const QString out = folder + QStringLiteral("/second-out.tif");
    QFile::remove(out);
    if (!writeFileBytes(in, tiff))
        return {};
    QStringList arguments{QStringLiteral("-w8"), QStringLiteral("-c0")};
    if (!icc.isEmpty()) {
        writeFileBytes(folder + QStringLiteral("/second-in.icc"), icc);
        arguments << QStringLiteral("-n") << QStringLiteral("-i%1/second-in.icc").arg(folder);
    }
    if (!display.isEmpty()) {
        writeFileBytes(folder + QStringLiteral("/second-out.icc"), display);
        arguments << QStringLiteral("-o%1/second-out.icc").arg(folder);
    }
    QProcess tool;
    tool.start(QStandardPaths::findExecutable(QStringLiteral("tificc")), arguments << in << out);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

/// A 16-bit picture of saturated colours sweeping past sRGB's gamut, of values no 8-bit picture
/// holds, and grey and dark patches.
QImage sixteenBitChart(QSize size)
{
    QImage picture(size, QImage::Format_RGBX64);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / (size.width() - 1), v = double(y) / (size.height() - 1);
            const auto sample = [](double value) {
                return quint16(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
            };
            if (y < size.height() * 3 / 4) {
                // Red to green to blue across, from saturated at the top to a third of the way to grey.
                const double hue = u * 3;
                const double near = 0.02 + 0.3 * v;
                const double channels[3] = {std::max(near, 1 - std::abs(hue - 0.5) * 0.9),
                                            std::max(near, 1 - std::abs(hue - 1.5) * 0.9),
                                            std::max(near, 1 - std::abs(hue - 2.5) * 0.9)};
                line[x] = QRgba64::fromRgba64(sample(channels[0] * 0.93 + 0.0123),
                                              sample(channels[1] * 0.71 + 0.0031),
                                              sample(channels[2] * 0.87 + 0.0007), 65535);
            } else {
                const quint16 grey = sample(u * u * 0.97 + 0.0011);
                line[x] = QRgba64::fromRgba64(grey, sample(u * u * 0.96), grey, 65535);
            }
        }
    }
    return picture;
}

/// An 8-bit grey ramp above grey patches.
QImage greyChart(QSize size)
{
    QImage picture(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = y < size.height() / 2 ? uchar(x * 255 / (size.width() - 1))
                                            : uchar(((x / 24) * 37 + (y / 24) * 11) % 256);
    }
    return picture;
}

} // namespace

// Colours as shot, second round: every picture a viewer shows of these files, at actual size,
// fitted (its preview) and its thumbnail, is within a level of littleCMS's own tool's conversion
// of the same file, on an sRGB display and on a wide-gamut one (Display P3): a 16-bit TIFF with a
// ProPhoto RGB profile (values no 8-bit picture holds: converted from its 16 bits), grey JPEGs with
// a gamma and a linear grey profile, a CMYK JPEG with a CMYK profile (at actual size straight into
// the display's colours; fitted and in its thumbnail through sRGB), and a JPEG whose profile is
// truncated, shown as its EXIF's Adobe RGB says: its metadata (pixel size, date) is read and its
// profile's loss told once in the log.
TEST_F(ImageView, ColoursSecondRound)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tificc")).isEmpty())
        GTEST_SKIP() << "tificc (Debian package liblcms2-utils, which scripts/deps.sh installs) is missing";
    const QSize size(240, 160);
    const QByteArray proPhoto = QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray sRgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray gamma = makeGreyProfile(2.2);
    const QByteArray linear = makeGreyProfile(1.0);
    const QByteArray cmykProfile = makeCmykProfile();
    const QByteArray truncated = sRgb.left(sRgb.size() - 100);
    const auto chartInks = [size](int x, int y, uchar ink[4]) { cmykChartInks(x, y, size, ink); };
    const QByteArray cmykJpeg = makeCmykJpeg(size, chartInks, cmykProfile);
    const QByteArray cmykInks = cmykJpegInks(cmykJpeg);
    ASSERT_FALSE(cmykInks.isEmpty());
    enum class Kind
    {
        Rgb16,
        Rgb8,
        Grey,
        Cmyk,
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        Kind kind;
        /// The profile the file's values are converted from (the CMYK one for a CMYK JPEG).
        QByteArray icc;
    } files[] = {
        {"prophoto16.tif", makeSixteenBitTiff(sixteenBitChart(size), proPhoto), Kind::Rgb16, proPhoto},
        {"grey-gamma.jpg", makeGreyJpegWithProfile(greyChart(size), gamma), Kind::Grey, gamma},
        {"grey-linear.jpg", makeGreyJpegWithProfile(greyChart(size), linear), Kind::Grey, linear},
        {"cmyk.jpg", cmykJpeg, Kind::Cmyk, cmykProfile},
        {"truncated-profile.jpg",
         withJpegIccProfile(
             makeDatedJpegTaggedAdobeRgbInExif(makePhotoLikeImage(size), "2024:05:01 10:20:30", 95),
             truncated),
         Kind::Rgb8, adobe},
    };
    const QByteArray displays[] = {QByteArray(), QColorSpace(QColorSpace::DisplayP3).iccProfile()};
    const QString folder = dir.path();
    // The file's values (or the picture made of them) as littleCMS's tool reads them.
    const auto valuesTiff = [&](const QImage &values, Kind kind) {
        KTTiffLayout layout;
        layout.kind = kind == Kind::Grey ? KTTiffLayout::Kind::MinIsBlack : KTTiffLayout::Kind::Rgb;
        return kind == Kind::Rgb16 ? makeSixteenBitTiff(values, {}) : makeTiffLayout(values, layout);
    };
    KTLogCapture log;
    for (const auto &file : files) {
        for (const QByteArray &display : displays) {
            SCOPED_TRACE(std::string(file.name) + (display.isEmpty() ? " on sRGB" : " on Display P3"));
            const DisplayProfileScope displayScope(display);
            // A record of its own on each display, whose pictures no cache holds.
            KTImageMO *record =
                recordForFile((display.isEmpty() ? QStringLiteral("srgb-") : QStringLiteral("p3-")) +
                                  QLatin1String(file.name),
                              file.bytes);
            const QString path = record->path();
            entities.entitiesCache().removeAllObjects();
            KTImageViewServices ownDecode = services();
            ownDecode.decoder = {};
            auto view = std::make_unique<KTImageView>(ownDecode);
            view->resize(400, 300);
            view->show();
            showLoaded(*view, record);
            ASSERT_TRUE(hasContents(*view, Layer::LowResPreview));
            // Fitted by the photo's own size, which its metadata gives.
            EXPECT_EQ(view->viewerGeometry().imageSize(), QSizeF(size));
            view->actualSize();
            clock.advance(KTImageView::kReloadImageDelay);
            ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));

            // The references: the file's own values; a CMYK JPEG's inks, its thumbnail (in sRGB) as sRGB.
            const QImage small = KTImageUtils::thumbnailFromImageAtPath(path, kMinThumbnailSize);
            ASSERT_FALSE(small.isNull());
            QImage expectedWhole, expectedSmall;
            switch (file.kind) {
            case Kind::Rgb16:
                expectedWhole = tificcOf(file.bytes, {}, display, folder);
                expectedSmall = tificcOf(valuesTiff(small, file.kind), file.icc, display, folder);
                break;
            case Kind::Rgb8:
            case Kind::Grey:
                expectedWhole = tificcOf(valuesTiff(KTImageUtils::imageFromRawQuick(path), file.kind),
                                         file.icc, display, folder);
                expectedSmall = tificcOf(valuesTiff(small, file.kind), file.icc, display, folder);
                break;
            case Kind::Cmyk:
                expectedWhole = tificcOf(
                    makeCmykTiff(size,
                                 [&](int x, int y, uchar ink[4]) {
                                     std::memcpy(ink, cmykInks.constData() + (y * size.width() + x) * 4, 4);
                                 },
                                 {}),
                    file.icc, display, folder);
                expectedSmall = tificcOf(valuesTiff(small, Kind::Rgb8), sRgb, display, folder);
                break;
            }
            ASSERT_FALSE(expectedWhole.isNull());
            ASSERT_FALSE(expectedSmall.isNull());
            const QImage::Format compared = QImage::Format_RGB32;
            ASSERT_EQ(view->image().size(), size);
            ASSERT_EQ(view->previewImage().size(), size);
            EXPECT_LE(largestChannelDifference(view->image(), expectedWhole, compared), 1) << "actual size";
            EXPECT_LE(largestChannelDifference(view->previewImage(), expectedWhole, compared), 1) << "fitted";
            EXPECT_LE(
                largestChannelDifference(view->layer(Layer::LowResPreview).contents, expectedSmall, compared),
                1)
                << "thumbnail";
            EXPECT_LE(largestChannelDifference(KTImageUtils::imageFromPath(path, KTColours::Display),
                                               expectedWhole, compared),
                      1)
                << "decoded for display";

            // The preview read back from its file keeps its colours, within the JPEG's losses (a mean of
            // 3 levels on these edges): a grey one its profile, which Qt's writer leaves out.
            const QString stored = KTEntitiesManager::pathForEntityOfClass(
                KTEntityClass::of<KTThumbnailEntity>(), record->uuid(),
                {{kThumbnailSizeKey, double(std::max(view->width(), view->height()))}});
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(stored); }));
            const auto reread = KTThumbnailEntity::initWithContentsOfFile(stored);
            ASSERT_TRUE(reread);
            const QImage fromFile = reread->image().convertToFormat(compared);
            const QImage expected = expectedWhole.convertToFormat(compared);
            ASSERT_EQ(fromFile.size(), expected.size());
            double total = 0;
            for (int y = 0; y < fromFile.height(); ++y)
                for (int x = 0; x < fromFile.width(); ++x)
                    for (int shift : {0, 8, 16})
                        total += std::abs(int((fromFile.pixel(x, y) >> shift) & 0xff) -
                                          int((expected.pixel(x, y) >> shift) & 0xff));
            EXPECT_LE(total / (3.0 * fromFile.width() * fromFile.height()), 3.0) << "preview from its file";
        }
    }

    // The truncated profile costs the photo its colour management only, told once.
    const QVariantMap metadata =
        KTImageUtils::metadataDictionaryFromPath(dir.filePath(QStringLiteral("srgb-truncated-profile.jpg")));
    EXPECT_EQ(KTImageUtils::imageSizeFromMetadata(metadata), QSizeF(size));
    EXPECT_EQ(metadata.value(kImagePropertyExifDictionary)
                  .toMap()
                  .value(kImagePropertyExifDateTimeOriginal)
                  .toString(),
              QStringLiteral("2024:05:01 10:20:30"));
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("cannot be read (a truncated profile) and is ignored")).size(), 1);
}

// A photo whose left half is transparent over magenta and whose right half is opaque green, drawn
// over the view's background (a blue of its palette): at fit (its preview) and at actual size (its
// pixels), the background shows through the transparent half, the magenta hidden under it never,
// and the green stays.
TEST_F(ImageView, ColoursAsShotShowTheViewsBackgroundThroughTransparency)
{
    QImage photo(160, 120, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = x < photo.width() / 2 ? qRgba(255, 0, 255, 0) : qRgba(0, 200, 0, 255);
    }
    KTImageMO *record = recordForFile("transparent.png", makePng(photo));
    KTImageViewServices ownDecode = services();
    ownDecode.decoder = {};
    auto view = std::make_unique<KTImageView>(ownDecode);
    const QColor background(30, 60, 160);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, background);
    view->setPalette(palette);
    view->resize(400, 300);
    view->show();
    const auto count = [&](const std::function<bool(QColor)> &matches) {
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int found = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                found += matches(shown.pixelColor(x, y)) ? 1 : 0;
        return found;
    };
    const auto magenta = [](QColor c) { return c.red() > 100 && c.blue() > 100 && c.green() < 60; };
    const auto green = [](QColor c) { return c.green() > 150 && c.red() < 40 && c.blue() < 40; };
    const auto isBackground = [&](QColor c) { return c == background; };
    // Fitted, the photo fills the view: its transparent half shows the background.
    showLoaded(*view, record);
    EXPECT_EQ(count(magenta), 0) << "at fit";
    EXPECT_GT(count(green), 0) << "at fit";
    EXPECT_GT(count(isBackground), 400 * 300 / 3) << "at fit";
    view->actualSize();
    clock.advance(KTImageView::kReloadImageDelay);
    ASSERT_TRUE(waitUntil([&] { return hasContents(*view, Layer::Image); }));
    EXPECT_EQ(count(magenta), 0) << "at actual size";
    EXPECT_GT(count(green), 0) << "at actual size";
    EXPECT_GT(count(isBackground), 400 * 300 - 160 * 120) << "at actual size";
}

// ---- Preparation ----

TEST(KTImageViewImagePreparatorTest, OnlyTheLatestWaitingRequestIsServed)
{
    KTImageViewImagePreparator preparator;
    QImage raw(64, 48, QImage::Format_RGB888);
    raw.fill(Qt::blue);
    preparator.setImage(raw);
    QStringList served;
    preparator.prapareImage([&](const QImage &image) {
        served << "first";
        EXPECT_TRUE(KTImageViewImagePreparator::isPrepared(image));
    });
    ASSERT_TRUE(preparator.isProcessing());
    preparator.prapareImage([&](const QImage &) { served << "second"; });
    preparator.prapareImage([&](const QImage &) { served << "third"; });
    ASSERT_TRUE(waitUntil([&] { return !preparator.isProcessing() && served.size() == 2; }));
    EXPECT_EQ(served, (QStringList{"first", "third"}));

    // A prepared image is handed on at once; no image, no call.
    const QImage prepared = KTImageViewImagePreparator::preparedImage(raw);
    preparator.setImage(prepared);
    bool atOnce = false;
    preparator.prapareImage([&](const QImage &image) { atOnce = image.cacheKey() == prepared.cacheKey(); });
    EXPECT_TRUE(atOnce);
    preparator.setImage({});
    preparator.prapareImage([&](const QImage &) { FAIL(); });
}
