#pragma once

#include "KTGroupSwitch.h"

#include <QObject>
#include <QString>

#include <functional>

class KTGroupModeController;

/// Moving between the groups of a group mode: to the next group (the first after the last), to
/// the previous one (the last before the first), or to any group by its position, the content
/// sliding outside "Groups" (KTGroupSwitch). "Compare" refuses a group of fewer than two images
/// with an alert, and nothing changes.
///
/// Threading: main thread only. It reads the mode it belongs to and shows a group through the
/// mode's `show`.
class KTGroupNavigation : public QObject
{
    Q_OBJECT
public:
    /// For `mode`, sliding `content` on `stage`; `show` makes group `index` the selected group
    /// and loads it.
    KTGroupNavigation(const KTGroupModeController &mode, QWidget *stage, QWidget *content,
                      std::function<void(qsizetype index)> show, QObject *parent = nullptr);
    ~KTGroupNavigation() override;

    /// With more than one group.
    bool canSwitch() const;
    /// Outside "Compare" always; in "Compare" only for a group of at least two images.
    bool isAvailable(qsizetype index) const;
    /// Shows group `index`, sliding as `animation` says (immediately while animations are off or
    /// for None), then calls `completion` once.
    void switchTo(qsizetype index, KTGroupSwitchAnimation animation, std::function<void()> completion = {});
    bool isSwitching() const { return m_switch.isSwitching(); }
    void next();
    void previous();
    /// Stops a slide where it is, without its completion (the mode is going away).
    void cancel() { m_switch.cancel(); }

private:
    void switchToNeighbour(qsizetype target, KTGroupSwitchAnimation animation, const QString &refusal);

    const KTGroupModeController &m_mode;
    KTGroupSwitch m_switch;
    std::function<void(qsizetype index)> m_show;
};
