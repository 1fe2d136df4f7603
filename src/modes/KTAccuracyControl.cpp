/*
 * Holds a mode's accuracy level, stores each change per mode, and mirrors it into a popover that
 * is made on first need and whose level name becomes the toolbar button's title. showOrHide
 * follows the button's pushed state to open or close that popover. The popover reports back
 * through the delegate methods, which set the level and then run the mode's handlers given to
 * setHandlers.
 */
#include "KTAccuracyControl.h"

#include "KTAbstractButton.h"
#include "KTAccuracyPopoverWindowController.h"
#include "KTModeViewSettings.h"

#include <utility>

namespace {

const QString kAccuracyLevelKey = QStringLiteral("accuracyLevel");

} // namespace

KTAccuracyControl::KTAccuracyControl(KTAbstractButton *button, KTModeViewSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_button(button)
{}

KTAccuracyControl::~KTAccuracyControl()
{
    // The popover reports to the control while it goes: the mode hears nothing of it.
    m_chosen = {};
    m_restored = {};
    m_wantsExpertSettings = {};
    m_popover.reset();
}

void KTAccuracyControl::setHandlers(std::function<void()> chosen, std::function<void()> restored,
                                    std::function<void()> wantsExpertSettings)
{
    m_chosen = std::move(chosen);
    m_restored = std::move(restored);
    m_wantsExpertSettings = std::move(wantsExpertSettings);
}

void KTAccuracyControl::setLevel(int level)
{
    // Saving only on a change means re-applying the level in force, as createPopover and the bound
    // callback do, writes nothing.
    if (level != m_level) {
        m_level = level;
        m_settings.savePerMode(level, kAccuracyLevelKey);
    }
    // Only levels from kManualLevel to kLevelCount inclusive reach the popover; any other value
    // stays in m_level and the settings.
    if (m_popover && level >= int(KTAccuracyPopoverWindowController::kManualLevel) &&
        level <= int(KTAccuracyPopoverWindowController::kLevelCount))
        m_popover->setAccuracyLevel(unsigned(level));
}

void KTAccuracyControl::bindStoredLevel()
{
    m_settings.bindPerMode(kAccuracyLevelKey, [this](const QVariant &value) { setLevel(value.toInt()); });
}

void KTAccuracyControl::createPopover()
{
    if (m_popover)
        return;
    m_popover = std::make_unique<KTAccuracyPopoverWindowController>();
    m_popover->setDelegate(this);
    // Puts the current level into the new popover; the unchanged value is not saved again.
    setLevel(m_level);
    // The popover's name of the level follows its level, which follows the mode's.
    connect(m_popover.get(), &KTAccuracyPopoverWindowController::accuracyLevelChanged, this,
            [this] { showLevelName(); });
    showLevelName();
}

void KTAccuracyControl::showLevelName()
{
    // Needs m_popover; both callers run only after it exists.
    m_levelName = m_popover->accuracyLevelName();
    if (m_button)
        m_button->setTitle(m_levelName);
}

void KTAccuracyControl::showOrHide()
{
    if (!m_button)
        return;
    if (!m_button->isPushed()) {
        if (m_popover)
            m_popover->closePopover();
        return;
    }
    createPopover();
    if (m_popover->isShown())
        return;
    // The close callback may run after the button is gone; the guarded copy lets it skip the
    // button then.
    const QPointer<KTAbstractButton> button(m_button);
    m_popover->showRelativeToView(m_button, [button] {
        if (button)
            button->setPushed(false);
    });
}

void KTAccuracyControl::accuracyWindowControllerDidSelectAccuracyLevel(unsigned level)
{
    // Picking the level already in force stores nothing and does not call the chosen handler, so
    // no new search starts.
    if (int(level) == m_level)
        return;
    setLevel(int(level));
    if (m_chosen)
        m_chosen();
}

void KTAccuracyControl::accuracyWindowControllerDidCancelWithPreviousAccuracyLevel(unsigned level)
{
    // Unlike a selection, a cancel always applies the previous level and calls the restored
    // handler.
    setLevel(int(level));
    // The expert window shows the settings of the level in force again.
    if (m_restored)
        m_restored();
}

void KTAccuracyControl::accuracyWindowControllerWantsToShowExpertSettings()
{
    if (m_wantsExpertSettings)
        m_wantsExpertSettings();
}
