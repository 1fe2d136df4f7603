// The image viewer: fitted and at 100 %, with the exposure overlay, with the camera's focus
// points, with the hover pick and reject buttons, rejected, and with its file missing.

#include "KTScreenRegistry.h"

#include "KTCatalogModel.h"
#include "KTColor.h"
#include "KTImageFixtures.h"
#include "KTImageMO.h"
#include "KTExifTableView.h"
#include "KTExifViewController.h"
#include "KTImageExifView.h"
#include "KTImageCompareView.h"
#include "KTImageInfoView.h"
#include "KTImageView.h"
#include "KTSingeImageInfoBar.h"
#include "KTObjectContext.h"
#include "KTSimpleBackgroundView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <random>

namespace {

/// A landscape at `size`: a sky with a blown-out sun (clipped highlights), hills, a lake, trees
/// and a black rock in the foreground (crushed shadows), with grain so it reads as a photo.
/// `shot` moves the sun a little, as the next frame of a burst would.
QImage landscape(QSize size, int shot = 0)
{
    // The painter draws straight into the image's pixels. The sky band and the first ridge
    // together cover the whole frame, because that ridge's outline never falls below about 0.51 h.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.55);
    sky.setColorAt(0, QColor(38, 76, 150));
    sky.setColorAt(1, QColor(214, 226, 238));
    p.fillRect(QRectF(0, 0, w, h * 0.55), sky);
    // The glow is centred at (0.72 w, 0.24 h) for shot 0 and at (0.67 w, 0.27 h) for shot 1. Its
    // colour stops at 0 and 0.25 are both pure white, so the inner quarter of its 0.2 h radius is
    // flat white. It is painted only over the sky band.
    QRadialGradient glow(QPointF(w * (0.72 - 0.05 * shot), h * (0.24 + 0.03 * shot)), h * 0.2);
    glow.setColorAt(0, QColor(255, 255, 255));
    glow.setColorAt(0.25, QColor(255, 255, 255));
    glow.setColorAt(1, QColor(255, 240, 210, 0));
    p.fillRect(QRectF(0, 0, w, h * 0.55), glow);

    // Each ridge has its own fixed seed, so its outline is the same on every call and for every
    // shot. The factor applied to the amplitude ranges from -0.05 to 1.25. For the first ridge
    // (base 0.5 h, amplitude 0.16 h), y therefore stays between 0.3 h and 0.508 h. `waves` is the
    // number of sine periods across the width.
    const auto ridge = [&](double base, double amplitude, double waves, QColor colour, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(-0.25, 0.25);
        QPainterPath path(QPointF(0, h));
        // 61 points, from x = 0 to x = w inclusive, so the outline reaches the right edge before
        // the path closes down to (w, h).
        for (int i = 0; i <= 60; ++i) {
            const double x = w * i / 60.0;
            const double y =
                base - amplitude * (0.6 + 0.4 * std::sin(waves * i / 60.0 * 6.283) + jitter(random));
            path.lineTo(x, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    // The far grey hills are drawn first, then the nearer green ones, which overlap them.
    ridge(h * 0.5, h * 0.16, 1.3, QColor(112, 128, 156), 3);
    ridge(h * 0.56, h * 0.1, 2.1, QColor(60, 88, 74), 5);
    // The lake spans 0.6 h to 0.78 h. The meadow starts at 0.76 h, so it covers the lake's bottom
    // 0.02 h.
    QLinearGradient lake(0, h * 0.6, 0, h * 0.78);
    lake.setColorAt(0, QColor(150, 176, 196));
    lake.setColorAt(1, QColor(58, 84, 104));
    p.fillRect(QRectF(0, h * 0.6, w, h * 0.18), lake);
    QLinearGradient meadow(0, h * 0.76, 0, h);
    meadow.setColorAt(0, QColor(88, 120, 52));
    meadow.setColorAt(1, QColor(34, 52, 24));
    p.fillRect(QRectF(0, h * 0.76, w, h * 0.24), meadow);

    // The seed is fixed, so the trees and grass come out identical for every shot; only the sun
    // moves. All draws come from this one generator in order, so adding or removing a draw shifts
    // every shape after it.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    // 42 triangles on the left half (x from 0.05 w to 0.55 w), with bases between 0.6 h and 0.62
    // h. Each is 0.06 h to 0.13 h tall and 0.44 times its height wide.
    for (int i = 0; i < 42; ++i) {
        const double x = w * (0.05 + 0.5 * unit(random));
        const double base = h * (0.6 + 0.02 * unit(random));
        const double height = h * (0.06 + 0.07 * unit(random));
        QPainterPath tree;
        tree.moveTo(x, base - height);
        tree.lineTo(x - height * 0.22, base);
        tree.lineTo(x + height * 0.22, base);
        tree.closeSubpath();
        p.fillPath(tree, QColor(22 + int(20 * unit(random)), 48, 30));
    }
    // The curve runs from the bottom-left corner to (0.32 w, h). Filling closes it along the
    // bottom edge.
    QPainterPath rock;
    rock.moveTo(0, h);
    rock.cubicTo(w * 0.05, h * 0.8, w * 0.2, h * 0.78, w * 0.32, h);
    p.fillPath(rock, Qt::black);
    // The blade width is w / 1500, but at least 1: 2 pixels at 3000 wide. Alpha 90 lets blades
    // blend with the meadow and each other.
    p.setPen(QPen(QColor(120, 150, 70, 90), std::max(1.0, w / 1500)));
    // 4000 strokes in the bottom 22 % of the frame. Each rises up to 0.012 h and leans at most
    // 0.001 w to either side.
    for (int i = 0; i < 4000; ++i) {
        const double x = w * unit(random);
        const double y = h * (0.78 + 0.22 * unit(random));
        p.drawLine(QPointF(x, y),
                   QPointF(x + w * 0.002 * (unit(random) - 0.5), y - h * 0.012 * unit(random)));
    }
    // Painting is ended before the image is returned by value.
    p.end();
    return image;
}

/// A 9 x 5 grid of autofocus points on a 6000 x 4000 AF image; the three over the trees on the
/// left are selected and in focus.
std::vector<KTCanonAFPoint> afGrid()
{
    // 5 rows by 9 columns gives 45 points. Offsets are signed steps of 420 across and 380 down,
    // and every point is 150 by 150. Only row 0, columns -3 to -1, sets both flags.
    std::vector<KTCanonAFPoint> points;
    for (int row = -2; row <= 2; ++row) {
        for (int column = -4; column <= 4; ++column) {
            const bool chosen = row == 0 && column >= -3 && column <= -1;
            points.push_back({column * 420, row * 380, 150, 150, chosen, chosen});
        }
    }
    return points;
}

/// The photos of the viewer's screens, written once into a folder of their own, and their
/// records in a context apart from the session's.
class ViewerPhotos
{
public:
    // A function-local static: the files are written on the first call and reused by every later
    // screen. The folder lasts until the program's statics are destroyed.
    static ViewerPhotos &shared()
    {
        static ViewerPhotos photos;
        return photos;
    }

    /// A new record of the landscape (shot 1: the burst's next shot; 2 and 3: two shots whose long
    /// names differ only in their counter), picked or rejected as asked.
    KTImageMO *record(bool picked = false, bool rejected = false, int shot = 0)
    {
        // Each call inserts a new record, so every screen gets its own record, even when the file
        // is shared. Shot 0 selects DSC_4021, shot 1 the burst frame, and shots 2 and 3 the two
        // walk photos. Any other shot throws from `at()`.
        auto *image = m_context->insert<KTImageMO>(kImageEntityName);
        image->setPath(shot == 0 ? m_path : shot == 1 ? m_nextPath : m_walkPaths.at(shot - 2));
        image->setName(QFileInfo(image->path()).completeBaseName());
        // The ID is 4021 plus the shot, so shot 2 gets 4023.
        image->setImageID(4021 + quint64(shot));
        // The size is read from the file already on disk.
        image->setSize(quint64(QFileInfo(image->path()).size()));
        image->setPicked(picked);
        image->setRejected(rejected);
        // Pending changes are processed before the record is handed to a view.
        m_context->processPendingChanges();
        return image;
    }
    // The path points into the photo folder, but nothing is ever written under that name, so the
    // file is absent. No name, ID or size is set.
    KTImageMO *missingRecord()
    {
        auto *image = m_context->insert<KTImageMO>(kImageEntityName);
        image->setPath(m_folder.filePath(QStringLiteral("DSC_4099.JPG")));
        m_context->processPendingChanges();
        return image;
    }

private:
    // The constructor writes four 3000 x 2000 JPEGs. Only the first carries the autofocus block,
    // built from the grid for a 6000 x 4000 AF image.
    ViewerPhotos() : m_context(KTObjectContext::makeMainContext(KTCatalogModel::sharedModel()))
    {
        m_path = m_folder.filePath(QStringLiteral("DSC_4021.JPG"));
        const QSize size(3000, 2000);
        KTExifFields exif = cameraExifFields(size);
        exif.push_back({"Exif.Canon.AFInfo", canonAFInfo(afGrid(), 6000, 4000)});
        writePictureWithExif(m_path, landscape(size), exif);
        m_nextPath = m_folder.filePath(QStringLiteral("DSC_4022_burst_frame_from_the_ridge.JPG"));
        writePictureWithExif(m_nextPath, landscape(size, 1), cameraExifFields(size));
        // The sun's shot is the list size after the append. The first walk photo is therefore
        // drawn as shot 1, like the burst frame, and the second as shot 2.
        for (const QString &name : {QStringLiteral("big1_from_the_long_walk_by_the_river_0001.JPG"),
                                    QStringLiteral("big1_from_the_long_walk_by_the_river_0002.JPG")}) {
            m_walkPaths.append(m_folder.filePath(name));
            writePictureWithExif(m_walkPaths.last(), landscape(size, int(m_walkPaths.size())),
                                 cameraExifFields(size));
        }
    }

    // `m_folder` is declared first, so it exists before the constructor body writes into it. It is
    // also destroyed last, after the context.
    QTemporaryDir m_folder;
    std::shared_ptr<KTObjectContext> m_context;
    QString m_path;
    QString m_nextPath;
    QStringList m_walkPaths;
};

/// The viewer on the review modes' dark background.
struct ViewerStage
{
    // `background` owns the widget tree. The layout and the view are parented to it and die with
    // it; `view` only points into that tree.
    ViewerStage() : background(new KTSimpleBackgroundView)
    {
        background->setBackgroundColor(KTPalette::kPanel);
        background->resize(960, 640);
        auto *layout = new QVBoxLayout(background.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new KTImageView(background.get());
        layout->addWidget(view);
    }

    /// Waits until the stages the screen needs have arrived (the pool and the timers are real).
    void waitFor(const std::function<bool()> &ready)
    {
        (void)QTest::qWaitFor(ready, 20000);
        QApplication::processEvents();
    }
    // A layer's contents stay null until that stage's image has been produced.
    bool previewShown() const { return !view->layer(KTImageView::Layer::Preview).contents.isNull(); }
    bool fullSizeShown() const { return !view->layer(KTImageView::Layer::Image).contents.isNull(); }

    std::unique_ptr<KTSimpleBackgroundView> background;
    KTImageView *view = nullptr;
};

} // namespace

KT_SCREEN(viewer_fit)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        // The record is passed with picked = true.
        stage.view->setImageMO(ViewerPhotos::shared().record(true));
        stage.waitFor([&] { return stage.previewShown(); });
    });
}

KT_SCREEN(viewer_actual_size)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        stage.view->setImageMO(ViewerPhotos::shared().record());
        stage.waitFor([&] { return stage.previewShown(); });
        // Zooming to 100 % after the preview is shown requests the full-size image. The capture
        // then waits for it and for the loading indicator to go.
        stage.view->actualSize();
        stage.waitFor([&] { return stage.fullSizeShown() && !stage.view->isLoadingViewVisible(); });
    });
}

