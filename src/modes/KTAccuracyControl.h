#pragma once

#include "KTAccuracyPopoverWindowControllerDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class KTAbstractButton;
class KTAccuracyPopoverWindowController;
class KTModeViewSettings;

/// The accuracy of the similarity search as the user of the similar-groups mode sets it: the
/// level in force (1 to 5, or 0 for the expert settings' own, stored per mode under
/// "accuracyLevel"), the popover of levels and the toolbar button that opens it, titled with the
/// popover's name of the level. A level the user chooses is stored, then handed to the mode,
/// which loads its settings and searches with it; when that search is cancelled the previous
/// level is stored again and the mode loads its settings back.
///
/// Threading: main thread only. The button belongs to the mode's screen; the control holds it
/// weakly and owns the popover.
class KTAccuracyControl : public QObject, public KTAccuracyPopoverWindowControllerDelegate
{
    Q_OBJECT
public:
    KTAccuracyControl(KTAbstractButton *button, KTModeViewSettings &settings, QObject *parent = nullptr);
    ~KTAccuracyControl() override;

    int level() const { return m_level; }
    /// Stores `level` (written to the settings when it changes) and shows it in the popover (a
    /// level outside 0 to 5 is stored but not shown).
    void setLevel(int level);
    /// Reads the stored level now and whenever it changes.
    void bindStoredLevel();
    /// The popover's name of the level, also the button's title.
    QString levelName() const { return m_levelName; }
    /// What the mode does: `chosen` loads the settings of a level the user chose (stored already)
    /// and searches with them; `restored` loads the settings of the level taken back after a
    /// cancelled search; `wantsExpertSettings` opens the expert settings window.
    void setHandlers(std::function<void()> chosen, std::function<void()> restored,
                     std::function<void()> wantsExpertSettings);

    /// Makes the popover (once), showing level().
    void createPopover();
    /// Null before createPopover().
    KTAccuracyPopoverWindowController *popover() const { return m_popover.get(); }
    /// While the button is pushed: opens the popover below it (the button pops out when the
    /// popover closes); otherwise closes it.
    void showOrHide();

    // ---- KTAccuracyPopoverWindowControllerDelegate ----

    void accuracyWindowControllerDidSelectAccuracyLevel(unsigned level) override;
    void accuracyWindowControllerDidCancelWithPreviousAccuracyLevel(unsigned level) override;
    void accuracyWindowControllerWantsToShowExpertSettings() override;

private:
    void showLevelName();

    KTModeViewSettings &m_settings;
    QPointer<KTAbstractButton> m_button;
    std::unique_ptr<KTAccuracyPopoverWindowController> m_popover;
    int m_level = 3;
    QString m_levelName;
    std::function<void()> m_chosen;
    std::function<void()> m_restored;
    std::function<void()> m_wantsExpertSettings;
};
