/*
 * Builds the similar-groups mode's toolbar controls into the screen's layouts and relays each
 * click as a signal that carries the clicked button as its sender. The constructor puts the sort
 * pop-up, the sort order toggle and the accuracy button among the "Groups" controls, then appends
 * the five group actions to the actions layout. showSubMode and the enable setters only change the
 * visibility or enabled state of those buttons. The buttons are held through QPointer, so every
 * accessor returns null once the screen's widgets have been destroyed.
 */
#include "KTSimilarGroupsControls.h"

#include "KTAbstractButton.h"
#include "KTBaseUIModeController.h"
#include "KTGroupModeScreen.h"
#include "KTModeToolbar.h"
#include "KTResizablePopUpButton.h"

#include <QHBoxLayout>

KTSimilarGroupsControls::KTSimilarGroupsControls(KTGroupModeScreen &screen, QObject *parent) : QObject(parent)
{
    buildSortAndAccuracy(screen);
    buildGroupActions(screen);
}

KTSimilarGroupsControls::~KTSimilarGroupsControls() = default;

void KTSimilarGroupsControls::buildSortAndAccuracy(KTGroupModeScreen &screen)
{
    QWidget *groupsControls = screen.groupsModeControls();
    // The four titles are the pop-up's entries. showSort later selects one of them by tag, so the
    // receiver of sortKeyChosen reads the choice from the button it is sent.
    m_switchSortKeyButton = KTModeToolbar::sortKeyPopUpButton(
        {tr("Date Created"), tr("Date Modified"), tr("Name"), tr("Group Size")},
        tr("Sort the groups by their first image, or by size"), groupsControls);
    // The lambda reads the QPointer at click time rather than capturing the button. The button is
    // passed as sender so that one slot can tell the controls apart.
    connect(m_switchSortKeyButton, &KTControl::clicked, this,
            [this] { emit sortKeyChosen(m_switchSortKeyButton); });
    m_switchSortOrderButton = KTModeToolbar::roundButton(QStringLiteral("sort_ascending"), tr("Sort order"),
                                                         KTAbstractButton::Toggle, groupsControls);
    m_switchSortOrderButton->setObjectName(QStringLiteral("switchSortOrderButton"));
    // This pictogram appears while the toggle is pushed, and showSort pushes the toggle for a
    // descending order, so the icon follows the order it shows.
    m_switchSortOrderButton->setPushedPictogramName(QStringLiteral("sort_descending"));
    connect(m_switchSortOrderButton, &KTControl::clicked, this,
            [this] { emit sortOrderClicked(m_switchSortOrderButton); });
    // Unlike the other controls, this one is not made by KTModeToolbar. It is sized by hand to 88
    // by 24 and given a dropdown look.
    m_accuracyButton = new KTAbstractButton(groupsControls);
    m_accuracyButton->setObjectName(QStringLiteral("accuracyButton"));
    m_accuracyButton->setNormalStateThreeImageName(QStringLiteral("dropdown"));
    m_accuracyButton->setPushedStateThreeImageName(QStringLiteral("dropdown_on"));
    m_accuracyButton->setBehavior(KTAbstractButton::Toggle);
    m_accuracyButton->setToolTip(tr("How alike the images of a group must be"));
    m_accuracyButton->setFixedSize(88, 24);
    connect(m_accuracyButton, &KTControl::clicked, this, [this] { emit accuracyClicked(m_accuracyButton); });
    screen.timeRangeButton()->setToolTip(tr("Only images taken within this time are compared"));
    // Before the time range.
    int position = 0;
    // position is increased after each insert, so the three controls keep this order. Inserting
    // each one at 0 would reverse them.
    for (QWidget *control : {static_cast<QWidget *>(m_switchSortKeyButton.data()),
                             static_cast<QWidget *>(m_switchSortOrderButton.data()),
                             static_cast<QWidget *>(m_accuracyButton.data())})
        screen.groupsModeControlsLayout()->insertWidget(position++, control);
}

