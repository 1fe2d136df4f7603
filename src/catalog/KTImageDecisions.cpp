/*
 * Applies culling decisions to main-context records and keeps the similar groups consistent with
 * them. decide() filters the targets and settles a toggle's direction from the active image, or
 * else from all targets. It writes the flags, sending rejects through moveImagesToTrash(), names
 * the undo step and processes the pending changes. moveImagesToTrash(), deleteTrashedImages() and
 * deleteImagesFromGroups() gather the groups they touched for validateUpdatedGroups(), which
 * resolves the groups with no unrejected image and dissolves the groups of one.
 * regroupUndecidedImages() rebuilds a group from the resolvedGroupID that ending it wrote into its
 * images.
 */
#include "KTImageDecisions.h"

#include "KTAlert.h"
#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTImageGroupMO.h"
#include "KTImageMO.h"
#include "KTNotificationCenter.h"
#include "KTObjectContext.h"
#include "KTPredicate.h"
#include "KTRecordRef.h"
#include "KTUndoManager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {

// A record with no rejected value counts as not rejected.
bool isRejected(const KTImageMO &image)
{
    return image.rejected().value_or(false);
}

QString folderOfPath(const QString &path)
{
    // Everything before the last slash: "/a/b/c.jpg" gives "/a/b", and a path without a slash
    // gives a null string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

KTImageDecisions::KTImageDecisions(KTObjectContext &mainContext, QObject *sender, KTUndoManager *undo)
    : m_context(mainContext), m_sender(sender), m_undo(undo)
{
    Q_ASSERT(isMainThread());
}

void KTImageDecisions::nameUndoStep(const QString &name)
{
    // Only right after a change: with no step open the name would go to an older step.
    if (m_undo && m_undo->groupingLevel() > 0)
        m_undo->setActionName(name);
}

KTDecisionResult KTImageDecisions::decide(KTDecision decision, const QList<KTImageMO *> &images,
                                          KTImageMO *active)
{
    // Keeps the first occurrence of each record, so result.changed follows the caller's order.
    QList<KTImageMO *> targets;
    for (KTImageMO *image : images) {
        if (image && !image->isDeleted() && !targets.contains(image))
            targets.append(image);
    }
    KTDecisionResult result;
    if (targets.isEmpty())
        return result;
    // The active image decides a toggle only when it is a target. E.g. three targets with only the
    // first picked and no active image: not all are picked, so TogglePick picks and changes the
    // other two.
    const KTImageMO *decider = active && targets.contains(active) ? active : nullptr;
    const auto holds = [&](auto state) {
        return decider ? state(*decider)
                       : std::all_of(targets.begin(), targets.end(),
                                     [&](const KTImageMO *image) { return state(*image); });
    };
    const auto isPicked = [](const KTImageMO &image) { return image.picked().value_or(false); };

    switch (decision) {
    case KTDecision::Pick:
    case KTDecision::Unpick:
    case KTDecision::TogglePick: {
        const bool pick =
            decision == KTDecision::Pick || (decision == KTDecision::TogglePick && !holds(isPicked));
        for (KTImageMO *image : targets) {
            // Only the records whose state differs are written and reported, so picking images
            // that are already picked changes nothing and names no step.
            if (isPicked(*image) != pick) {
                image->setPicked(pick);
                result.changed.append(image);
            }
        }
        if (!result.isEmpty())
            nameUndoStep(pick ? tr("Pick") : tr("Unpick"));
        break;
    }
    case KTDecision::Reject:
    case KTDecision::Restore:
    case KTDecision::ToggleReject: {
        const bool reject = decision == KTDecision::Reject ||
                            (decision == KTDecision::ToggleReject &&
                             !holds([](const KTImageMO &image) { return isRejected(image); }));
        for (KTImageMO *image : targets) {
            // Reject lists the unrejected targets and Restore the rejected ones.
            if (isRejected(*image) != reject)
                result.changed.append(image);
        }
        if (result.isEmpty())
            break;
        if (reject) {
            // Rejection goes through moveImagesToTrash() so the resolve date is set and the groups
            // it settles are resolved.
            moveImagesToTrash(result.changed);
        } else {
            for (KTImageMO *image : result.changed)
                image->setRejected(false);
        }
        nameUndoStep(reject ? tr("Reject") : tr("Restore"));
        break;
    }
    }
    // Processing the changes here delivers the context's notifications before the caller sees the
    // result.
    if (!result.isEmpty())
        m_context.processPendingChanges();
    return result;
}

void KTImageDecisions::resolveGroups(const QList<KTImageGroupMO *> &groups)
{
    for (KTImageGroupMO *group : groups) {
        // A deleted group keeps its last images as a value: they are not its images any more.
        if (group->isDeleted())
            continue;
        // One timestamp per group, shared by all of its images.
        const QDateTime now = QDateTime::currentDateTime();
        for (KTImageMO *image : group->images()) {
            image->setResolveDate(now);
            image->setResolvedGroupID(group->groupID());
            // Picked images keep their state and every other image is rejected. The resolved group
            // id written above is what regroupUndecidedImages() rebuilds the group from.
            if (!image->picked().value_or(false))
                image->setRejected(true);
        }
        // Posted before the deletion, while the group is still live.
        KTNotificationCenter::defaultCenter().post(KTImageGroupResolvedInfo::name(), m_sender,
                                                   KTImageGroupResolvedInfo::userInfo(group));
        m_context.deleteObject(group);
        nameUndoStep(tr("Resolve Group"));
    }
    // Called even for an empty list, so validateUpdatedGroups() always ends with processed
    // changes.
    m_context.processPendingChanges();
}

void KTImageDecisions::deleteGroups(const QList<KTImageGroupMO *> &groups)
{
    for (KTImageGroupMO *group : groups) {
        if (group->isDeleted())
            continue;
        const QDateTime now = QDateTime::currentDateTime();
        for (KTImageMO *image : group->images()) {
            // Unlike resolveGroups(), picked images are rejected too and no notification is
            // posted.
            image->setRejected(true);
            image->setResolveDate(now);
            image->setResolvedGroupID(group->groupID());
        }
        m_context.deleteObject(group);
    }
    m_context.processPendingChanges();
}

void KTImageDecisions::moveImagesToTrash(const QList<KTImageMO *> &images)
{
    QSet<KTImageGroupMO *> groups;
    bool changed = false;
    for (KTImageMO *image : images) {
        // Images that are already rejected keep their resolve date and are not counted as a
        // change.
        if (isRejected(*image))
            continue;
        if (KTImageGroupMO *group = image->group())
            groups.insert(group);
        image->setRejected(true);
        image->setResolveDate(QDateTime::currentDateTime());
        changed = true;
    }
    // The groups are checked after every image of this call is rejected, so a group settled by
    // several of them resolves once.
    if (!groups.isEmpty())
        validateUpdatedGroups(groups);
    if (changed)
        m_context.processPendingChanges();
}

void KTImageDecisions::moveImagesLocatedInSameFolderToTrashWithImage(KTImageMO *image,
                                                                     const QList<KTImageMO *> &imagesList)
{
    const QString folder = folderOfPath(image->path());
    QList<KTImageMO *> inFolder;
    for (KTImageMO *candidate : imagesList)
        if (folderOfPath(candidate->path()) == folder)
            inFolder.append(candidate);

    // The folder is named as the image's path less its extension and then its last component.
    const QString path = image->path();
    const QString suffix = QFileInfo(path).suffix();
    // E.g. "/p/Trip/IMG_1.CR2" loses ".CR2" and then "/IMG_1", which shows "/p/Trip".
    const QString shownFolder =
        folderOfPath(suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1));
    KTAlert alert;
    const int count = int(inFolder.size());
    alert.messageText = (count == 1 ? tr("1 photo in \"%1\" will be rejected.")
                                    : tr("%n photos in \"%1\" will be rejected.", nullptr, count))
                            .arg(KTFileName::displayName(shownFolder));
    alert.informativeText = tr("Are you sure?");
    alert.buttons = {tr("Yes"), tr("No")};
    alert.buttonCodes = KTAlert::ButtonCodes::Classic;
    // No rejects nothing: Escape answers it.
    alert.cancelButton = 1;
    // The question's event loop runs on: the records are held through handles across it.
    const KTRecordList<KTImageMO> held(inFolder);
    // Any answer but the default one, Escape included, leaves everything as it was.
    if (KTAlertPresenter::shared().runModal(alert).returnCode != KTAlert::kDefaultReturn)
        return;
    // Goes through decide(), which names the step "Reject" and skips deleted or already rejected
    // records.
    decide(KTDecision::Reject, held.records());
}

