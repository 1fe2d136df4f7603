#include "KTFakeModeController.h"

#include "KTAbstractButton.h"
#include "KTButton.h"
#include "KTCatalogModel.h"
#include "KTColor.h"
#include "KTFilteredImageLists.h"
#include "KTFont.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTKeyEquivalent.h"
#include "KTPredicate.h"
#include "KTSortDescriptor.h"

#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Keyed by UI mode, so a newer fake of the same mode replaces the older entry. A function-local
// static is built on first use, which avoids static initialisation order problems.
std::map<QString, KTFakeModeController *> &livingFakes()
{
    static std::map<QString, KTFakeModeController *> s_fakes;
    return s_fakes;
}

QString modeTitle(const QString &uiMode)
{
    // Maps a UI mode to the header drawn on its screen. Any other mode is shown under its own
    // name, because the mode itself is the default value.
    static const QHash<QString, QString> s_titles{
        {QStringLiteral("Duplicates"), QStringLiteral("Similar Groups")},
        {QStringLiteral("AllImages"), QStringLiteral("Timeline")},
        {QStringLiteral("Favorites"), QStringLiteral("Picks")},
        {QStringLiteral("Trash"), QStringLiteral("Rejects")}};
    return s_titles.value(uiMode, uiMode);
}

/// The mode's screen: a header line and its images as thumbnails, a row per similar group in
/// the similar-groups mode, the selection framed in the accent colour.
class FakeModeView : public QWidget
{
public:
    // The view keeps a raw pointer to its controller. The controller deletes the view in its
    // destructor.
    FakeModeView(KTFakeModeController *mode) : m_mode(mode)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, KTPalette::kWindow);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // images() queries the storage filter on each call, so the list is fetched once per paint,
        // and every index below refers into this copy.
        const QList<KTImageMO *> images = m_mode->images();
        painter.setFont(ktTitleFont());
        painter.setPen(KTPalette::kText);
        // The title on the left and the sub-mode and image count on the right share the same
        // 24-pixel band at the top.
        painter.drawText(QRectF(20, 14, width() - 40, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         modeTitle(m_mode->uiModeName));
        painter.setFont(ktSmallFont());
        painter.setPen(KTPalette::kSecondaryText);
        painter.drawText(QRectF(20, 14, width() - 40, 24), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 · %2 images").arg(m_mode->subMode).arg(images.size()));

        // Rows: one per similar group in the similar-groups mode, else the images in order.
        std::vector<std::pair<QString, QList<int>>> rows;
        // Groups keep the order in which their first member appears, and members holds each
        // image's index into images, so selection lookups in paintCell still match. With images in
        // groups A, B, A the rows are "Group 1 · 2 images" with indexes 0 and 2, then "Group 2 · 1
        // images" with index 1. Images whose group is null share one row keyed by null.
        if (m_mode->uiModeName == QLatin1String("Duplicates")) {
            QList<KTImageGroupMO *> order;
            QHash<KTImageGroupMO *, QList<int>> members;
            for (int i = 0; i < images.size(); ++i) {
                KTImageGroupMO *group = images.at(i)->group();
                if (!members.contains(group))
                    order.append(group);
                members[group].append(i);
            }
            for (int g = 0; g < order.size(); ++g)
                rows.emplace_back(
                    QStringLiteral("Group %1 · %2 images").arg(g + 1).arg(members[order[g]].size()),
                    members[order[g]]);
        } else {
            QList<int> all;
            for (int i = 0; i < images.size(); ++i)
                all.append(i);
            // A single row with an empty title, so no row heading is drawn.
            rows.emplace_back(QString(), all);
        }
        // Cells are 112-pixel squares with 8-pixel gaps, starting 48 pixels down, below the header
        // band.
        const double cell = 112;
        const double gap = 8;
        double y = 48;
        for (const auto &[title, indexes] : rows) {
            if (!title.isEmpty()) {
                painter.setPen(KTPalette::kSecondaryText);
                painter.drawText(QRectF(20, y, width() - 40, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
                y += 22;
            }
            double x = 20;
            for (int index : indexes) {
                // Wraps before a cell would cross the 20-pixel right margin. At width 500 the
                // fourth cell would start at x 380 and end at 492, which is more than 480, so
                // three cells fit per line.
                if (x + cell > width() - 20) {
                    x = 20;
                    y += cell + gap;
                }
                paintCell(painter, QRectF(x, y, cell, cell), images.at(index), index);
                x += cell + gap;
            }
            // Rows are separated by 6 extra pixels. Painting stops after the row that passes the
            // bottom, since later rows would be off screen.
            y += cell + gap + 6;
            if (y > height())
                break;
        }
        // The placeholder is centred over the whole widget, below the header already drawn.
        if (images.isEmpty()) {
            painter.setFont(ktBodyFont());
            painter.setPen(KTPalette::kSecondaryText);
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No Images"));
        }
    }

private:
    // index is the image's position in images(), the same numbering that selectedIndexes and
    // activeIndex use.
    void paintCell(QPainter &painter, const QRectF &cell, KTImageMO *image, int index)
    {
        painter.fillRect(cell, KTPalette::kPanel);
        const QImage thumbnail = thumbnailFor(image->path());
        if (!thumbnail.isNull()) {
            QSizeF size = thumbnail.size();
            // Scales the thumbnail to fit the cell less 5 pixels on each side, keeping its aspect
            // ratio, then centres it in the cell.
            size.scale(cell.size() - QSizeF(10, 10), Qt::KeepAspectRatio);
            const QRectF target(cell.center() - QPointF(size.width() / 2, size.height() / 2), size);
            painter.drawImage(target, thumbnail);
        }
        // Both marks use the same corner square, so a rejected image's mark paints over a picked
        // one. An unset value counts as false.
        if (image->picked().value_or(false))
            painter.fillRect(QRectF(cell.right() - 16, cell.top() + 6, 10, 10), KTPalette::kAccent);
        if (image->rejected().value_or(false))
            painter.fillRect(QRectF(cell.right() - 16, cell.top() + 6, 10, 10), KTPalette::kReject);
        if (m_mode->selectedIndexes.contains(index)) {
            // The active image gets a 3-pixel frame and other selected images a 2-pixel one.
            painter.setPen(QPen(KTPalette::kAccent, index == m_mode->activeIndex ? 3 : 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(1, 1, -1, -1));
        }
    }

    // Caches by path, including null images from unreadable files, so a failed read is not retried
    // on every repaint. The cache lives as long as the view.
    QImage thumbnailFor(const QString &path)
    {
        auto found = m_thumbnails.find(path);
        if (found != m_thumbnails.end())
            return *found;
        QImageReader reader(path);
        // Auto-transform applies the file's orientation metadata while reading.
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Decodes at most 200 by 200 pixels, keeping aspect ratio, so 4000x3000 reads as 200x150.
        // When the size can't be read ahead, the image is decoded at full size.
        if (size.isValid())
            reader.setScaledSize(size.scaled(QSize(200, 200), Qt::KeepAspectRatio));
        const QImage image = reader.read();
        m_thumbnails.insert(path, image);
        return image;
    }

    KTFakeModeController *m_mode;
    QHash<QString, QImage> m_thumbnails;
};

} // namespace

KTFakeModeController::KTFakeModeController(const QString &uiMode, QObject *parent)
    : KTBaseUIModeController(parent), uiModeName(uiMode)
{
    // Duplicates and AllImages start in the groups sub-mode, the other modes in the list sub-mode.
    subMode = isGroupsMode() ? kUIModeGroups : kUIModeList;
    m_view = new FakeModeView(this);
    m_view->setObjectName(QStringLiteral("fakeModeView_") + uiMode);
    // The hidden reject button and information strip are children of the view, so deleting the
    // view deletes them too.
    m_rejectNotSelectedButton = new QWidget(m_view);
    m_rejectNotSelectedButton->hide();
    m_infoView = new KTImageInfoView(m_view);
    m_infoView->hide();
    // Overwrites any earlier fake of the same UI mode in the registry.
    livingFakes()[uiMode] = this;
    // The view exists before the actions are attached and registered, so the commands are
    // reachable from it.
    actions().attachTo(m_view);
    registerFakeActions();
}

void KTFakeModeController::registerFakeActions()
{
    using C = KTModeCommand;
    // Every mode gets these viewing commands. Each action's title is "Fake" plus the command
    // number, its run appends commandCall() to calls, and its availability reads commandsAvailable
    // when asked, so a test can change it after construction.
    QList<C> commands{C::Copy,
                      C::SelectAll,
                      C::DeselectAll,
                      C::ZoomIn,
                      C::ZoomOut,
                      C::FitToScreen,
                      C::ActualSize,
                      C::SwitchFitAndActualSize,
                      C::ShowExposurePixels,
                      C::ShowImage};
    // Groups modes add group navigation with pick and reject, Trash adds Restore, and any other
    // mode gets pick and reject.
    if (isGroupsMode())
        commands += {C::ShowGroups, C::ShowGroup,     C::ShowCompare, C::ResolveGroup,
                     C::NextGroup,  C::PreviousGroup, C::Pick,        C::Reject};
    else if (uiModeName == QLatin1String("Trash"))
        commands += {C::ShowGroups, C::Restore};
    else
        commands += {C::ShowGroups, C::Pick, C::Reject};
    for (C command : commands) {
        actions().add(command, {QStringLiteral("Fake %1").arg(int(command)),
                                {},
                                [this, command] { record(commandCall(command)); },
                                [this] { return commandsAvailable; }});
    }
}

KTFakeModeController::~KTFakeModeController()
{
    // Erases the registry entry only while it still names this object, so destroying a replaced
    // fake leaves its successor registered.
    auto found = livingFakes().find(uiModeName);
    if (found != livingFakes().end() && found->second == this)
        livingFakes().erase(found);
    if (m_storage)
        m_storage->removeFilterWithID(imagesFilterID());
    // data() is null if the view was already destroyed, and deleting null does nothing.
    delete m_view.data();
}

std::unique_ptr<KTBaseUIModeController> KTFakeModeController::make(const QString &uiMode)
{
    // Ownership goes to the caller. The registry keeps only a non-owning pointer until the
    // destructor runs.
    return std::make_unique<KTFakeModeController>(uiMode);
}

KTFakeModeController *KTFakeModeController::made(const QString &uiMode)
{
    auto found = livingFakes().find(uiMode);
    return found == livingFakes().end() ? nullptr : found->second;
}

QString KTFakeModeController::filterIDForUIMode(const QString &uiMode)
{
    // Any other mode gives a default-constructed QString.
    static const QHash<QString, QString> s_filters{
        {QStringLiteral("Duplicates"), QStringLiteral("GrouppedImages")},
        {QStringLiteral("AllImages"), QStringLiteral("KTTimelineImagesModeController")},
        {QStringLiteral("Favorites"), QStringLiteral("FavoriteImagesFilter")},
        {QStringLiteral("Trash"), QStringLiteral("TrashImagesFilter")}};
    return s_filters.value(uiMode);
}

bool KTFakeModeController::isGroupsMode() const
{
    // AllImages counts as a groups mode alongside Duplicates for subMode, canSwitchToUIMode() and
    // the command set.
    return uiModeName == QLatin1String("Duplicates") || uiModeName == QLatin1String("AllImages");
}

QWidget *KTFakeModeController::view() const
{
    return m_view;
}

void KTFakeModeController::setLoadingThumbnailsQueue(KTOperationQueue *)
{
    record(QStringLiteral("setLoadingThumbnailsQueue"));
}

void KTFakeModeController::setModeButton(KTButton *button)
{
    m_modeButton = button;
    record(QStringLiteral("setModeButton"));
}

void KTFakeModeController::setShowPixelsButton(KTAbstractButton *)
{
    record(QStringLiteral("setShowPixelsButton"));
}

void KTFakeModeController::setShowFocusMaskButton(KTAbstractButton *)
{
    record(QStringLiteral("setShowFocusMaskButton"));
}

void KTFakeModeController::setImageStorage(KTImageStorage *storage)
{
    // Recorded even when the storage is unchanged, before the early return.
    record(QStringLiteral("setImageStorage"));
    if (storage == m_storage)
        return;
    // Replacing a storage first removes this mode's filter from the old one. A null storage leaves
    // no filter installed anywhere.
    if (m_storage)
        m_storage->removeFilterWithID(imagesFilterID());
    m_storage = storage;
    if (!storage)
        return;
    // Every mode but Trash leaves out rejected images. Trash, and any mode name not tested below,
    // lists only rejected ones.
    const KTPredicate notRejected = KTKeyPath(kImageRejectedValueKey) != true;
    KTPredicate predicate;
    if (uiModeName == QLatin1String("Duplicates"))
        predicate = KTKeyPath(kImageGroupValueKey).isNotNil() && notRejected;
    else if (uiModeName == QLatin1String("AllImages"))
        predicate = KTKeyPath(kImageTimeGroupValueKey).isNotNil() && notRejected;
    else if (uiModeName == QLatin1String("Favorites"))
        predicate = (KTKeyPath(kImagePickedValueKey) == true) && notRejected;
    else
        predicate = KTKeyPath(kImageRejectedValueKey) == true;
    // Sorted by creation date, with the name deciding between equal dates.
    const QList<KTSortDescriptor> sorts{KTSortDescriptor(kImageCreationDateValueKey),
                                        KTSortDescriptor(kImageNameValueKey)};
    // Registered under imagesFilterID(), the same identifier that images() and the destructor use.
    storage->setFilter({{kFilterPredicateKey, QVariant::fromValue(predicate)},
                        {kFilterSortDescriptorsKey, QVariant::fromValue(sorts)},
                        {kShouldApplyPredicateAfterFetch, true}},
                       imagesFilterID());
}

void KTFakeModeController::setDelegate(KTBaseUIModeControllerDelegate *delegate)
{
    m_delegate = delegate;
    record(QStringLiteral("setDelegate"));
}

void KTFakeModeController::switchToUIMode(const QString &mode)
{
    // Records before subMode changes, and the delegate is told afterwards, so the delegate reads
    // the new UIMode().
    record(QStringLiteral("switchToUIMode:") + mode);
    subMode = mode;
    if (m_delegate)
        m_delegate->controllerDidChangeUIMode(this);
    if (m_view)
        m_view->update();
}

bool KTFakeModeController::canSwitchToUIMode(const QString &mode) const
{
    // Groups modes accept the groups, group, image and compare sub-modes. The other modes accept
    // list and image.
    if (isGroupsMode())
        return mode == kUIModeGroups || mode == kUIModeGroup || mode == kUIModeImage ||
               mode == kUIModeCompare;
    return mode == kUIModeList || mode == kUIModeImage;
}

QList<KTImageMO *> KTFakeModeController::images() const
{
    return m_storage ? m_storage->imagesFilteredByFilterWithID(imagesFilterID()) : QList<KTImageMO *>();
}

void KTFakeModeController::setSelectedImages(const QList<KTImageMO *> &selected, KTImageMO *activeImage,
                                             bool selectOnlyFirstImage)
{
    // Stores positions in the current images() list and skips images that aren't in it. With
    // selectOnlyFirstImage only the first listed image is kept: selecting X (not listed), B and C
    // keeps just B's index.
    record(QStringLiteral("setSelectedImages:%1").arg(selected.size()));
    const QList<KTImageMO *> listed = images();
    selectedIndexes.clear();
    for (KTImageMO *image : selected) {
        const qsizetype index = listed.indexOf(image);
        if (index >= 0) {
            selectedIndexes.append(int(index));
            if (selectOnlyFirstImage)
                break;
        }
    }
    // Set whatever the selection is. It is -1 when activeImage is null or not listed, because
    // indexOf returns -1.
    activeIndex = activeImage ? int(listed.indexOf(activeImage)) : -1;
    if (m_view)
        m_view->update();
}

void KTFakeModeController::enumerateSelectedImagesUsingBlock(
    const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block)
{
    // Visits selected images in list order rather than selection order, by sorting a copy of the
    // indexes.
    const QList<KTImageMO *> listed = images();
    QList<int> indexes = selectedIndexes;
    std::sort(indexes.begin(), indexes.end());
    bool stop = false;
    for (int index : indexes) {
        // Skips indexes that no longer fit the list, for example after the filtered list shrank.
        // The block can set stop to end the walk early.
        if (index < 0 || index >= listed.size())
            continue;
        block(listed.at(index), index == activeIndex, stop);
        if (stop)
            break;
    }
}

KTImageMO *KTFakeModeController::activeImageMO() const
{
    const QList<KTImageMO *> listed = images();
    // Resolves the index against the current list, so a stale index past its end gives null.
    return activeIndex >= 0 && activeIndex < listed.size() ? listed.at(activeIndex) : nullptr;
}

void KTFakeModeController::saveSelections()
{
    record(QStringLiteral("saveSelections"));
}

void KTFakeModeController::restoreAppLastLaunchSelection()
{
    record(QStringLiteral("restoreAppLastLaunchSelection"));
}

void KTFakeModeController::refresh()
{
    record(QStringLiteral("refresh"));
    if (m_view)
        m_view->update();
}

void KTFakeModeController::resetUI()
{
    record(QStringLiteral("resetUI"));
    // Clears the selection without repainting the view.
    selectedIndexes.clear();
    activeIndex = -1;
}

void KTFakeModeController::adjustUIVisibleElements()
{
    record(QStringLiteral("adjustUIVisibleElements"));
}

void KTFakeModeController::onShowExifView(QObject *)
{
    record(QStringLiteral("onShowExifView"));
}

void KTFakeModeController::setZoomValue(double value)
{
    record(QStringLiteral("setZoomValue"));
    // zoomValue() returns this, so a test can check the value the shell set.
    zoom = value;
}

void KTFakeModeController::rejectSelectedImages()
{
    record(QStringLiteral("rejectSelectedImages"));
}

void KTFakeModeController::onCopy(QObject *)
{
    record(QStringLiteral("onCopy"));
}

void KTFakeModeController::onMove(QObject *)
{
    record(QStringLiteral("onMove"));
}

void KTFakeModeController::resetTimeRange()
{
    record(QStringLiteral("resetTimeRange"));
}

QWidget *KTFakeModeController::rejectNotSelectedButton() const
{
    return m_rejectNotSelectedButton;
}

void KTFakeModeController::updateAccuracySettings()
{
    record(QStringLiteral("updateAccuracySettings"));
}

void KTFakeModeController::onShowSearchSettings(QObject *)
{
    record(QStringLiteral("onShowSearchSettings"));
}

KTSimilarGroupsSettings KTFakeModeController::searchSettingsInForce() const
{
    KTSimilarGroupsSettings settings;
    // The level is derived from accuracy by the settings type, and manual settings are copied only
    // when that level is manual.
    settings.level = KTSimilarGroupsSettings::searchLevel(accuracy);
    settings.timeRange = range;
    if (settings.isManual())
        settings.manualSettings = manualSettings;
    return settings;
}

void KTFakeModeController::putBackSearchSettings(const KTSimilarGroupsSettings &settings)
{
    record(QStringLiteral("putBackSearchSettings:%1").arg(settings.level));
    accuracy = settings.level;
    range = settings.timeRange;
    // Takes the manual settings whatever the level, so a later searchSettingsInForce() can return
    // them.
    manualSettings = settings.manualSettings;
}

QString KTFakeModeController::searchSettingsDescription() const
{
    return QStringLiteral("accuracy %1, range %2").arg(accuracy).arg(range);
}

void KTFakeModeController::onMoveToSystemTrash(QObject *)
{
    record(QStringLiteral("onMoveToSystemTrash"));
}
