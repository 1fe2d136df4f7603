/*
 * Shows the images and folders that failed to load as a count line and, on request, as a
 * two-column table of names and reasons, in a sheet that animates between a folded and an unfolded
 * height. The table's model reads straight from the controller's list, so every change to the list
 * goes through setBrokenImages. setBrokenImages resets the model, counts images and folders again,
 * and refits the row heights. Row heights come from measuring each distinct reason once at the
 * reason column's width; they are cached by text and dropped when that width changes. Folding and
 * unfolding share one animation, which a newer fold stops.
 */
#include "KTBrokenImagesWindowController.h"

#include "KTAbstractButton.h"
#include "KTAnimations.h"
#include "KTColor.h"
#include "KTDialogControls.h"
#include "KTFont.h"
#include "KTTabFocusGuard.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QHash>

#include <algorithm>
#include <climits>

namespace {

constexpr int kSheetWidth = 460;
constexpr int kTableHeight = 180;

/// The table's rows: the controller's list, one column per identifier.
class BrokenImagesModel : public QAbstractTableModel
{
public:
    // Keeps only a pointer to the controller and no copy of the list; rowCount and data always
    // read the controller's current list.
    explicit BrokenImagesModel(const KTBrokenImagesWindowController *controller)
        : QAbstractTableModel(nullptr), m_controller(controller)
    {}

    // An empty reset is enough: the data already lives in the controller, so the reset only makes
    // the view ask for it again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_controller->brokenImages().size());
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tooltip returns the same text as the display, so a name cut with an ellipsis can be
        // read whole on hover.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return m_controller->objectValueForTableColumn(identifier(index.column()), index.row());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? KTBrokenImagesWindowController::tr("Name")
                            : KTBrokenImagesWindowController::tr("Reason");
    }

private:
    static QString identifier(int column)
    {
        return column == 0 ? KTBrokenImagesWindowController::kImageNameColumn
                           : KTBrokenImagesWindowController::kReasonColumn;
    }

    const KTBrokenImagesWindowController *m_controller;
};

/// Draws the names on one line, cut with an ellipsis, while the reasons beside them wrap.
class SingleLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Clearing the feature after the base has set it keeps names on one line, even though the
        // view wraps words.
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

} // namespace

KTBrokenImagesWindowController::KTBrokenImagesWindowController(QWidget *parent) : KTSheetWindow(parent)
{
    setObjectName(QStringLiteral("KTBrokenImagesWindow"));
    auto *title = ktDialogLabel(tr("Some images could not be loaded"), ktTitleFont(), KTPalette::kText, this);
    // Starts at "0 total images"; setBrokenImages sets the real count.
    m_imagesCountLabel = ktDialogLabel(countText(0), ktBodyFont(), KTPalette::kSecondaryText, this);
    m_detailsButton = ktPushButton(tr("Show Details"), this, 110);
    m_okButton = ktPushButton(tr("OK"), this);
    connect(m_detailsButton, &KTControl::clicked, this, &KTBrokenImagesWindowController::onShowDetails);
    connect(m_okButton, &KTControl::clicked, this, &KTBrokenImagesWindowController::onOKButton);
    // The sheet comes up at a load's end, while the user may be typing for the review: its buttons
    // take no key until it has been read; then Return presses OK, or the button the user moved to
    // with Tab, and Space only the latter.
    new KTTabFocusGuard(this, {m_detailsButton, m_okButton}, m_okButton);

    m_tableView = new QTableView(this);
    // Made without a parent, then handed to the table view, which deletes it along with itself.
    auto *model = new BrokenImagesModel(this);
    model->setParent(m_tableView);
    m_tableView->setModel(model);
    m_tableView->setFont(ktSmallFont());
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    // A reason is read whole: it wraps, and its row is as tall as it needs (fitRowsToReasons);
    // both columns also show their whole text on hover.
    m_tableView->setWordWrap(true);
    m_tableView->setItemDelegateForColumn(0, new SingleLineDelegate(m_tableView));
    m_tableView->verticalHeader()->hide();
    // One line of the small font plus 6 pixels; fitRowsToReasons grows rows from this height.
    m_tableView->verticalHeader()->setDefaultSectionSize(QFontMetrics(ktSmallFont()).height() + 6);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tableView->horizontalHeader()->resizeSection(0, 180);
    m_tableView->setMinimumHeight(60);
    // Only a change in the reason column's width changes how reasons wrap, so only column 1
    // triggers a refit.
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 1)
            fitRowsToReasons();
    });
    m_tableView->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(6);
    column->addWidget(title);
    column->addWidget(m_imagesCountLabel);
    column->addWidget(m_tableView);
    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_detailsButton);
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    column->addLayout(buttons);

    // The folded size is taken from the layout while the table is hidden and then fixed, which is
    // why the folded sheet cannot be resized.
    m_originalTableHeight = kTableHeight;
    setFixedWidth(kSheetWidth);
    m_originalWindowSize = QSize(kSheetWidth, sizeHint().height());
    setFixedSize(m_originalWindowSize);
}

