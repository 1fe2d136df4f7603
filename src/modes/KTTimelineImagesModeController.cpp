/*
 * The timeline mode groups images by time. It can reject, in one storage call, every image of the
 * selected group that is not picked.
 */
#include "KTTimelineImagesModeController.h"

#include "KTImageMO.h"
#include "KTImageStorage.h"

#include <algorithm>

KTTimelineImagesModeController::KTTimelineImagesModeController(QObject *parent)
    : KTBaseImagesGroupsController(parent)
{
    initialize();
}

KTTimelineImagesModeController::~KTTimelineImagesModeController() = default;

QString KTTimelineImagesModeController::modeID() const
{
    return QStringLiteral("Timeline");
}

KTPredicate KTTimelineImagesModeController::imagesFilterPredicate() const
{
    // This passes only images that have a time group and are not rejected.
    return KTKeyPath(QStringLiteral("timeGroup")).isNotNil() &&
           (KTKeyPath(QStringLiteral("rejected")) != true);
}

bool KTTimelineImagesModeController::canRejectNotSelected() const
{
    const QList<KTImageMO *> group = imagesForSelectedGroup();
    // An unknown picked state counts as unpicked. An empty group answers false.
    return std::any_of(group.begin(), group.end(),
                       [](const KTImageMO *image) { return !image->picked().value_or(false); });
}

void KTTimelineImagesModeController::onRejectNotSelected(QObject *)
{
    QList<KTImageMO *> unpicked;
    for (KTImageMO *image : imagesForSelectedGroup()) {
        if (!image->picked().value_or(false))
            unpicked.append(image);
    }
    // With no storage nothing happens. If every image is picked, the list handed over is empty.
    if (KTImageStorage *storage = imageStorage())
        storage->decide(KTDecision::Reject, unpicked);
}
