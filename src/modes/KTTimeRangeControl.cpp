#include "KTTimeRangeControl.h"

#include "KTAbstractButton.h"
#include "KTModeViewSettings.h"
#include "KTTimeRangePopoverWindowController.h"

#include <utility>

namespace {

const QString kTimeRangeKey = QStringLiteral("timeRange");

} // namespace

KTTimeRangeControl::KTTimeRangeControl(KTAbstractButton *button, KTModeViewSettings &settings,
                                       QObject *parent)
    : QObject(parent), m_settings(settings), m_button(button)
{}

KTTimeRangeControl::~KTTimeRangeControl()
{
    // The popover reports to the control while it goes: the mode hears nothing of it.
    m_chosen = {};
    m_popover.reset();
}

void KTTimeRangeControl::setTimeRange(double seconds)
{
    if (seconds == m_timeRange)
        return;
    m_timeRange = seconds;
    m_settings.savePerMode(seconds, kTimeRangeKey);
    emit timeRangeChanged(seconds);
}

void KTTimeRangeControl::bindStoredRange()
{
    m_settings.bindPerMode(kTimeRangeKey, [this](const QVariant &value) { setTimeRange(value.toDouble()); });
}

void KTTimeRangeControl::createPopover(const QList<double> &ranges, const QStringList &labels,
                                       const QString &description)
{
    if (m_popover)
        return;
    m_popover = std::make_unique<KTTimeRangePopoverWindowController>(ranges, labels);
    m_popover->setDescriptionString(description);
    m_popover->setDelegate(this);
    showRange(m_timeRange);
    updateButton();
}

void KTTimeRangeControl::showRange(double seconds)
{
    if (!m_popover)
        return;
    m_showingRange = true;
    m_popover->setTimeRange(seconds);
    m_showingRange = false;
}

void KTTimeRangeControl::updateButton()
{
    if (!m_button || !m_popover)
        return;
    m_button->setTitle(m_popover->timeRangeString());
    m_button->setPictogram(m_popover->timeRangeIcon());
    m_button->setPushedPictogram(m_popover->pushedTimeRangeIcon());
}

void KTTimeRangeControl::showOrHide()
{
    if (!m_button || !m_popover)
        return;
    if (!m_button->isPushed()) {
        m_popover->closePopover();
        return;
    }
    if (m_popover->isShown())
        return;
    showRange(m_timeRange);
    const QPointer<KTAbstractButton> button(m_button);
    m_popover->showRelativeToView(m_button, [button] {
        if (button)
            button->setPushed(false);
    });
}

void KTTimeRangeControl::timeRangeDidChange(KTTimeRangePopoverWindowController *popover)
{
    updateButton();
    // A choice is stored (again) when it is done; what else changes the popover's range without
    // the mode asking is its return to the previous range after the run was cancelled, which the
    // stored range follows too.
    if (!m_showingRange && popover && !popover->isShown())
        setTimeRange(popover->timeRange());
}

void KTTimeRangeControl::timeRangePopoverDidDone(KTTimeRangePopoverWindowController *popover)
{
    setTimeRange(popover->timeRange());
    if (m_chosen)
        m_chosen();
    updateButton();
}
