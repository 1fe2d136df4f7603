/*
 * Keeps, per image uuid, the last seen "rejected" and "picked" values of images whose source is
 * not a plain file-system folder, and on each main-context change compares updated images against
 * that record. Added images are recorded, deleted ones forgotten, and updated ones compared and
 * then recorded again, so each round compares against the values of the previous round. Images
 * whose value changed are collected per key path, passed to the marker with undo registration off,
 * then handed to the sync queue if one is set. An update for an image with no record is only
 * logged.
 */
#include "KTSyncStatusTracker.h"

#include "KTCatalogModel.h"
#include "KTDispatch.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTObjectContext.h"
#include "KTSortDescriptor.h"

#include <QDebug>

// The built-in marker is the default, so marking works before setMarker is ever called.
KTSyncStatusTracker::KTSyncStatusTracker() : m_marker(&KTSyncStatusTracker::updateSyncingStatus) {}

QStringList KTSyncStatusTracker::autosyncParameters()
{
    return {kImageRejectedValueKey, kImagePickedValueKey};
}

bool KTSyncStatusTracker::isImageShouldBeAutosync(const KTImageMO *image)
{
    const KTFolderMO *folder = image ? image->folder() : nullptr;
    return folder && folder->type() != kFolderTypeFileSystem;
}

void KTSyncStatusTracker::updateSyncingStatus(const QList<KTImageMO *> &images, const QString &keyPath)
{
    qint64 bits = 0;
    if (keyPath == kImageRejectedValueKey)
        bits = kRejectSyncStatusBit | kRejectUnwrittenSyncStatusBit;
    else if (keyPath == kImagePickedValueKey)
        bits = kPickSyncStatusBit | kPickUnwrittenSyncStatusBit;
    // Any key path other than the two tracked ones leaves `bits` at 0 and marks nothing.
    if (bits == 0)
        return;
    for (KTImageMO *image : images) {
        // A missing bitmask counts as 0; e.g. mask 16 and "rejected" gives bits 80, 16 & 80 is 16,
        // not 80, so 80 is written.
        const qint64 mask = image->syncStatusBitmask().value_or(0);
        // Setting the same value is no change, so a marked image is not reported again.
        if ((mask & bits) != bits)
            image->setSyncStatusBitmask(mask | bits);
    }
}

bool KTSyncStatusTracker::hasUnwrittenDecision(const KTImageMO *image)
{
    const qint64 mask = image->syncStatusBitmask().value_or(0);
    if (mask & (kRejectUnwrittenSyncStatusBit | kPickUnwrittenSyncStatusBit))
        return true;
    // A decision cleared in the session but still carrying its write bit waits too: mask 16 with
    // rejected NO or nil returns true.
    return ((mask & kRejectSyncStatusBit) && !image->rejected().value_or(false)) ||
           ((mask & kPickSyncStatusBit) && !image->picked().value_or(false));
}

void KTSyncStatusTracker::setMarker(Marker marker)
{
    // An empty function would make trackChange call nothing, so it is replaced by the built-in
    // marker.
    m_marker = marker ? std::move(marker) : Marker(&KTSyncStatusTracker::updateSyncingStatus);
}

void KTSyncStatusTracker::setSyncQueue(SyncQueue queue)
{
    m_syncQueue = std::move(queue);
}

void KTSyncStatusTracker::updateAutosyncParametersForImages(const QList<KTImageMO *> &images)
{
    for (const KTImageMO *image : images)
        updateAutosyncParametersForImage(image);
}

void KTSyncStatusTracker::updateAutosyncParametersForImage(const KTImageMO *image)
{
    if (!isImageShouldBeAutosync(image))
        return;
    QVariantMap values;
    for (const QString &keyPath : autosyncParameters()) {
        const QVariant value = image->valueForKeyPath(keyPath);
        // An invalid value is left out, so an absent key and a nil value are stored alike.
        if (value.isValid())
            values.insert(keyPath, value);
    }
    m_parameters.insert(image->uuid(), values);
}

void KTSyncStatusTracker::trackChange(KTObjectContext &context, const QList<KTImageMO *> &added,
                                      const QList<KTImageMO *> &deleted, const QList<KTImageMO *> &updated)
{
    Q_ASSERT(isMainThread());
    updateAutosyncParametersForImages(added);

    for (const KTImageMO *image : deleted) {
        const QString uuid = image->uuid();
        if (isImageShouldBeAutosync(image) && !m_parameters.contains(uuid))
            qWarning().noquote() << QStringLiteral(
                                        "Error: AutosyncParameters for image %1 should be initialized.")
                                        .arg(image->path());
        m_parameters.remove(uuid);
    }

    const QStringList keyPaths = autosyncParameters();
    // One list per tracked key path, indexed like `keyPaths`.
    std::vector<QList<KTImageMO *>> changed(std::size_t(keyPaths.size()));
    for (KTImageMO *image : updated) {
        // Skipped images also miss the refresh of their record below.
        if (image->externalGUID().isNull())
            continue;
        const auto it = m_parameters.constFind(image->uuid());
        if (it == m_parameters.cend()) {
            qWarning().noquote() << QStringLiteral(
                                        "Error: Autosync parameters for image %1 should be initialized.")
                                        .arg(image->path());
        } else {
            for (qsizetype k = 0; k < keyPaths.size(); ++k) {
                const QVariant before = it->value(keyPaths.at(k));
                const QVariant now = image->valueForKeyPath(keyPaths.at(k));
                // Only when both values are absent is the pair skipped without comparing.
                if ((before.isValid() || now.isValid()) && !KTSortDescriptor::valuesEqual(before, now))
                    changed[std::size_t(k)].append(image);
            }
        }
        // Refreshed after the comparison, so the next round sees these values as "before".
        updateAutosyncParametersForImage(image);
    }

    for (qsizetype k = 0; k < keyPaths.size(); ++k) {
        const QList<KTImageMO *> &images = changed[std::size_t(k)];
        if (images.isEmpty())
            continue;
        // Marking is bookkeeping of the sync, never a step the user could undo.
        context.disableUndoRegistration();
        m_marker(images, keyPaths.at(k));
        context.enableUndoRegistration();
        // The queue receives each key path's list separately, so an image changed on both can
        // arrive twice.
        if (m_syncQueue)
            m_syncQueue(images);
    }
}
