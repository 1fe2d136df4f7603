/*
 * Turns next and previous requests into group switches. next and previous work out a wrapped
 * target index from the mode's selected group and its group count. switchToNeighbour checks that
 * target against Compare's two-image rule. switchTo hands the mode's show callback to the
 * KTGroupSwitch as its load step.
 */
#include "KTGroupNavigation.h"

#include "KTAlert.h"
#include "KTGroupModeController.h"

#include <utility>

KTGroupNavigation::KTGroupNavigation(const KTGroupModeController &mode, QWidget *stage, QWidget *content,
                                     std::function<void(qsizetype index)> show, QObject *parent)
    : QObject(parent), m_mode(mode), m_switch(stage, content), m_show(std::move(show))
{}

KTGroupNavigation::~KTGroupNavigation() = default;

bool KTGroupNavigation::canSwitch() const
{
    return m_mode.numberOfGroupsInList() > 1;
}

bool KTGroupNavigation::isAvailable(qsizetype index) const
{
    if (m_mode.UIMode() != kUIModeCompare)
        return true;
    // Only Compare refuses out-of-range indexes, and it also refuses groups of one image. In other
    // modes any index passes, so there the refusal alert never appears.
    return index >= 0 && index < m_mode.numberOfGroupsInList() && m_mode.imagesForGroup(index).size() > 1;
}

void KTGroupNavigation::switchTo(qsizetype index, KTGroupSwitchAnimation animation,
                                 std::function<void()> completion)
{
    m_switch.run(
        animation, [this, index] { m_show(index); }, std::move(completion));
}

void KTGroupNavigation::next()
{
    const qsizetype count = m_mode.numberOfGroupsInList();
    if (count == 0)
        return;
    const std::optional<qsizetype> selected = m_mode.selectedGroupIndex();
    // With no selection, or the last group selected, the target wraps to 0. For example, with 3
    // groups and group 2 selected, 2 + 1 is not below 3, so the target is 0.
    const qsizetype target = selected && *selected + 1 < count ? *selected + 1 : 0;
    switchToNeighbour(target, KTGroupSwitchAnimation::PushFromBottom, tr("Could not switch to next group"));
}

void KTGroupNavigation::previous()
{
    const qsizetype count = m_mode.numberOfGroupsInList();
    if (count == 0)
        return;
    const std::optional<qsizetype> selected = m_mode.selectedGroupIndex();
    // With no selection, the first group, or an index past the list, the target wraps to count -
    // 1. For example, with 3 groups and group 0 selected, the target is 2.
    const qsizetype target = !selected || *selected <= 0 || *selected > count ? count - 1 : *selected - 1;
    switchToNeighbour(target, KTGroupSwitchAnimation::PushFromTop, tr("Could not switch to previous group"));
}

void KTGroupNavigation::switchToNeighbour(qsizetype target, KTGroupSwitchAnimation animation,
                                          const QString &refusal)
{
    if (!isAvailable(target)) {
        KTAlert alert;
        alert.messageText = refusal;
        alert.informativeText = tr("Compare mode could not present group with images count less than 2");
        alert.buttons = {tr("OK")};
        KTAlertPresenter::shared().runModal(alert);
        return;
    }
    // Groups mode switches without a slide, whatever direction the caller asked for.
    switchTo(target, m_mode.UIMode() == kUIModeGroups ? KTGroupSwitchAnimation::None : animation);
}
