/*
 * Reads and writes the fields of the SimilarSearch record through property indexes, which are
 * looked up once in the shared catalogue model. find and findOrInsert both sort the context's
 * notes by ascending objectID, so both settle on the same oldest record.
 */
#include "KTSimilarSearchMO.h"

#include "KTCatalogModel.h"
#include "KTObjectContext.h"
#include "KTObjectModel.h"

#include <algorithm>

namespace {

struct Keys
{
    int groupsSettings, underWay;
};

const Keys &keys()
{
    // A function-local static is initialised once, thread-safely, on the first call from any
    // thread.
    static const Keys s_keys = [] {
        const KTEntityDescription &e = *KTCatalogModel::sharedModel()->entity(kSimilarSearchEntityName);
        return Keys{e.propertyIndex(kSimilarSearchGroupsSettingsValueKey),
                    e.propertyIndex(kSimilarSearchUnderWayValueKey)};
    }();
    return s_keys;
}

/// The notes of the context, the oldest (lowest id) first.
QList<KTSimilarSearchMO *> notesIn(KTObjectContext &context)
{
    QList<KTSimilarSearchMO *> notes = context.fetchAs<KTSimilarSearchMO>({kSimilarSearchEntityName, {}, {}});
    std::sort(notes.begin(), notes.end(), [](const KTSimilarSearchMO *a, const KTSimilarSearchMO *b) {
        return a->objectID() < b->objectID();
    });
    return notes;
}

} // namespace

QByteArray KTSimilarSearchMO::groupsSettings() const
{
    return value(keys().groupsSettings).toByteArray();
}

void KTSimilarSearchMO::setGroupsSettings(const QByteArray &settings)
{
    setValue(keys().groupsSettings, settings);
}

bool KTSimilarSearchMO::isUnderWay() const
{
    // A record whose flag was never set reads as not under way.
    return optionalValue<bool>(keys().underWay).value_or(false);
}

void KTSimilarSearchMO::setUnderWay(bool underWay)
{
    setValue(keys().underWay, underWay);
}

KTSimilarSearchMO *KTSimilarSearchMO::find(KTObjectContext &context)
{
    const QList<KTSimilarSearchMO *> notes = notesIn(context);
    return notes.isEmpty() ? nullptr : notes.first();
}

KTSimilarSearchMO *KTSimilarSearchMO::findOrInsert(KTObjectContext &context)
{
    const QList<KTSimilarSearchMO *> notes = notesIn(context);
    if (notes.isEmpty())
        return context.insert<KTSimilarSearchMO>(kSimilarSearchEntityName);
    for (qsizetype i = 1; i < notes.size(); ++i)
        context.deleteObject(notes.at(i));
    return notes.first();
}