KTBrokenImagesWindowController::~KTBrokenImagesWindowController() = default;

QString KTBrokenImagesWindowController::countText(qsizetype images, qsizetype folders)
{
    // Example: 3 images and 1 folder give "3 total images, 1 folder"; 0 images and 2 folders give
    // "2 folders".
    const QString imagesText =
        images == 1 ? tr("1 total image") : tr("%n total images", nullptr, int(images));
    if (folders == 0)
        return imagesText;
    const QString foldersText = folders == 1 ? tr("1 folder") : tr("%n folders", nullptr, int(folders));
    return images == 0 ? foldersText : tr("%1, %2").arg(imagesText, foldersText);
}

void KTBrokenImagesWindowController::setBrokenImages(const QList<KTBrokenImage> &brokenImages)
{
    m_brokenImages = brokenImages;
    const auto folders =
        std::count_if(brokenImages.begin(), brokenImages.end(),
                      [](const KTBrokenImage &entry) { return entry.kind == KTBrokenImage::Kind::Folder; });
    // Every entry that is not a folder counts as an image: 5 entries with 2 folders give 3 images.
    m_imagesCountLabel->setText(countText(brokenImages.size() - folders, folders));
    static_cast<BrokenImagesModel *>(m_tableView->model())->reload();
    // The list has changed, so the cache is emptied and fitRowsToReasons measures every reason
    // again.
    m_rowHeights.clear();
    fitRowsToReasons();
}

void KTBrokenImagesWindowController::addBrokenImages(const QList<KTBrokenImage> &brokenImages)
{
    // The merge works on a copy and hands it to setBrokenImages once, so the count, the model
    // reset and the row fitting run once for the whole batch.
    QList<KTBrokenImage> merged = m_brokenImages;
    QHash<QString, qsizetype> rows;
    for (qsizetype row = 0; row < merged.size(); ++row)
        rows.insert(merged[row].identity(), row);
    for (const KTBrokenImage &image : brokenImages) {
        const auto row = rows.constFind(image.identity());
        if (row != rows.cend()) {
            // A repeated entry keeps its first position and only takes the new reason: adding [B,
            // A'] to [A, C] gives [A with A's new reason, C, B].
            merged[*row].reason = image.reason;
            continue;
        }
        // Recorded here too, so a duplicate within the same batch is merged rather than listed
        // twice.
        rows.insert(image.identity(), merged.size());
        merged.append(image);
    }
    setBrokenImages(merged);
}

int KTBrokenImagesWindowController::reasonWidth() const
{
    // Measured as if the scroll bar were shown, so rows that grow and make it appear (or the
    // reverse) never change the width they were measured at.
    const int viewport =
        m_tableView->maximumViewportSize().width() - m_tableView->verticalScrollBar()->sizeHint().width();
    // At least 1, so a first column wider than the viewport still gives a positive width to wrap
    // at.
    return std::max(1, viewport - m_tableView->columnWidth(0));
}

int KTBrokenImagesWindowController::reasonHeight(int row, int width) const
{
    QStyleOptionViewItem option;
    option.initFrom(m_tableView);
    option.widget = m_tableView;
    option.font = m_tableView->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::WrapText;
    // The height is far beyond any row, so only the width governs the delegate's size hint.
    option.rect = QRect(0, 0, width, INT_MAX / 2);
    const QModelIndex index = m_tableView->model()->index(row, 1);
    return m_tableView->itemDelegateForIndex(index)->sizeHint(option, index).height();
}

