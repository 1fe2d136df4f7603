/*
 * Creates a pick button and a reject button over a view and keeps their on state bound to a
 * record's picked and rejected values. Their visibility comes from a switch, the pointer position
 * and the record, and they move to new frames with optional geometry animations. A click is sent
 * to the storage returned by the catalogue callback. That callback is called anew on each click
 * and may return null, in which case nothing happens. The visibility methods read m_record, so
 * setRecord is expected to have given a record before they run.
 */
#include "KTImageDecisionButtons.h"

#include "KTAnimations.h"
#include "KTBinding.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTNamedImages.h"
#include "KTObjectContext.h"
#include "KTOnOffButton.h"

#include <QPropertyAnimation>

// The helper is a child of the view, and so are both buttons, so the view's lifetime bounds all of
// them.
KTImageDecisionButtons::KTImageDecisionButtons(QWidget *view, std::function<KTImageStorage *()> catalogue)
    : QObject(view), m_catalogue(std::move(catalogue))
{
    // Both images are taken at the view's pixel ratio, and the button's size comes from the off
    // image's natural size.
    const auto makeButton = [view](const QString &off, const QString &on) {
        auto *button = new KTOnOffButton(view);
        const qreal ratio = view->devicePixelRatioF();
        button->setImage(KTNamedImages::shared().image(off, ratio));
        button->updateImage();
        button->setAlternateImage(KTNamedImages::shared().image(on, ratio));
        button->updateAlternateImage();
        button->resize(KTNamedImages::shared().naturalSize(off).toSize());
        return button;
    };
    m_flagButton = makeButton(QStringLiteral("picked_btn_img"), QStringLiteral("picked_btn_img_on"));
    m_rejectButton = makeButton(QStringLiteral("reject_icon_small"), QStringLiteral("revert_btn_img"));
    m_flagButton->setToolTip(tr("Pick (Ctrl+P)"));
    m_rejectButton->setToolTip(tr("Reject or restore (Ctrl+R)"));
    connect(m_flagButton, &KTControl::clicked, this, &KTImageDecisionButtons::onFlagButton);
    connect(m_rejectButton, &KTControl::clicked, this, &KTImageDecisionButtons::onRejectButton);
    // Each button has its own geometry animation, kept so that a later placement can stop it.
    m_flagAnimation = new QPropertyAnimation(m_flagButton, "geometry", this);
    m_rejectAnimation = new QPropertyAnimation(m_rejectButton, "geometry", this);
}

// A null record, or one outside the main context, is still stored but not bound.
void KTImageDecisionButtons::setRecord(KTImageMO *record)
{
    m_record = record;
    if (!record || !record->context() || !record->context()->isMainContext())
        return;
    kt_bindStateToObject(m_flagButton, KTBindingSource(record), QStringLiteral("picked"));
    kt_bindStateToObject(m_rejectButton, KTBindingSource(record), QStringLiteral("rejected"));
}

bool KTImageDecisionButtons::recordFileExists() const
{
    // An unknown file state counts as missing, so both buttons stay hidden.
    return m_record && m_record->originalFileExists().value_or(false);
}

void KTImageDecisionButtons::adjustFlagVisibility(bool pointerOverImage)
{
    // For example, a picked record stays flagged with the pointer away, while a rejected one hides
    // the flag even with the pointer over it.
    const bool visible = m_switchedOn && recordFileExists() && !m_record->rejected().value_or(false) &&
                         (pointerOverImage || m_record->picked().value_or(false));
    m_flagButton->setVisible(visible);
    // Raised above sibling widgets, so the flag is not drawn under the image.
    if (visible)
        m_flagButton->raise();
}

void KTImageDecisionButtons::adjustRejectVisibility(bool pointerOverImage)
{
    // Unlike the flag, the reject button ignores whether the record is picked.
    const bool visible =
        m_switchedOn && recordFileExists() && (pointerOverImage || m_record->rejected().value_or(false));
    m_rejectButton->setVisible(visible);
}

void KTImageDecisionButtons::setSwitchedOn(bool on, bool pointerOverImage)
{
    // A repeated value returns early, so the visibility set by the rules is not overwritten.
    if (on == m_switchedOn)
        return;
    m_switchedOn = on;
    // Only the switch and the pointer count here; the next pointer movement applies the record's
    // rules again.
    const bool visible = m_followsPointer ? on && pointerOverImage : on;
    m_flagButton->setVisible(visible);
    m_rejectButton->setVisible(visible);
}

bool KTImageDecisionButtons::isEnabled() const
{
    // Reports enabled only while both buttons are enabled.
    return m_flagButton->isEnabled() && m_rejectButton->isEnabled();
}

void KTImageDecisionButtons::setEnabled(bool enabled)
{
    m_flagButton->setEnabled(enabled);
    m_rejectButton->setEnabled(enabled);
}

void KTImageDecisionButtons::place(const QRect &flagFrame, const QRect &rejectFrame, KTAnimated animated)
{
    // Any running move is stopped first, so a new target replaces one still in flight. The move is
    // animated only when asked for, animations are on, and the frame actually changes; otherwise
    // the button jumps straight to its frame.
    const auto place = [animated](KTOnOffButton *button, QPropertyAnimation *animation, const QRect &target) {
        animation->stop();
        if (animated == KTAnimated::Yes && KTAnimations::isEnabled() && button->geometry() != target) {
            animation->setStartValue(button->geometry());
            animation->setEndValue(target);
            KTAnimations::start(animation, kAnimationDuration);
        } else {
            button->setGeometry(target);
        }
    };
    place(m_flagButton, m_flagAnimation, flagFrame);
    place(m_rejectButton, m_rejectAnimation, rejectFrame);
}

void KTImageDecisionButtons::onFlagButton()
{
    // Decided from the record, whatever the button shows.
    if (KTImageStorage *storage = m_catalogue(); storage && m_record)
        storage->decide(KTDecision::TogglePick, {m_record.get()}, m_record.get());
}

void KTImageDecisionButtons::onRejectButton()
{
    if (KTImageStorage *storage = m_catalogue(); storage && m_record)
        storage->decide(KTDecision::ToggleReject, {m_record.get()}, m_record.get());
}