KT_SCREEN(viewer_exposure_overlay)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        stage.view->setImageMO(ViewerPhotos::shared().record());
        // Only the overlay layer is awaited, not the preview.
        stage.view->setShowsExposurePixels(true);
        stage.waitFor(
            [&] { return !stage.view->layer(KTImageView::Layer::ExposurePixels).contents.isNull(); });
    });
}

KT_SCREEN(viewer_focus_points)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        stage.view->setImageMO(ViewerPhotos::shared().record());
        // The lattice comes from the autofocus block, which only the shot-0 file carries.
        stage.view->setFocusPointLatticeVisible(true);
        stage.waitFor([&] {
            return stage.previewShown() &&
                   !stage.view->layer(KTImageView::Layer::FocusPointLattice).contents.isNull();
        });
    });
}

KT_SCREEN(viewer_hover_buttons)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        stage.view->setImageMO(ViewerPhotos::shared().record(true));
        stage.waitFor([&] { return stage.previewShown(); });
        // The centre of the container frame, converted by the viewer's geometry to Qt coordinates.
        const QPointF inside =
            stage.view->viewerGeometry().toQt(stage.view->viewerGeometry().containerFrame()).center();
        // A buttonless move event is sent synchronously so the view handles hover before the
        // capture. No wait follows it.
        QMouseEvent move(QEvent::MouseMove, inside, stage.view->mapToGlobal(inside), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(stage.view, &move);
    });
}

