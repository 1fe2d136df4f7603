#pragma once

#include "KTManagedObject.h"

#include <QByteArray>

class KTObjectContext;

/// The session's note of its similarity search (entity "SimilarSearch", one record): the settings
/// the similar groups were made with, in the search's own form (bytes the catalogue does not
/// read), and whether a search was under way. The note of a search under way reaches the store
/// before the search begins; a search that lands clears it in the change that brings its groups,
/// so a store that still holds it has the groups of the search before (the last run ended during
/// the search, or before its groups were written).
///
/// Threading: as any record (see KTStoreObject).
class KTSimilarSearchMO : public KTManagedObject
{
public:
    /// Empty when no search of this session noted them.
    QByteArray groupsSettings() const;
    void setGroupsSettings(const QByteArray &settings);
    bool isUnderWay() const;
    void setUnderWay(bool underWay);

    /// The context's note, or null when it has none.
    static KTSimilarSearchMO *find(KTObjectContext &context);
    /// The context's note, inserted when it has none. A second note (two contexts that each
    /// inserted one) is deleted.
    static KTSimilarSearchMO *findOrInsert(KTObjectContext &context);
};
