/*
 * Builds the accuracy popover: a strip of five level buttons tagged 1 to 5 and an expert-settings
 * button, in one column. setAccuracyLevel is the one place that pushes buttons and names the
 * level, and it emits accuracyLevelChanged only on a real change. A level click saves the level in
 * force as the previous one, watches the progress sheet, hands the button's tag to the delegate
 * and closes. progressDidCancel later restores that saved level. showRelativeToView pushes the
 * stored level again before showing, because a click leaves pushing to the owner.
 */
#include "KTAccuracyPopoverWindowController.h"

#include "KTAbstractButton.h"
#include "KTDialogControls.h"
#include "KTSegmentedTimeRangeView.h"

#include <QApplication>
#include <QLabel>
#include <QHBoxLayout>
#include <QThread>
#include <QVBoxLayout>

namespace {
constexpr int kLevelButtonWidth = 68;
} // namespace

KTAccuracyPopoverWindowController::KTAccuracyPopoverWindowController(QWidget *parent)
    : KTPopoverWindowController(parent)
{
    m_buttonsContainer = new KTSegmentedTimeRangeView(this);
    m_buttonsContainer->setButtonTitles({tr("Lowest"), tr("Low"), tr("Normal"), tr("High"), tr("Highest")},
                                        this, [this](KTAbstractButton *button) { onSelectAccuracy(button); });
    m_levelButtons = m_buttonsContainer->buttons();
    for (qsizetype i = 0; i < m_levelButtons.size(); ++i) {
        KTAbstractButton *button = m_levelButtons[i];
        // Tags are 1-based so that a tag equals its level: the third button, at index 2, gets tag
        // 3, which onSelectAccuracy passes on unchanged.
        button->setTag(int(i) + 1);
        // The owner sets the level back after a choice; a click alone changes no look.
        button->setBehavior(KTAbstractButton::Momentary);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    // Five buttons at 68 pixels make the strip 340 wide; the width follows kLevelCount, not the
    // number of titles given.
    m_buttonsContainer->setFixedSize(kLevelButtonWidth * int(kLevelCount), 22);
    m_expertSettingsButton = ktPushButton(tr("Expert Settings…"), this);
    connect(m_expertSettingsButton, &KTControl::clicked, this,
            &KTAccuracyPopoverWindowController::onShowSearchSettings);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(10);
    column->addWidget(ktSectionCaption(tr("Similarity accuracy"), this));
    column->addWidget(m_buttonsContainer);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_expertSettingsButton);
    column->addLayout(buttons);
    // Sized from the finished layout and fixed, so the popover never resizes.
    setFixedSize(sizeHint());
    // m_accuracyLevel is already 3 but the name is still empty, so this call stores "Normal" and
    // emits the signal once.
    setAccuracyLevel(3);
}

KTAccuracyPopoverWindowController::~KTAccuracyPopoverWindowController() = default;

KTAbstractButton *KTAccuracyPopoverWindowController::buttonForLevel(unsigned level) const
{
    // Level 0 (kManualLevel) and any level above the button count give no button; level 5 maps to
    // index 4.
    if (level < 1 || level > unsigned(m_levelButtons.size()))
        return nullptr;
    return m_levelButtons[int(level) - 1];
}

void KTAccuracyPopoverWindowController::setAccuracyLevel(unsigned level)
{
    KTAbstractButton *button = buttonForLevel(level);
    // For example, level 2 gives "Low", level 0 gives "Custom" and level 7 gives an empty name.
    const QString name = button ? button->title() : level == kManualLevel ? tr("Custom") : QString();
    for (KTAbstractButton *levelButton : std::as_const(m_levelButtons))
        levelButton->setPushed(levelButton == button);
    // The buttons are pushed again even when nothing changed, which clears a pushed state left by
    // a click; only the signal waits for a real change.
    if (level == m_accuracyLevel && name == m_accuracyLevelName)
        return;
    m_accuracyLevel = level;
    m_accuracyLevelName = name;
    emit accuracyLevelChanged();
}

void KTAccuracyPopoverWindowController::showRelativeToView(QWidget *anchor, Completion completion)
{
    KTAbstractButton *selected = buttonForLevel(m_accuracyLevel);
    // The expert settings' own level has no button: none is pushed, the first takes the keys.
    Q_ASSERT_X(selected || m_accuracyLevel == kManualLevel, "KTAccuracyPopoverWindowController",
               "Cannot get selected button in accuracy window controller");
    if (!selected && m_accuracyLevel != kManualLevel)
        return;
    if (selected)
        selected->setPushed(true);
    KTPopoverWindowController::showRelativeToView(anchor, std::move(completion));
    // value(0) gives null on an empty list instead of reading out of range.
    if (KTAbstractButton *focused = selected ? selected : m_levelButtons.value(0))
        focused->setFocus();
}

void KTAccuracyPopoverWindowController::onSelectAccuracy(KTAbstractButton *sender)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Saved before the delegate can call setAccuracyLevel, so a cancel returns to the level shown
    // before this click.
    m_prevAccuracyLevel = m_accuracyLevel;
    watchProgressSheet();
    if (auto *delegate = m_delegate.get())
        delegate->accuracyWindowControllerDidSelectAccuracyLevel(unsigned(sender->tag()));
    closePopover();
}

void KTAccuracyPopoverWindowController::onShowSearchSettings()
{
    if (auto *delegate = m_delegate.get())
        delegate->accuracyWindowControllerWantsToShowExpertSettings();
    closePopover();
}

void KTAccuracyPopoverWindowController::progressDidCancel()
{
    // The old level's button and name come back before the delegate hears which level was
    // restored.
    setAccuracyLevel(m_prevAccuracyLevel);
    if (auto *delegate = m_delegate.get())
        delegate->accuracyWindowControllerDidCancelWithPreviousAccuracyLevel(m_prevAccuracyLevel);
}
