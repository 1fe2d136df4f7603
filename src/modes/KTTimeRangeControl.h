#pragma once

#include "KTTimeRangePopoverDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KTAbstractButton;
class KTModeViewSettings;
class KTTimeRangePopoverWindowController;

/// The time range of a group mode: the range in force (seconds, stored per mode under
/// "timeRange"), the popover of ranges the user chooses from, and the toolbar button that opens
/// it, whose title and pictograms show the popover's selection. A choice is stored, then handed
/// to the mode, which searches or regroups with it; a range the popover takes back after that
/// run was cancelled is stored again.
///
/// Threading: main thread only. The button belongs to the mode's screen; the control holds it
/// weakly and owns the popover.
class KTTimeRangeControl : public QObject, public KTTimeRangePopoverDelegate
{
    Q_OBJECT
public:
    KTTimeRangeControl(KTAbstractButton *button, KTModeViewSettings &settings, QObject *parent = nullptr);
    ~KTTimeRangeControl() override;

    double timeRange() const { return m_timeRange; }
    /// Stores `seconds`, written to the settings when it changes.
    void setTimeRange(double seconds);
    /// Reads the stored range now and whenever it changes.
    void bindStoredRange();
    /// What the mode does with a range the user chose (already stored).
    void setChosenHandler(std::function<void()> chosen) { m_chosen = std::move(chosen); }

    /// Makes the popover (once): `ranges` in seconds with their `labels`, `description` under
    /// them, showing timeRange().
    void createPopover(const QList<double> &ranges, const QStringList &labels, const QString &description);
    /// Null before createPopover().
    KTTimeRangePopoverWindowController *popover() const { return m_popover.get(); }
    /// Selects `seconds` in the popover without taking it as the user's choice.
    void showRange(double seconds);
    /// The button's title and pictograms follow the popover's selection.
    void updateButton();
    /// While the button is pushed: opens the popover below it showing timeRange() (the button
    /// pops out when the popover closes); otherwise closes it.
    void showOrHide();

    // ---- KTTimeRangePopoverDelegate ----

    /// The button follows; a range the popover selected while closed, and not at the mode's
    /// asking, is stored.
    void timeRangeDidChange(KTTimeRangePopoverWindowController *popover) override;
    /// The choice is stored and handed to the mode.
    void timeRangePopoverDidDone(KTTimeRangePopoverWindowController *popover) override;

signals:
    /// timeRange() changed (read from the settings, chosen, or taken back after a cancel).
    void timeRangeChanged(double seconds);

private:
    KTModeViewSettings &m_settings;
    QPointer<KTAbstractButton> m_button;
    std::unique_ptr<KTTimeRangePopoverWindowController> m_popover;
    double m_timeRange = 0.0;
    bool m_showingRange = false;
    std::function<void()> m_chosen;
};
