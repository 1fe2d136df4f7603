/*
 * Runs the review mode that lists rejected images, shown without their rejected marking, and lets
 * the user restore them or send every reject to the system trash. The constructor adds a Restore
 * badge button and a trash button to the toolbar's right side after the flag button, and swaps the
 * Pick and Reject commands for a Restore command. Restoring goes through the base mode's decide();
 * moving to the trash reads the rejects again from the catalogue and deletes them, unless the
 * catalogue has external sources, in which case a tips view made on first use is shown instead.
 * The Restore button shows its title for fewer than two selected images and a count badge
 * otherwise.
 */
#include "KTRedjectedImagesModeController.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTImageBrowserView.h"
#include "KTImageMO.h"
#include "KTImageNavigationView.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTModeChrome.h"
#include "KTModeToolbar.h"
#include "KTMoveToTrashTipsViewController.h"

#include <QFontMetricsF>
#include <QHBoxLayout>

#include <cmath>

// The base mode is built over the filter with ID kTrashImagesFilterID and a predicate on the
// "rejected" key path.
KTRedjectedImagesModeController::KTRedjectedImagesModeController(QObject *parent)
    : KTImageModeController(kTrashImagesFilterID, KTKeyPath(QStringLiteral("rejected")) == true, parent)
{
    setEmptyMessage(tr("No Rejected Images"));
    // The rejects are shown as they are, without their rejected marking.
    screen().imageBrowserView()->setShowsRejectedStatus(false);
    chrome().navigationView()->setShowsRejectedStatus(false);
    imageView()->setShowsRejectedStatus(false);

    m_putBackButton = KTModeToolbar::badgeButton(QStringLiteral("put_back"),
                                                 tr("Restore the selected images (Ctrl+Shift+R)"),
                                                 KTAbstractButton::Momentary, screen().toolBar());
    m_putBackButton->setObjectName(QStringLiteral("putBackButton"));
    m_putBackButton->setPictogramPosition(KTAbstractButton::PictogramLeft);
    m_putBackButton->setTitle(tr("Restore"));
    // Wide enough for its title or a badge.
    const QFontMetricsF metrics(KTAbstractButton::defaultFont());
    // A title measuring 52.3 pixels gives a fixed width of 53 + 48 = 101 pixels, so the button
    // keeps its size when the title gives way to a badge.
    m_putBackButton->setFixedWidth(int(std::ceil(metrics.horizontalAdvance(tr("Restore")))) + 48);
    connect(m_putBackButton, &KTControl::clicked, this, [this] { onPutBack(m_putBackButton); });
    m_moveToTrashButton =
        KTModeToolbar::roundButton(QStringLiteral("trash"), tr("Move every reject to the Trash"),
                                   KTAbstractButton::Momentary, screen().toolBar());
    m_moveToTrashButton->setObjectName(QStringLiteral("moveToTrashButton"));
    connect(m_moveToTrashButton, &KTControl::clicked, this,
            [this] { onMoveToSystemTrash(m_moveToTrashButton); });
    QHBoxLayout *right = screen().toolBar()->rightLayout();
    // indexOf gives -1 when the flag button is not in that layout, so both buttons then go first.
    const int after = right->indexOf(flagImagesButton()) + 1;
    right->insertWidget(after, m_putBackButton);
    right->insertWidget(after + 1, m_moveToTrashButton);
    registerRestoreAction();
}

void KTRedjectedImagesModeController::registerRestoreAction()
{
    // Restore takes the place of Pick and Reject here, and is enabled only while the list holds
    // images.
    actions().remove(KTModeCommand::Pick);
    actions().remove(KTModeCommand::Reject);
    actions().add(KTModeCommand::Restore, {tr("Restore"),
                                           {QKeySequence(QStringLiteral("Ctrl+Shift+R"))},
                                           [this] { onPutBack(nullptr); },
                                           [this] { return !images().isEmpty(); }});
}

KTRedjectedImagesModeController::~KTRedjectedImagesModeController() = default;

void KTRedjectedImagesModeController::setUIEnabled(bool enabled)
{
    KTImageModeController::setUIEnabled(enabled);
    m_moveToTrashButton->setButtonEnabled(enabled);
    m_putBackButton->setButtonEnabled(enabled);
}

void KTRedjectedImagesModeController::validateSelection()
{
    KTImageModeController::validateSelection();
    // Runs after the base validation so the badge counts the selection as it ends up.
    adjustResotoreButtonUI();
}

void KTRedjectedImagesModeController::adjustResotoreButtonUI()
{
    if (!m_putBackButton)
        return;
    const qsizetype count = qsizetype(selectedImages().size());
    if (count < 2) {
        // One selected image or none keeps the title; two or more replace it with the count, so 3
        // gives the badge "3" and no title.
        m_putBackButton->setBadgeString({});
        m_putBackButton->setTitle(tr("Restore"));
    } else {
        m_putBackButton->setBadgeString(QString::number(count));
        m_putBackButton->setTitle({});
    }
}

void KTRedjectedImagesModeController::onPutBack(QObject *)
{
    decide(KTDecision::Restore);
}

QList<KTImageMO *> KTRedjectedImagesModeController::currentRejects() const
{
    KTImageStorage *storage = imageStorage();
    if (!storage)
        return {};
    QList<KTImageMO *> rejects;
    // Read from the catalogue rather than the mode's list, dropping records already deleted and
    // any whose rejected value is unset or false.
    for (KTImageMO *image : storage->imagesFilteredByFilterWithID(kTrashImagesFilterID)) {
        if (!image->isDeleted() && image->rejected().value_or(false))
            rejects.append(image);
    }
    return rejects;
}

void KTRedjectedImagesModeController::onMoveToSystemTrash(QObject *)
{
    KTImageStorage *storage = imageStorage();
    if (!storage)
        return;
    // With external sources nothing is deleted here; the tips view is shown instead.
    if (storage->hasExternalSources()) {
        showMoveToTrashTips();
        return;
    }
    deleteImagesInArray(currentRejects());
}

KTMoveToTrashTipsViewController *KTRedjectedImagesModeController::moveToTrashTipsController()
{
    if (!m_moveToTrashTipsController) {
        const QPointer<KTRedjectedImagesModeController> self(this);
        // The lambda holds a guarded pointer, so once this mode is gone it answers 0.
        m_moveToTrashTipsController = std::make_unique<KTMoveToTrashTipsViewController>([self] {
            KTImageStorage *storage = self ? self->imageStorage() : nullptr;
            return storage ? storage->externalCatalogType() : 0;
        });
    }
    return m_moveToTrashTipsController.get();
}

void KTRedjectedImagesModeController::showMoveToTrashTips()
{
    moveToTrashTipsController()->showFromView(view());
}

KTBadgeButton *KTRedjectedImagesModeController::putBackButton() const
{
    return m_putBackButton;
}

KTAbstractButton *KTRedjectedImagesModeController::moveToTrashButton() const
{
    return m_moveToTrashButton;
}