void KTImageDecisions::deleteImagesFromDB(const QList<KTImageMO *> &images)
{
    // An empty list does nothing; otherwise the records go to deleteTrashedImages() whether or not
    // they are rejected.
    if (images.isEmpty())
        return;
    deleteTrashedImages(images);
}

void KTImageDecisions::deleteTrashedImages(const QList<KTImageMO *> &images)
{
    QSet<KTImageGroupMO *> groups;
    for (KTImageMO *image : images) {
        if (image->isDeleted())
            continue;
        // The group is read before the record is deleted, and checked only after the deletions are
        // processed.
        if (KTImageGroupMO *group = image->group())
            groups.insert(group);
        m_context.deleteObject(image);
    }
    m_context.processPendingChanges();
    if (!groups.isEmpty())
        validateUpdatedGroups(groups);
}

void KTImageDecisions::deleteImagesFromGroups(const QList<KTImageMO *> &images)
{
    QSet<KTImageGroupMO *> groups;
    for (KTImageMO *image : images) {
        if (image->isDeleted())
            continue;
        if (KTImageGroupMO *group = image->group())
            groups.insert(group);
        // The image leaves its group with no decision made; only the resolve date marks the
        // change.
        image->setGroup(nullptr);
        image->setResolveDate(QDateTime::currentDateTime());
    }
    if (!groups.isEmpty())
        validateUpdatedGroups(groups);
}