KT_SCREEN(viewer_rejected)
{
    ViewerStage stage;
    return context.capture(*stage.background, [&] {
        // The record is passed with picked = false and rejected = true.
        stage.view->setImageMO(ViewerPhotos::shared().record(false, true));
        stage.waitFor([&] { return stage.previewShown(); });
    });
}

KT_SCREEN(viewer_missing_file)
{
    ViewerStage stage;
    // Nothing is awaited, since there is no file to load.
    return context.capture(*stage.background,
                           [&] { stage.view->setImageMO(ViewerPhotos::shared().missingRecord()); });
}

// ---- The information strip, the bars, the EXIF panel and the comparison view ----

namespace {

/// A board in the window grey with the screens' margins.
class InfoBoard : public QWidget
{
public:
    InfoBoard()
    {
        // Auto-fill paints the Window colour behind the strips.
        QPalette colours = palette();
        colours.setColor(QPalette::Window, KTPalette::kWindow);
        setPalette(colours);
        setAutoFillBackground(true);
    }
};

} // namespace

KT_SCREEN(viewer_info_strips)
{
    // The strips follow image views that are not on screen; only the strips are.
    KTImageView followed;
    // These views are never shown. Their size gives the observing strips a geometry to follow.
    followed.resize(960, 640);
    KTImageView compactFollowed;
    compactFollowed.resize(960, 640);
    InfoBoard board;
    board.resize(920, 200);
    auto *wide = new KTImageInfoView(&board);
    wide->setUIMode(QStringLiteral("Image"));
    // Four rows on the 200-high board: wide strip at 20, list strip at 60, compact strip at 100,
    // bar at 150.
    wide->setFrame(QRectF(20, 20, KTImageInfoView::kDesignedWidth, KTImageInfoView::kHeight));
    wide->startObservingImageView(&followed);
    // The list strip follows no view and gets its record directly.
    auto *list = new KTImageInfoView(&board);
    list->setUIMode(QStringLiteral("List"));
    list->setFrame(QRectF(20, 60, KTImageInfoView::kDesignedWidth, KTImageInfoView::kHeight));
    auto *compact = new KTImageInfoView(&board);
    compact->setUIMode(QStringLiteral("Image"));
    // 520 wide, narrower than the designed width.
    compact->setFrame(QRectF(20, 100, 520, KTImageInfoView::kHeight));
    compact->startObservingImageView(&compactFollowed);
    auto *bar = new KTSingeImageInfoBar(&board);
    bar->setGeometry(20, 150, 880, KTSingeImageInfoBar::kHeight);
    return context.capture(board, [&] {
        followed.setImageMO(ViewerPhotos::shared().record());
        list->setImageMO(ViewerPhotos::shared().record());
        // The compact strip's view gets shot 1, the file with the long burst-frame name.
        compactFollowed.setImageMO(ViewerPhotos::shared().record(false, false, 1));
        bar->setImageMO(ViewerPhotos::shared().record());
        QApplication::processEvents();
    });
}

