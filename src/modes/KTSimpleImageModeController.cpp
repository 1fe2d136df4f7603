/*
 * An image mode that lists the images its predicate passes and adds a momentary trash button to
 * the toolbar. A click on that button rejects or restores the active image through decide(). The
 * share button is unpushed when there is nothing to reject, and it is enabled or disabled along
 * with the rest of the UI.
 */
#include "KTSimpleImageModeController.h"

#include "KTAbstractButton.h"
#include "KTBadgeButton.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTModeToolbar.h"

#include <QHBoxLayout>

// By default the mode shows every image whose "rejected" key is not true, under the timeline
// images filter ID.
KTSimpleImageModeController::KTSimpleImageModeController(QObject *parent)
    : KTSimpleImageModeController(kTimeLineImagesFilterID, KTKeyPath(QStringLiteral("rejected")) != true,
                                  parent)
{
    // Shown as it stands, not looked up.
    setEmptyMessage(QStringLiteral("No Images"));
}

KTSimpleImageModeController::KTSimpleImageModeController(const QString &filterID,
                                                         const KTPredicate &predicate, QObject *parent)
    : KTImageModeController(filterID, predicate, parent)
{
    addTrashButton();
}

void KTSimpleImageModeController::addTrashButton()
{
    m_trashButton = KTModeToolbar::roundButton(QStringLiteral("reject"), tr("Reject or restore (Ctrl+R)"),
                                               KTAbstractButton::Momentary, screen().toolBar());
    m_trashButton->setObjectName(QStringLiteral("trashButton"));
    connect(m_trashButton, &KTControl::clicked, this, [this] { onToTrash(m_trashButton); });
    QHBoxLayout *right = screen().toolBar()->rightLayout();
    // The trash button goes right after the flag button. If the flag button is not in this layout,
    // indexOf() gives -1, so the trash button goes first.
    right->insertWidget(right->indexOf(flagImagesButton()) + 1, m_trashButton);
}

KTAbstractButton *KTSimpleImageModeController::trashButton() const
{
    return m_trashButton;
}

void KTSimpleImageModeController::onToTrash(QObject *)
{
    KTImageMO *active = activeImageMO();
    // An unknown file state (nullopt) counts as a missing file, so in that case nothing is
    // decided.
    if (!active || !active->originalFileExists().value_or(false)) {
        if (KTBadgeButton *share = shareButton())
            share->setPushed(false);
        return;
    }
    decide(KTDecision::ToggleReject);
}

void KTSimpleImageModeController::setUIEnabled(bool enabled)
{
    KTImageModeController::setUIEnabled(enabled);
    // The share button is looked up on each call and may be null.
    if (KTBadgeButton *share = shareButton())
        share->setButtonEnabled(enabled);
}