void KTImageDecisions::validateUpdatedGroups(const QSet<KTImageGroupMO *> &groups)
{
    // Walked in a fixed order, so the resolution notifications do not depend on hashing.
    QList<KTImageGroupMO *> ordered(groups.begin(), groups.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const KTImageGroupMO *a, const KTImageGroupMO *b) { return a->objectID() < b->objectID(); });
    QList<KTImageGroupMO *> settled;
    QList<KTImageGroupMO *> single;
    for (KTImageGroupMO *group : ordered) {
        if (group->isDeleted())
            continue;
        const QList<KTImageMO *> images = group->images();
        // A group with no unrejected image is settled, an empty group included, which
        // resolveGroups() then only notifies about and deletes.
        if (std::none_of(images.begin(), images.end(),
                         [](const KTImageMO *image) { return !isRejected(*image); }))
            settled.append(group);
        else if (images.size() < 2)
            single.append(group);
    }
    // Resolution runs before dissolution; both of them process the pending changes themselves when
    // they act.
    resolveGroups(settled);
    dissolveGroups(single);
}

void KTImageDecisions::dissolveGroups(const QList<KTImageGroupMO *> &groups)
{
    if (groups.isEmpty())
        return;
    // Nothing was decided about the image left behind: it only stops being a "group" of one.
    for (KTImageGroupMO *group : groups) {
        for (KTImageMO *image : group->images())
            image->setGroup(nullptr);
        m_context.deleteObject(group);
    }
    m_context.processPendingChanges();
}

void KTImageDecisions::regroupUndecidedImages(const QList<KTImageMO *> &images)
{
    for (KTImageMO *image : images) {
        // Only live, ungrouped images with neither a pick nor a reject are considered.
        if (image->isDeleted() || image->group() || isRejected(*image) || image->picked().value_or(false))
            continue;
        const QString groupID = image->resolvedGroupID();
        if (groupID.isEmpty())
            continue;
        const KTPredicate sameGroupID = KTKeyPath(kImageGroupIDValueKey) == groupID;
        const QList<KTImageGroupMO *> live =
            m_context.fetchAs<KTImageGroupMO>({kImageGroupEntityName, sameGroupID, {}});
        QList<KTImageMO *> members{image};
        if (live.isEmpty()) {
            // With no live group, gathers every image that remembers this id and has no group now.
            members = m_context.fetchAs<KTImageMO>({kImageEntityName,
                                                    KTKeyPath(kImageResolvedGroupIDValueKey) == groupID &&
                                                        KTKeyPath(kImageGroupValueKey).isNil(),
                                                    {}});
        }
        // Clearing the id on every gathered member stops a later image of the same loop from
        // rebuilding the group again.
        for (KTImageMO *member : std::as_const(members))
            member->setResolvedGroupID({});
        // Its companions are gone (trashed, or regrouped by a later search): no group of one.
        if (live.isEmpty() && members.size() < 2)
            continue;
        // A live group takes in only this image; otherwise a new group is made under the old
        // identifier.
        KTImageGroupMO *group = live.isEmpty() ? nullptr : live.first();
        if (!group) {
            group = m_context.insert<KTImageGroupMO>(kImageGroupEntityName);
            group->setGroupID(groupID);
        }
        group->addImages(members);
    }
}