void KTBrokenImagesWindowController::fitRowsToReasons()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    const int width = reasonWidth();
    if (width != m_rowHeightsWidth) {
        m_rowHeights.clear();
        m_rowHeightsWidth = width;
    }
    QHeaderView *rows = m_tableView->verticalHeader();
    const int lineRow = rows->defaultSectionSize();
    // Lists of thousands of files share a few reasons: each text is measured once a width. A
    // wrapped reason adds its lines beyond the first to the row of one line.
    const int oneLine = m_brokenImages.isEmpty() ? 0 : reasonHeight(0, INT_MAX / 4);
    for (int row = 0; row < m_brokenImages.size(); ++row) {
        const QString &reason = m_brokenImages[row].reason;
        auto height = m_rowHeights.find(reason);
        if (height == m_rowHeights.end())
            height = m_rowHeights.insert(reason, lineRow + std::max(0, reasonHeight(row, width) - oneLine));
        // Only rows whose height differs are resized, which avoids a header update per row on long
        // lists.
        if (rows->sectionSize(row) != *height)
            rows->resizeSection(row, *height);
    }
}

QString KTBrokenImagesWindowController::objectValueForTableColumn(const QString &identifier, int row) const
{
    if (row < 0 || row >= m_brokenImages.size())
        return {};
    const KTBrokenImage &image = m_brokenImages[row];
    return identifier == kImageNameColumn ? image.name : image.reason;
}

bool KTBrokenImagesWindowController::isUnfolded() const
{
    // isHidden rather than isVisible, so the answer holds even while the sheet itself is not on
    // screen.
    return !m_tableView->isHidden();
}

void KTBrokenImagesWindowController::onShowDetails()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // The folded height plus the table's 180 and the column spacing of 6: a folded height H
    // unfolds to H + 186.
    const int unfoldedHeight = m_originalWindowSize.height() + m_originalTableHeight + layout()->spacing();
    if (!isUnfolded()) {
        m_tableView->show();
        m_detailsButton->setTitle(tr("Hide Details"));
        setMinimumSize(m_originalWindowSize.width(), m_originalWindowSize.height());
        // The upper limit is lifted so the animation can grow the sheet; when it finishes, the
        // unfolded height becomes the minimum, and the sheet can then be enlarged but not shrunk
        // below it.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        animateHeightTo(unfoldedHeight, [this, unfoldedHeight] {
            setMinimumSize(m_originalWindowSize.width(), unfoldedHeight);
        });
        return;
    }
    m_tableView->hide();
    m_detailsButton->setTitle(tr("Show Details"));
    // The minimum is lowered first, so the animation can shrink the sheet below the unfolded
    // minimum.
    setMinimumSize(width(), m_originalWindowSize.height());
    // Folded, the sheet is exactly as tall as it was made, at its current width.
    animateHeightTo(m_originalWindowSize.height(),
                    [this] { setFixedSize(width(), m_originalWindowSize.height()); });
}

void KTBrokenImagesWindowController::animateHeightTo(int height, std::function<void()> done)
{
    // A fold that starts mid-unfold (or the reverse) takes over from where the sheet stands.
    if (m_foldAnimation)
        m_foldAnimation->stop();
    // Parented to the sheet and deleted when it stops; m_foldAnimation is a QPointer, so it reads
    // null after that.
    auto *animation = new QVariantAnimation(this);
    m_foldAnimation = animation;
    animation->setStartValue(this->height());
    animation->setEndValue(height);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { resize(width(), value.toInt()); });
    // finished is emitted only when the animation reaches its end, so the done step of a fold
    // stopped by a newer one never runs.
    connect(animation, &QVariantAnimation::finished, this, std::move(done));
    KTAnimations::start(animation, kFoldDuration, QAbstractAnimation::DeleteWhenStopped);
}

void KTBrokenImagesWindowController::onOKButton()
{
    // The sheet does not hide itself; the delegate decides when it goes.
    if (auto *delegate = m_delegate.get())
        delegate->hideBrokenImagesWindow();
}
