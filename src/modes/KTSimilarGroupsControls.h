#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class KTAbstractButton;
class KTGroupModeScreen;
class KTResizablePopUpButton;

/// The controls the similar-groups mode adds to the group mode's toolbar: the sort pop-up and
/// order and the accuracy button among the controls of "Groups", and the group actions at the
/// right (not similar, reject, reject the images not picked and resolve, reject the group,
/// resolve). It builds and holds them, shows those of each sub-mode, and reports their clicks
/// through signals (with the control as sender); it decides nothing.
///
/// Threading: main thread only. The controls belong to the screen's root view; they are held
/// weakly.
class KTSimilarGroupsControls : public QObject
{
    Q_OBJECT
public:
    /// Builds the controls into `screen`'s layouts.
    explicit KTSimilarGroupsControls(KTGroupModeScreen &screen, QObject *parent = nullptr);
    ~KTSimilarGroupsControls() override;

    /// Shows the group actions of `mode`: reject and not similar outside "Groups", reject the
    /// images not picked in "Group", reject the group in "Groups".
    void showSubMode(const QString &mode);
    /// The sort pop-up shows the key of `tag`, the order toggle is pushed for `descending`.
    void showSort(int tag, bool descending);
    void setSortEnabled(bool enabled);
    void setGroupActionsEnabled(bool enabled);

    KTAbstractButton *accuracyButton() const;
    KTAbstractButton *resolveGroupButton() const;
    KTAbstractButton *trashGroupButton() const;
    KTAbstractButton *deleteUnflaggedImagesButton() const;
    KTAbstractButton *deleteGroupButton() const;
    KTAbstractButton *notDuplicateButton() const;
    KTResizablePopUpButton *switchSortKeyButton() const;
    KTAbstractButton *switchSortOrderButton() const;

signals:
    void sortKeyChosen(QObject *sender);
    void sortOrderClicked(QObject *sender);
    void accuracyClicked(QObject *sender);
    void notSimilarClicked(QObject *sender);
    void rejectClicked(QObject *sender);
    /// Either of the two buttons that reject the group (or its images not picked).
    void deleteGroupClicked(QObject *sender);
    void resolveClicked(QObject *sender);

private:
    void buildSortAndAccuracy(KTGroupModeScreen &screen);
    void buildGroupActions(KTGroupModeScreen &screen);
    KTAbstractButton *actionButton(const QString &pictogram, const QString &toolTip, const QString &name,
                                   QWidget *holder, void (KTSimilarGroupsControls::*clicked)(QObject *));

    QPointer<KTAbstractButton> m_accuracyButton;
    QPointer<KTAbstractButton> m_resolveGroupButton;
    QPointer<KTAbstractButton> m_trashGroupButton;
    QPointer<KTAbstractButton> m_deleteUnflaggedImagesButton;
    QPointer<KTAbstractButton> m_deleteGroupButton;
    QPointer<KTAbstractButton> m_notDuplicateButton;
    QPointer<KTResizablePopUpButton> m_switchSortKeyButton;
    QPointer<KTAbstractButton> m_switchSortOrderButton;
};