KT_SCREEN(viewer_exif_panel)
{
    KTExifViewController controller;
    QWidget *panel = controller.exifView();
    // Width comes from the panel's size hint; height is fixed at 640.
    panel->resize(panel->sizeHint().width(), 640);
    // The record is created before the capture, so only the request and its answer happen inside
    // it.
    KTImageMO *record = ViewerPhotos::shared().record();
    return context.capture(*panel, [&] {
        controller.setImageMO(record);
        (void)QTest::qWaitFor([&] { return !controller.hasPendingRequest(); }, 20000);
        QApplication::processEvents();
    });
}

// The EXIF panel of a photo whose file name is longer than the value column: shortened in its
// middle with an ellipsis, not cut off.
KT_SCREEN(viewer_exif_panel_long_name)
{
    KTExifTableView table;
    // Three title and value rows. The third list passed is empty.
    table.setRowsTitles({QStringLiteral("Name"), QStringLiteral("Catalog"), QStringLiteral("Camera Model")},
                        {QStringLiteral("PXL_20240506_070809123_MP_PORTRAIT_ORIGINAL.jpg"),
                         QStringLiteral("Weekend"), QStringLiteral("Canon EOS 5D Mark IV")},
                        {});
    // 287 wide, so the long name does not fit the value column.
    table.resize(287, 160);
    QPalette palette = table.palette();
    palette.setColor(QPalette::Window, KTImageExifView::backgroundColor());
    table.setPalette(palette);
    table.setAutoFillBackground(true);
    // Captured with no callback, because the table holds no images to load.
    return context.capture(table);
}