void KTSimilarGroupsControls::buildGroupActions(KTGroupModeScreen &screen)
{
    // What each sub-mode offers on the group and its images.
    QHBoxLayout *actions = screen.groupActionsLayout();
    QWidget *holder = actions->parentWidget();
    using C = KTSimilarGroupsControls;
    // Two of these buttons share a signal: deleteUnflaggedImagesButton and deleteGroupButton both
    // emit deleteGroupClicked. showSubMode decides which of them is visible, and the receiver can
    // tell them apart by sender.
    m_notDuplicateButton = actionButton(QStringLiteral("ungroup"), tr("Not similar: take out of the group"),
                                        QStringLiteral("notDuplicateButton"), holder, &C::notSimilarClicked);
    m_trashGroupButton = actionButton(QStringLiteral("reject"), tr("Reject (Ctrl+R)"),
                                      QStringLiteral("trashGroupButton"), holder, &C::rejectClicked);
    m_deleteUnflaggedImagesButton =
        actionButton(QStringLiteral("trash"), tr("Reject the images not picked and resolve the group"),
                     QStringLiteral("deleteUnflaggedImagesButton"), holder, &C::deleteGroupClicked);
    m_deleteGroupButton = actionButton(QStringLiteral("trash"),
                                       tr("Reject the group (the images not picked, when any is picked)"),
                                       QStringLiteral("deleteGroupButton"), holder, &C::deleteGroupClicked);
    m_resolveGroupButton = actionButton(
        QStringLiteral("resolve"), tr("Resolve the group: keep the picks, reject the rest (Ctrl+Return)"),
        QStringLiteral("resolveGroupButton"), holder, &C::resolveClicked);
    for (QWidget *button : {static_cast<QWidget *>(m_notDuplicateButton.data()),
                            static_cast<QWidget *>(m_trashGroupButton.data()),
                            static_cast<QWidget *>(m_deleteUnflaggedImagesButton.data()),
                            static_cast<QWidget *>(m_deleteGroupButton.data()),
                            static_cast<QWidget *>(m_resolveGroupButton.data())})
        actions->addWidget(button);
    // The 10 px of spacing follows the last action button, at the end of the layout.
    actions->addSpacing(10);
}

KTAbstractButton *KTSimilarGroupsControls::actionButton(const QString &pictogram, const QString &toolTip,
                                                        const QString &name, QWidget *holder,
                                                        void (KTSimilarGroupsControls::*clicked)(QObject *))
{
    KTAbstractButton *button =
        KTModeToolbar::roundButton(pictogram, toolTip, KTAbstractButton::Momentary, holder);
    button->setObjectName(name);
    // clicked is a pointer to one of this class's signals, so one helper can wire every action
    // button. The captured button is passed on as the sender.
    connect(button, &KTControl::clicked, this, [this, button, clicked] { emit(this->*clicked)(button); });
    return button;
}

void KTSimilarGroupsControls::showSubMode(const QString &mode)
{
    // For example, with mode "Groups", reject and not-similar are hidden and deleteGroupButton is
    // shown. With any other mode, reject and not-similar are shown and deleteGroupButton is
    // hidden. deleteUnflaggedImagesButton is shown only for kUIModeGroup, so for a mode that is
    // neither, both trash buttons are hidden.
    const bool groups = mode == kUIModeGroups;
    m_trashGroupButton->setHidden(groups);
    m_notDuplicateButton->setHidden(groups);
    m_deleteUnflaggedImagesButton->setVisible(mode == kUIModeGroup);
    m_deleteGroupButton->setVisible(groups);
}

void KTSimilarGroupsControls::showSort(int tag, bool descending)
{
    m_switchSortKeyButton->selectItemWithTag(tag);
    // Passing true pushes the toggle, which shows the sort_descending pictogram.
    m_switchSortOrderButton->setPushed(descending);
}

void KTSimilarGroupsControls::setSortEnabled(bool enabled)
{
    // The sort key and the sort order are always enabled together. The accuracy button is not
    // affected.
    m_switchSortKeyButton->setButtonEnabled(enabled);
    m_switchSortOrderButton->setButtonEnabled(enabled);
}

void KTSimilarGroupsControls::setGroupActionsEnabled(bool enabled)
{
    // All five action buttons change together, including any that showSubMode has hidden.
    for (KTAbstractButton *button :
         {m_resolveGroupButton.data(), m_deleteGroupButton.data(), m_deleteUnflaggedImagesButton.data(),
          m_notDuplicateButton.data(), m_trashGroupButton.data()})
        button->setButtonEnabled(enabled);
}

// The accessors return null once the screen has destroyed the button.
KTAbstractButton *KTSimilarGroupsControls::accuracyButton() const
{
    return m_accuracyButton;
}

KTAbstractButton *KTSimilarGroupsControls::resolveGroupButton() const
{
    return m_resolveGroupButton;
}

KTAbstractButton *KTSimilarGroupsControls::trashGroupButton() const
{
    return m_trashGroupButton;
}

KTAbstractButton *KTSimilarGroupsControls::deleteUnflaggedImagesButton() const
{
    return m_deleteUnflaggedImagesButton;
}

KTAbstractButton *KTSimilarGroupsControls::deleteGroupButton() const
{
    return m_deleteGroupButton;
}

KTAbstractButton *KTSimilarGroupsControls::notDuplicateButton() const
{
    return m_notDuplicateButton;
}

KTResizablePopUpButton *KTSimilarGroupsControls::switchSortKeyButton() const
{
    return m_switchSortKeyButton;
}

KTAbstractButton *KTSimilarGroupsControls::switchSortOrderButton() const
{
    return m_switchSortOrderButton;
}
