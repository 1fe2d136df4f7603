#pragma once

#include "KTCatalogNotifications.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>

class KTImageGroupMO;
class KTImageMO;
class KTObjectContext;
class KTUndoManager;
class QObject;

/// A culling decision on images: what every pick and reject control of every view asks for.
enum class KTDecision
{
    /// picked := YES.
    Pick,
    /// picked := NO.
    Unpick,
    /// Pick, or Unpick when the deciding image is picked already; the deciding image is the
    /// active one when it is among the images, else every image (all picked: Unpick). Decided
    /// from the records, whatever a button shows.
    TogglePick,
    /// rejected := YES; the groups it settles are resolved (see moveImagesToTrash()).
    Reject,
    /// rejected := NO: the image is taken back out of the rejects (its pick is kept).
    Restore,
    /// Reject, or Restore when the deciding image (as for TogglePick) is rejected already.
    ToggleReject,
};

/// What a decision changed.
struct KTDecisionResult
{
    /// The images whose state changed, in the order given.
    QList<KTImageMO *> changed;
    bool isEmpty() const { return changed.isEmpty(); }
};

/// The culling decisions on records of the main context: rejecting images, resolving and
/// deleting similar groups, taking images out of their groups, and removing records. A group is
/// settled when none of its images is unrejected; every change of rejection or membership
/// resolves the groups it settled and dissolves those left with one image. The images of a
/// group a decision ended remember it, so that restoring one of them brings the group back. The changes are
/// ordinary main-context edits, so the undo manager records them; the caller clears the undo stack where
/// records were removed for good.
///
/// Threading: main thread only; every call finishes its work (change notifications included)
/// before it returns.
class KTImageDecisions
{
    Q_DECLARE_TR_FUNCTIONS(KTImageDecisions)

public:
    /// `sender` is the object of the resolution notifications; `undo` (may be null) names each
    /// decision's undo step.
    KTImageDecisions(KTObjectContext &mainContext, QObject *sender, KTUndoManager *undo = nullptr);

    /// The one way a pick or a reject is made: applies `decision` to `images` (null, deleted and
    /// repeated records are skipped; `active` is the deciding image of the toggles, may be null),
    /// names the undo step ("Pick", "Reject", ...) when anything changed, and delivers the change
    /// notifications before it returns.
    KTDecisionResult decide(KTDecision decision, const QList<KTImageMO *> &images,
                            KTImageMO *active = nullptr);

    /// Rejects every image of each group that is not picked (dates all of them), posts
    /// "ImageGroupHasBeenResolved" and deletes the group.
    void resolveGroups(const QList<KTImageGroupMO *> &groups);
    /// Rejects every image of each group, picked ones too, and deletes the group; no notification.
    void deleteGroups(const QList<KTImageGroupMO *> &groups);
    /// Rejects the images not rejected yet (files and records stay) and resolves the groups that
    /// became settled.
    void moveImagesToTrash(const QList<KTImageMO *> &images);
    /// Asks whether to reject the images of `imagesList` that lie in the folder of `image` (an
    /// exact string match of the folder, so subfolders are not included) and rejects them on "Yes".
    void moveImagesLocatedInSameFolderToTrashWithImage(KTImageMO *image,
                                                       const QList<KTImageMO *> &imagesList);
    /// Deletes the records (files stay) and resolves the groups that became settled.
    void deleteImagesFromDB(const QList<KTImageMO *> &images);
    /// Takes each image out of its group; a group is resolved only when it became settled.
    void deleteImagesFromGroups(const QList<KTImageMO *> &images);
    /// Deletes the records of trashed images and resolves the groups that became settled.
    void deleteTrashedImages(const QList<KTImageMO *> &images);
    /// Resolves the settled groups among `groups` and dissolves those left with a single
    /// unrejected image (it leaves the group, keeping its decisions).
    void validateUpdatedGroups(const QSet<KTImageGroupMO *> &groups);
    /// Brings back into their similar group the images among `images` that are undecided again
    /// (restored or unpicked) after a decision ended that group: the group is made again, under
    /// its old identifier, with every image it held that has no group now, whatever their
    /// decisions. Does not process the pending changes.
    void regroupUndecidedImages(const QList<KTImageMO *> &images);

private:
    void dissolveGroups(const QList<KTImageGroupMO *> &groups);

    /// Names the open undo step, when a change opened one.
    void nameUndoStep(const QString &name);

    KTObjectContext &m_context;
    QObject *m_sender;
    KTUndoManager *m_undo;
};