KT_SCREEN(viewer_compare_narrow)
{
    // Two shots whose names differ in their last digit, in a comparison too narrow for them.
    KTSimpleBackgroundView background;
    background.setBackgroundColor(KTPalette::kPanel);
    background.resize(620, 420);
    auto *compare = new KTImageCompareView(&background);
    // The comparison fills the whole 620 x 420 background.
    compare->setGeometry(background.rect());
    return context.capture(background, [&] {
        // Shots 2 and 3, whose names differ only in the counter. Both previews are awaited for up
        // to 20 s.
        compare->compareImage(ViewerPhotos::shared().record(false, false, 2),
                              ViewerPhotos::shared().record(false, false, 3));
        (void)QTest::qWaitFor(
            [&] {
                return !compare->leftImageView()->layer(KTImageView::Layer::Preview).contents.isNull() &&
                       !compare->rightImageView()->layer(KTImageView::Layer::Preview).contents.isNull();
            },
            20000);
        QApplication::processEvents();
    });
}

KT_SCREEN(viewer_compare_locked_actual_size)
{
    KTSimpleBackgroundView background;
    background.setBackgroundColor(KTPalette::kPanel);
    background.resize(1200, 700);
    auto *compare = new KTImageCompareView(&background);
    compare->setGeometry(background.rect());
    const auto fullSizeShown = [&] {
        return !compare->leftImageView()->layer(KTImageView::Layer::Image).contents.isNull() &&
               !compare->rightImageView()->layer(KTImageView::Layer::Image).contents.isNull();
    };
    return context.capture(background, [&] {
        compare->compareImage(ViewerPhotos::shared().record(true),
                              ViewerPhotos::shared().record(false, false, 1));
        // Both sides go to 100 %. The right view is then panned by (-260, -120) without animation,
        // and its new visible geometry is reported.
        compare->actualSize();
        compare->rightImageView()->moveByVect({-260, -120}, KTAnimated::No);
        compare->rightImageView()->notifyAboutVisibleGeometryChanges(KTAnimated::No);
        (void)QTest::qWaitFor(fullSizeShown, 20000);
        (void)QTest::qWaitFor(
            [&] {
                return !compare->leftImageView()->isLoadingViewVisible() &&
                       !compare->rightImageView()->isLoadingViewVisible();
            },
            5000);
        compare->update();
        QApplication::processEvents();
    });
}
