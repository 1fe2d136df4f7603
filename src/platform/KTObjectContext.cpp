/*
 * Implements an in-memory record graph with one main context on the main thread and child contexts
 * on serial queues of their own. Records live per entity in KTEntityRecords; a child copies
 * records from its parent on demand, through blocking trips to the main thread, and keeps its own
 * deletions in deletedHere so that later copies skip them. Every edit goes through setAttribute,
 * setToOne or deleteObject, which keep the inverse to-many sets in step and mark the record in two
 * trackers: saveChanges, cleared by a save, and pendingChanges, cleared by each report to
 * observers. A child's save is replayed on the main context in time-boxed slices with undo
 * recording off.
 */
#include "KTObjectContext.h"

#include "KTConcurrentQueue.h"
#include "KTDispatch.h"
#include "KTObjectContextState.h"
#include "KTSerialQueue.h"
#include "KTSortDescriptor.h"
#include "KTStoreObject.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace {

// Rounds of change reports one processPendingChanges() delivers before it gives up on an
// observer that keeps editing.
constexpr int kMaxChangeRounds = 100;

// An invalid variant stands for no link and reads as a null id.
KTObjectID idOf(const QVariant &value)
{
    return value.isValid() ? value.value<KTObjectID>() : KTObjectID();
}

// A null id is stored as an invalid variant, so there is a single nil value for a missing link.
QVariant variantOf(const KTObjectID &id)
{
    return id.isNull() ? QVariant() : QVariant::fromValue(id);
}

// Gives reports and resolved lists a fixed order that does not depend on the hash or insertion
// order.
bool byId(const KTStoreObject *a, const KTStoreObject *b)
{
    return a->objectID() < b->objectID();
}

// To-many sets follow from the to-one side, so only attributes and to-one links go into a save or
// an undo step.
bool isPersistentValue(const KTPropertyDescription &property)
{
    return property.isAttribute() || property.isToOne();
}

// A child's save reaches the main context in slices: the changes applied in one main-thread job
// stop once this much time has gone by (checked every kArrivalStride records), and the slice's
// report goes to the observers before the job ends.
constexpr std::chrono::milliseconds kArrivalSliceBudget{4};
// Reading the clock once per 32 records keeps the check cheap against the 4 ms budget.
constexpr std::size_t kArrivalStride = 32;

/// Orders a save's inserted records so that each one's links to other inserted records point at
/// records before it: a slice then never links to a record still to come. Records whose links
/// form a cycle stay at the end, from `*unsplittable` on, to arrive together.
std::vector<KTRecordValues> orderForArrival(std::vector<KTRecordValues> records, const KTObjectModel &model,
                                            std::size_t *unsplittable)
{
    // Which inserted record sits at which index; a link whose target is not in this map points at
    // a record the parent already has and imposes no order.
    std::unordered_map<KTObjectID, std::size_t> indexOf;
    indexOf.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        indexOf.emplace(records[i].objectID, i);
    // For each record, the inserted records it links to; and who waits for whom.
    std::vector<int> waitsFor(records.size(), 0);
    // waiting[t] lists the records that link to record t; a record linking twice to the same
    // target appears twice and is released by two decrements.
    std::vector<std::vector<std::size_t>> waiting(records.size());
    bool anyLink = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const KTEntityDescription &entity = model.entity(records[i].objectID.entity);
        for (const KTPropertyValue &value : records[i].values) {
            if (!entity.property(value.property).isToOne())
                continue;
            const auto target = indexOf.find(idOf(value.value));
            // A link to a record outside the save, or to the record itself, makes nothing wait.
            if (target == indexOf.end() || target->second == i)
                continue;
            ++waitsFor[i];
            waiting[target->second].push_back(i);
            anyLink = true;
        }
    }
    *unsplittable = records.size();
    // With no link between inserted records the given order stands and a slice may end anywhere.
    if (!anyLink)
        return records;
    std::vector<std::size_t> order;
    order.reserve(records.size());
    // Records waiting for none go first; each record placed then frees its followers. Example: A
    // links to B, B to nothing: waitsFor is A=1, B=0, the order starts [B], B frees A, giving [B,
    // A]. If A and B link to each other both stay at 1 and go to the tail.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (waitsFor[i] == 0)
            order.push_back(i);
    for (std::size_t next = 0; next < order.size(); ++next)
        for (std::size_t follower : waiting[order[next]])
            if (--waitsFor[follower] == 0)
                order.push_back(follower);
    *unsplittable = order.size();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (waitsFor[i] > 0)
            order.push_back(i);
    std::vector<KTRecordValues> ordered;
    ordered.reserve(records.size());
    for (std::size_t i : order)
        ordered.push_back(std::move(records[i]));
    return ordered;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KTChangeTracker

KTChangeMark &KTChangeTracker::mark(KTStoreObject *object)
{
    // m_mark is a pointer to a member of the record, so each tracker keeps its own mark inside
    // every record and needs no map; listed makes each record appear once in m_listed however
    // often it is marked.
    KTChangeMark &m = object->*m_mark;
    if (!m.listed) {
        m.listed = true;
        m_listed.push_back(object);
    }
    return m;
}

// m_count counts records whose state is not None; an insert overrides an update or delete state
// and drops any property bits, since an insert carries every value.
void KTChangeTracker::noteInserted(KTStoreObject *object)
{
    KTChangeMark &m = mark(object);
    if (m.state == State::None)
        ++m_count;
    m.state = State::Inserted;
    m.properties = 0;
}

void KTChangeTracker::noteUpdated(KTStoreObject *object, int property)
{
    // The mark is read without listing the record first: an Inserted or Deleted record needs no
    // property bits, and only a record going from None to Updated is listed. Property indexes must
    // stay below 64 to fit the bitmask.
    KTChangeMark &m = object->*m_mark;
    if (m.state == State::Inserted || m.state == State::Deleted)
        return;
    if (m.state == State::None) {
        mark(object);
        m.state = State::Updated;
        ++m_count;
    }
    m.properties |= quint64(1) << property;
}

void KTChangeTracker::noteDeleted(KTStoreObject *object)
{
    KTChangeMark &m = mark(object);
    // The record stays in m_listed with state None; readers of the tracker skip None marks.
    if (m.state == State::Inserted) {
        // Inserted and deleted since the last point: nothing happened.
        m.state = State::None;
        --m_count;
        return;
    }
    if (m.state == State::None)
        ++m_count;
    m.state = State::Deleted;
    m.properties = 0;
}

// A record deleted since the last point comes back as an update of the given properties; one whose
// delete was already past the last point comes back as an insert. An Inserted or Updated mark is
// left as it is.
void KTChangeTracker::noteUndeleted(KTStoreObject *object, quint64 properties)
{
    KTChangeMark &m = mark(object);
    if (m.state == State::Deleted) {
        m.state = State::Updated;
        m.properties = properties;
    } else if (m.state == State::None) {
        ++m_count;
        m.state = State::Inserted;
        m.properties = 0;
    }
}

// Each listed record's mark goes back to its default, so the next point starts with nothing marked
// and no released deletions.
void KTChangeTracker::clear()
{
    for (KTStoreObject *object : m_listed)
        object->*m_mark = KTChangeMark();
    m_listed.clear();
    m_releasedDeletions.clear();
    m_count = 0;
}

void KTChangeTracker::release(const std::unordered_set<const KTStoreObject *> &objects)
{
    // Only records in the set leave m_listed; m_count is kept, so a released delete still counts
    // as a change until clear().
    std::erase_if(m_listed, [&](KTStoreObject *object) {
        if (!objects.contains(object))
            return false;
        // A deleted record's mark is Deleted or, when it was inserted since the last point, None;
        // the count keeps counting a delete through its id.
        if ((object->*m_mark).state == State::Deleted)
            m_releasedDeletions.push_back(object->objectID());
        object->*m_mark = KTChangeMark();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// KTEntityRecords

KTStoreObject *KTEntityRecords::find(qint64 row) const
{
    // Null when the row is unknown to this entity.
    const auto it = m_byRow.find(row);
    return it == m_byRow.end() ? nullptr : it->second;
}

KTStoreObject *KTEntityRecords::insert(std::unique_ptr<KTStoreObject> object)
{
    KTStoreObject *raw = object.get();
    const qint64 row = raw->objectID().row;
    // A row already held means a record object is being replaced: the new object takes the old
    // one's slot and the old unique_ptr, and so the old record, is destroyed. This relies on
    // m_byRow and m_slots holding the same objects.
    const auto [it, added] = m_byRow.try_emplace(row, raw);
    if (!added) {
        const auto slot = std::find_if(m_slots.begin(), m_slots.end(),
                                       [old = it->second](const auto &kept) { return kept.get() == old; });
        *slot = std::move(object);
        it->second = raw;
        return raw;
    }
    // Records mostly come in row order (a store's rows, then new ones), which keeps the slots
    // sorted without sorting.
    if (!m_slots.empty() && m_slots.back()->objectID().row > row)
        m_unsorted = true;
    m_slots.push_back(std::move(object));
    return raw;
}

void KTEntityRecords::remove(const std::unordered_set<const KTStoreObject *> &objects)
{
    // Each removed record also leaves m_byRow; destroying its unique_ptr frees it, so pointers to
    // it held elsewhere no longer point at a record.
    std::erase_if(m_slots, [&](const std::unique_ptr<KTStoreObject> &object) {
        if (!objects.contains(object.get()))
            return false;
        m_byRow.erase(object->objectID().row);
        return true;
    });
}

const std::vector<std::unique_ptr<KTStoreObject>> &KTEntityRecords::inRowOrder()
{
    // Sorting is put off to the first ordered read; m_byRow maps rows to pointers and is not
    // affected by the move of slots.
    if (m_unsorted) {
        std::sort(m_slots.begin(), m_slots.end(),
                  [](const auto &a, const auto &b) { return a->objectID().row < b->objectID().row; });
        m_unsorted = false;
    }
    return m_slots;
}

// ---------------------------------------------------------------------------------------------
// KTObjectContextState

KTObjectContextState::KTObjectContextState(KTObjectContext *o, std::shared_ptr<KTObjectStoreShared> s)
    : owner(o), shared(std::move(s)), objectsByEntity(std::size_t(shared->model->entityCount()))
{}

// Example: a valid date in local time becomes the same instant in UTC, and an invalid date, a null
// string or null data become an invalid variant. Every other type is returned unchanged.
QVariant KTObjectContextState::normalized(QVariant value)
{
    // Null strings, invalid dates and null data are nil, so there is one nil. Dates are kept in
    // UTC: comparing local times converts through the time-zone database on every comparison.
    bool isNil = false;
    switch (value.typeId()) {
    case QMetaType::QString:
        isNil = static_cast<const QString *>(value.constData())->isNull();
        break;
    case QMetaType::QDateTime: {
        const QDateTime &date = *static_cast<const QDateTime *>(value.constData());
        if (date.isValid() && date.timeSpec() != Qt::UTC)
            return QVariant(date.toUTC());
        isNil = !date.isValid();
        break;
    }
    case QMetaType::QByteArray:
        isNil = static_cast<const QByteArray *>(value.constData())->isNull();
        break;
    default:
        break;
    }
    if (isNil)
        return QVariant();
    return value;
}

// Both checks are Q_ASSERTs and so are compiled out when QT_NO_DEBUG is defined.
void KTObjectContextState::assertThread() const
{
    if (owner->isMainContext())
        Q_ASSERT_X(isMainThread(), "KTObjectContext",
                   "Managed object context should be used only on main thread.");
    else
        Q_ASSERT_X(owner->m_queue->isCurrent(), "KTObjectContext",
                   "A private-queue context must be used inside its perform blocks.");
}

// The new record has one nil value per property and one empty set per to-many slot; it is not
// registered yet.
std::unique_ptr<KTStoreObject> KTObjectContextState::makeObject(const KTEntityDescription &entity,
                                                                const KTObjectID &id) const
{
    std::unique_ptr<KTStoreObject> object = entity.makeObject();
    object->m_entity = &entity;
    object->m_id = id;
    object->m_values.resize(entity.properties().size());
    object->m_toMany.resize(std::size_t(entity.toManyCount()));
    return object;
}

// The returned pointer is the one the entity's records keep; inserting a row already held replaces
// the earlier object.
KTStoreObject *KTObjectContextState::registerObject(std::unique_ptr<KTStoreObject> object)
{
    KTStoreObject *raw = object.get();
    raw->m_context = owner;
    return objectsByEntity[std::size_t(raw->m_id.entity)].insert(std::move(object));
}

// Deleted records that have not been released are still returned here; an entity out of range or a
// row of 0 or below gives null.
KTStoreObject *KTObjectContextState::present(const KTObjectID &id) const
{
    if (id.entity < 0 || std::size_t(id.entity) >= objectsByEntity.size() || id.row <= 0)
        return nullptr;
    return objectsByEntity[std::size_t(id.entity)].find(id.row);
}

// Like present(), but a deleted record counts as absent.
KTStoreObject *KTObjectContextState::live(const KTObjectID &id) const
{
    KTStoreObject *object = present(id);
    return object && !object->m_deleted ? object : nullptr;
}

void KTObjectContextState::bumpCounter(const KTObjectID &id)
{
    // The numbering is shared by the main context and its children, so a row taken here is not
    // handed out again by insertObject() in any of them.
    shared->numbering[std::size_t(id.entity)].note(id.row);
}

std::unique_ptr<KTStoreObject> KTObjectContextState::copyOf(const KTStoreObject &source) const
{
    std::unique_ptr<KTStoreObject> copy = makeObject(*source.m_entity, source.m_id);
    // The copy takes the source's values and to-many sets by assignment, then drops what this
    // child already deleted.
    copy->m_values = source.m_values;
    copy->m_toMany = source.m_toMany;
    // Links to records this child deleted read as nil here; the parent still has them until
    // the child saves.
    if (!deletedHere.isEmpty()) {
        for (const KTPropertyDescription &property : source.m_entity->properties()) {
            QVariant &value = copy->m_values[std::size_t(property.index)];
            if (property.isToOne() && deletedHere.contains(idOf(value)))
                value = QVariant();
        }
        for (QSet<KTObjectID> &members : copy->m_toMany)
            members.removeIf([this](const KTObjectID &id) { return deletedHere.contains(id); });
    }
    return copy;
}

// The main context answers only from its own records. A child without the record blocks its queue
// on a main-thread job that copies the parent's live record, then keeps the copy; a gone parent or
// a record deleted there gives null.
KTStoreObject *KTObjectContextState::resolve(const KTObjectID &id)
{
    if (id.isNull())
        return nullptr;
    if (KTStoreObject *object = present(id))
        return object;
    if (owner->isMainContext())
        return nullptr;
    std::unique_ptr<KTStoreObject> copy;
    runOnMainSync([&] {
        if (auto parentContext = parent.lock()) {
            if (KTStoreObject *source = parentContext->d->live(id))
                copy = copyOf(*source);
        }
    });
    return copy ? registerObject(std::move(copy)) : nullptr;
}

// The same as resolve() for a set, with one main-thread trip for all missing ids; the result is
// sorted by id and omits ids found nowhere.
QList<KTStoreObject *> KTObjectContextState::resolveAll(const QSet<KTObjectID> &ids)
{
    QList<KTStoreObject *> result;
    result.reserve(ids.size());
    QList<KTObjectID> missing;
    for (const KTObjectID &id : ids) {
        if (KTStoreObject *object = present(id))
            result.append(object);
        else
            missing.append(id);
    }
    if (!missing.isEmpty() && !owner->isMainContext()) {
        // One trip to the main thread for all of them, not one per member.
        std::vector<std::unique_ptr<KTStoreObject>> copies;
        runOnMainSync([&] {
            if (auto parentContext = parent.lock()) {
                for (const KTObjectID &id : missing)
                    if (KTStoreObject *source = parentContext->d->live(id))
                        copies.push_back(copyOf(*source));
            }
        });
        for (auto &copy : copies)
            result.append(registerObject(std::move(copy)));
    }
    std::sort(result.begin(), result.end(), byId);
    return result;
}

// The main context returns its live records in row order. A child first copies every live parent
// record it does not hold and has not deleted, then keeps its own live records that the parent
// still has or that it inserted itself. A record the parent deleted after the child copied it is
// left out, though the child still holds the copy.
QList<KTStoreObject *> KTObjectContextState::candidates(int entity)
{
    KTEntityRecords &records = objectsByEntity[std::size_t(entity)];
    QList<KTStoreObject *> result;
    if (owner->isMainContext()) {
        result.reserve(qsizetype(records.size()));
        for (const auto &object : records.inRowOrder())
            if (!object->m_deleted)
                result.append(object.get());
        return result;
    }
    std::vector<std::unique_ptr<KTStoreObject>> copies;
    std::unordered_set<qint64> parentRows;
    runOnMainSync([&] {
        auto parentContext = parent.lock();
        if (!parentContext)
            return;
        KTEntityRecords &recordsThere = parentContext->d->objectsByEntity[std::size_t(entity)];
        parentRows.reserve(recordsThere.size());
        for (const auto &source : recordsThere.inRowOrder()) {
            if (source->m_deleted)
                continue;
            parentRows.insert(source->m_id.row);
            if (!present(source->m_id) && !deletedHere.contains(source->m_id))
                copies.push_back(copyOf(*source));
        }
    });
    for (auto &copy : copies)
        registerObject(std::move(copy));
    result.reserve(qsizetype(records.size()));
    for (const auto &object : records.inRowOrder()) {
        if (object->m_deleted)
            continue;
        // Records inserted here and not yet saved are unknown to the parent.
        if (parentRows.contains(object->m_id.row) ||
            object->m_saveMark.state == KTChangeMark::State::Inserted)
            result.append(object.get());
    }
    return result;
}

void KTObjectContextState::setValue(KTStoreObject *object, int property, const QVariant &value)
{
    // Changing a deleted record only logs a warning; to-many changes are rejected and must be made
    // through the to-one side.
    Q_ASSERT(object->m_context == owner);
    if (object->m_deleted) {
        qWarning().noquote() << "KTObjectContext: ignored a change of"
                             << object->m_entity->property(property).name << "on a deleted record"
                             << object->m_id.toString();
        return;
    }
    const KTPropertyDescription &description = object->m_entity->property(property);
    if (description.isAttribute()) {
        setAttribute(object, property, value, KTTracking::Tracked);
    } else if (description.isToOne()) {
        setToOne(object, property, idOf(value), KTTracking::Tracked);
    } else {
        Q_ASSERT_X(false, "KTStoreObject::setValue",
                   "A to-many relationship is changed through its to-one side.");
    }
}

void KTObjectContextState::setAttribute(KTStoreObject *object, int property, const QVariant &value,
                                        KTTracking tracking)
{
    // Normalising first means that setting a null string over nil, or the same instant in another
    // time zone, counts as no change: no mark, no undo step, no observer call.
    QVariant newValue = normalized(value);
    QVariant &slot = object->m_values[std::size_t(property)];
    if (KTSortDescriptor::valuesEqual(slot, newValue))
        return;
    const QVariant oldValue = std::exchange(slot, std::move(newValue));
    // Untracked writes only the value: no change mark, no undo step, no observer. A transient
    // attribute still reaches its key observers but is never marked for a save or a report.
    if (tracking == KTTracking::Untracked)
        return;
    if (!object->m_entity->property(property).isTransient())
        noteChanged(object, property, oldValue, slot);
    fireKeyObservers(object, property, oldValue, slot);
}

// The order is: check the new target, write the slot, update both inverse sets, then mark and
// notify. Observers therefore see both sides of the link already in step.
void KTObjectContextState::setToOne(KTStoreObject *object, int property, const KTObjectID &targetId,
                                    KTTracking tracking)
{
    const KTPropertyDescription &description = object->m_entity->property(property);
    QVariant &slot = object->m_values[std::size_t(property)];
    const KTObjectID oldId = idOf(slot);
    if (oldId == targetId)
        return;
    KTStoreObject *newTarget = nullptr;
    if (!targetId.isNull()) {
        newTarget = resolve(targetId);
        // The link is refused if the target cannot be found here or in the parent, is deleted, or
        // belongs to an entity other than the property's destination.
        if (!newTarget || newTarget->m_deleted || targetId.entity != description.destination) {
            qWarning().noquote() << "KTObjectContext: ignored a link of" << description.name << "to"
                                 << (newTarget && !newTarget->m_deleted ? "a record of another entity"
                                                                        : "a missing or deleted record")
                                 << targetId.toString();
            return;
        }
    }
    KTStoreObject *oldTarget = resolve(oldId);
    // A deleted old target is not touched; its to-many set keeps the id as its last value.
    if (oldTarget && oldTarget->m_deleted)
        oldTarget = nullptr;
    const QVariant oldValue = slot;
    slot = variantOf(targetId);
    const int inverse = description.inverse;
    // The inverse to-many slot is found through the destination entity's description of the
    // inverse property.
    const int slotIndex = model().entity(description.destination).property(inverse).toManySlot;
    if (oldTarget)
        oldTarget->m_toMany[std::size_t(slotIndex)].remove(object->m_id);
    if (newTarget)
        newTarget->m_toMany[std::size_t(slotIndex)].insert(object->m_id);
    if (tracking == KTTracking::Untracked)
        return;
    noteChanged(object, property, oldValue, slot);
    if (oldTarget)
        noteChanged(oldTarget, inverse, {}, {});
    if (newTarget)
        noteChanged(newTarget, inverse, {}, {});
    fireKeyObservers(object, property, oldValue, slot);
    if (oldTarget)
        fireKeyObservers(oldTarget, inverse, {}, {});
    if (newTarget)
        fireKeyObservers(newTarget, inverse, {}, {});
}

// prepareForDeletion() runs while every link is still in place. A main context marks, records and
// reports each link it cuts; a child changes values only, marks the delete in saveChanges and
// keeps the id in deletedHere so that later copies from the parent skip it.
void KTObjectContextState::deleteObject(KTStoreObject *object)
{
    if (!object || object->m_deleted)
        return;
    Q_ASSERT(object->m_context == owner);
    object->prepareForDeletion();
    const bool isMain = owner->isMainContext();
    for (const KTPropertyDescription &property : object->m_entity->properties()) {
        if (property.isToOne()) {
            KTStoreObject *target = present(idOf(object->m_values[std::size_t(property.index)]));
            if (!target || target->m_deleted)
                continue;
            const int slotIndex = target->m_entity->property(property.inverse).toManySlot;
            target->m_toMany[std::size_t(slotIndex)].remove(object->m_id);
            if (isMain) {
                noteChanged(target, property.inverse, {}, {});
                fireKeyObservers(target, property.inverse, {}, {});
            }
        } else if (property.isToMany()) {
            // The record keeps its members as its last value; each member loses its link. In a
            // child only the members it already holds need it: copies made later skip the link.
            const QSet<KTObjectID> members = object->m_toMany[std::size_t(property.toManySlot)];
            // Members are notified in id order; a member whose link already points at another
            // record is left alone.
            QList<KTStoreObject *> ordered;
            for (const KTObjectID &id : members)
                if (KTStoreObject *member = present(id))
                    ordered.append(member);
            std::sort(ordered.begin(), ordered.end(), byId);
            for (KTStoreObject *member : ordered) {
                QVariant &link = member->m_values[std::size_t(property.inverse)];
                if (member->m_deleted || idOf(link) != object->m_id)
                    continue;
                const QVariant oldValue = std::exchange(link, QVariant());
                if (isMain) {
                    noteChanged(member, property.inverse, oldValue, {});
                    fireKeyObservers(member, property.inverse, oldValue, {});
                }
            }
        }
    }
    // The record is only flagged: it stays in its entity's records until releaseDeletedObjects()
    // frees it.
    object->m_deleted = true;
    KTStoreObject::noteLifetimeChange();
    saveChanges.noteDeleted(object);
    if (isMain) {
        pendingChanges.noteDeleted(object);
        record(KTRecordedChange::Kind::Deleted, object);
        scheduleFlush();
    } else {
        deletedHere.insert(object->m_id);
    }
}

void KTObjectContextState::noteInserted(KTStoreObject *object)
{
    // In a child only the save tracker learns of the insert; reports, undo steps and flushes are
    // for the main context.
    saveChanges.noteInserted(object);
    if (owner->isMainContext()) {
        pendingChanges.noteInserted(object);
        record(KTRecordedChange::Kind::Inserted, object);
        scheduleFlush();
    }
}

void KTObjectContextState::noteChanged(KTStoreObject *object, int property, const QVariant &oldValue,
                                       const QVariant &newValue)
{
    // Every change is marked for a save. Only a main context also marks it for the next report,
    // records an undo step for attributes and to-one links, and schedules a flush.
    saveChanges.noteUpdated(object, property);
    if (!owner->isMainContext())
        return;
    pendingChanges.noteUpdated(object, property);
    if (isPersistentValue(object->m_entity->property(property)))
        record(KTRecordedChange::Kind::Updated, object, property, oldValue, newValue);
    scheduleFlush();
}

void KTObjectContextState::fireKeyObservers(KTStoreObject *object, int property, const QVariant &oldValue,
                                            const QVariant &newValue)
{
    // Observers are found by record pointer; with none registered the call costs one check.
    if (keyObservers.empty())
        return;
    auto it = keyObservers.find(object);
    if (it == keyObservers.end())
        return;
    // Observers may add or remove observers: call a snapshot, skipping the ones removed since.
    std::vector<std::pair<quint64, std::function<void(const KTValueChange &)>>> calls;
    for (const KeyObserver &observer : it->second)
        if (observer.properties.contains(property))
            calls.emplace_back(observer.id, observer.callback);
    const KTValueChange change{object, property, oldValue, newValue};
    // Each snapshotted observer is called only if it is still registered when its turn comes; if
    // the record's last observer was removed, the rest of the snapshot is skipped.
    for (const auto &[id, callback] : calls) {
        auto current = keyObservers.find(object);
        if (current == keyObservers.end())
            return;
        const bool registered = std::any_of(current->second.begin(), current->second.end(),
                                            [id = id](const KeyObserver &o) { return o.id == id; });
        if (registered)
            callback(change);
    }
}

void KTObjectContextState::record(KTRecordedChange::Kind kind, KTStoreObject *object, int property,
                                  const QVariant &oldValue, const QVariant &newValue)
{
    // undoDisabled is a counter, so scopes that turn recording off nest; with no recorder set
    // nothing is recorded.
    if (undoDisabled > 0 || !undoRecorder)
        return;
    undoRecorder(KTRecordedChange{kind, object, property, oldValue, newValue});
}

void KTObjectContextState::scheduleFlush()
{
    // At most one flush job is queued at a time; the flag is cleared by the job just before it
    // delivers.
    if (flushScheduled)
        return;
    flushScheduled = true;
    // The end of the current event: a job queued behind everything already waiting.
    postToMain([weak = owner->weak_from_this()] {
        // The job holds only a weak pointer, so a context destroyed before the job runs makes the
        // job do nothing.
        if (auto context = weak.lock()) {
            context->d->flushScheduled = false;
            context->processPendingChanges();
        }
    });
}

KTChangeSet KTObjectContextState::buildChangeSet() const
{
    KTChangeSet changes;
    // An insert carries all its non-nil attribute and link values; an update carries only the
    // flagged properties, and an update left with none is dropped; a delete carries its id.
    saveChanges.forEach([&](KTStoreObject *object, const KTChangeMark &mark) {
        switch (mark.state) {
        case KTChangeMark::State::Inserted: {
            KTRecordValues record{object->m_id, {}};
            record.values.reserve(object->m_values.size());
            for (const KTPropertyDescription &property : object->m_entity->properties()) {
                const QVariant &value = object->m_values[std::size_t(property.index)];
                if (isPersistentValue(property) && value.isValid())
                    record.values.push_back({property.index, value});
            }
            changes.inserted.push_back(std::move(record));
            break;
        }
        case KTChangeMark::State::Updated: {
            KTRecordValues record{object->m_id, {}};
            for (const KTPropertyDescription &property : object->m_entity->properties()) {
                if (isPersistentValue(property) && (mark.properties & (quint64(1) << property.index)))
                    record.values.push_back({property.index, object->m_values[std::size_t(property.index)]});
            }
            if (!record.values.empty())
                changes.updated.push_back(std::move(record));
            break;
        }
        case KTChangeMark::State::Deleted:
            changes.deleted.push_back(object->m_id);
            break;
        case KTChangeMark::State::None:
            break;
        }
    });
    // Deletes of records already freed survive only as ids in the tracker and are added here.
    changes.deleted.insert(changes.deleted.end(), saveChanges.releasedDeletions().cbegin(),
                           saveChanges.releasedDeletions().cend());
    const auto recordOrder = [](const KTRecordValues &a, const KTRecordValues &b) {
        return a.objectID < b.objectID;
    };
    // All three lists go out sorted by id, whatever order the tracker listed the records in.
    std::sort(changes.inserted.begin(), changes.inserted.end(), recordOrder);
    std::sort(changes.updated.begin(), changes.updated.end(), recordOrder);
    std::sort(changes.deleted.begin(), changes.deleted.end());
    return changes;
}

KTObjectID KTObjectContextState::linkTarget(const KTPropertyDescription &property,
                                            const QVariant &value) const
{
    const KTObjectID id = idOf(value);
    if (id.isNull())
        return {};
    // A link to another entity or to a record that is not live here becomes nil, with a warning,
    // and is not kept.
    if (id.entity != property.destination || !live(id)) {
        qWarning().noquote() << "KTObjectContext: the link" << property.name << "to" << id.toString()
                             << "was dropped: the record was deleted or is unknown here.";
        return {};
    }
    return id;
}

void KTObjectContextState::insertRecords(std::vector<KTRecordValues> &records, KTTracking tracking)
{
    std::vector<std::pair<KTStoreObject *, const KTRecordValues *>> made;
    made.reserve(records.size());
    for (KTRecordValues &record : records) {
        const KTObjectID &id = record.objectID;
        // A row already present here, even as a deleted record not yet released, blocks the
        // insert.
        if (id.row <= 0 || id.entity < 0 || id.entity >= model().entityCount() || present(id)) {
            qWarning().noquote() << "KTObjectContext: skipped an insert of" << id.toString()
                                 << "(invalid or already known).";
            continue;
        }
        KTStoreObject *object = registerObject(makeObject(model().entity(id.entity), id));
        bumpCounter(id);
        // Attribute values are moved: the records are the caller's to give away.
        for (KTPropertyValue &value : record.values)
            if (object->m_entity->property(value.property).isAttribute())
                object->m_values[std::size_t(value.property)] =
                    normalized(std::exchange(value.value, QVariant()));
        // Tracked marks each new record as inserted, as a child's save needs; Untracked, used when
        // loading the store, marks nothing.
        if (tracking == KTTracking::Tracked)
            noteInserted(object);
        made.emplace_back(object, &record);
    }
    // Links last, so records of the same batch can point at each other.
    for (const auto &[object, record] : made) {
        for (const KTPropertyValue &value : record->values) {
            const KTPropertyDescription &property = object->m_entity->property(value.property);
            if (property.isToOne())
                setToOne(object, value.property, linkTarget(property, value.value), tracking);
        }
    }
}

void KTObjectContextState::applyUpdate(const KTRecordValues &record)
{
    // A record the parent has deleted or never had takes none of the child's changes; each value
    // goes through the usual tracked setters.
    KTStoreObject *object = live(record.objectID);
    if (!object) {
        // The parent's delete wins over the child's change.
        qWarning().noquote() << "KTObjectContext: dropped a child's change of record"
                             << record.objectID.toString() << "which was deleted meanwhile.";
        return;
    }
    for (const KTPropertyValue &value : record.values) {
        const KTPropertyDescription &property = object->m_entity->property(value.property);
        if (property.isAttribute())
            setAttribute(object, value.property, value.value, KTTracking::Tracked);
        else if (property.isToOne())
            setToOne(object, value.property, linkTarget(property, value.value), KTTracking::Tracked);
    }
}

// ---------------------------------------------------------------------------------------------
// KTObjectContext

KTObjectContext::KTObjectContext(bool isMain) : m_isMain(isMain) {}

KTObjectContext::~KTObjectContext()
{
    // The queue goes first (declared last): its jobs may still use the records.
    m_queue.reset();
}

std::shared_ptr<KTObjectContext> KTObjectContext::makeMainContext(std::shared_ptr<const KTObjectModel> model)
{
    Q_ASSERT_X(isMainThread(), "KTObjectContext",
               "Managed object context should be used only on main thread.");
    // The constructor is not public, so make_shared cannot call it; the shared_ptr is built from
    // new.
    std::shared_ptr<KTObjectContext> context(new KTObjectContext(true));
    context->d =
        std::make_unique<KTObjectContextState>(context.get(), std::make_shared<KTObjectStoreShared>(model));
    return context;
}

std::shared_ptr<KTObjectContext>
KTObjectContext::makeChildContext(const std::shared_ptr<KTObjectContext> &parent)
{
    Q_ASSERT_X(parent && parent->isMainContext(), "KTObjectContext",
               "A child context needs a main context as parent.");
    std::shared_ptr<KTObjectContext> context(new KTObjectContext(false));
    // The child shares the main context's shared state, and with it the model and the row
    // numbering.
    context->d = std::make_unique<KTObjectContextState>(context.get(), parent->d->shared);
    context->d->parent = parent;
    context->m_queue = std::make_unique<KTSerialQueue>(QStringLiteral("KTObjectContext child"));
    return context;
}

const KTObjectModel &KTObjectContext::model() const
{
    return d->model();
}

void KTObjectContext::perform(std::function<void()> block)
{
    Q_ASSERT_X(!m_isMain, "KTObjectContext::perform",
               "The main context is used directly on the main thread.");
    // The job holds a strong reference, so the context outlives every block queued on it.
    m_queue->async([self = shared_from_this(), block = std::move(block)]() mutable {
        block();
        block = nullptr;
        // The last reference must not die on the context's own queue (a queue cannot be
        // destroyed from one of its jobs), nor on the main thread (destroying the queue waits
        // for its thread to come back to the pool): it goes to the concurrent pool.
        KTConcurrentQueue::global().async([keep = std::move(self)]() mutable { keep.reset(); });
    });
}

void KTObjectContext::performAndWait(const std::function<void()> &block)
{
    Q_ASSERT_X(!m_isMain, "KTObjectContext::performAndWait",
               "The main context is used directly on the main thread.");
    Q_ASSERT_X(!isMainThread(), "KTObjectContext::performAndWait",
               "The main thread must not wait for a child context: the child may need the main thread.");
    // The reference keeps the context and its queue alive for the whole wait.
    std::shared_ptr<KTObjectContext> self = shared_from_this();
    m_queue->sync(block);
}

KTStoreObject *KTObjectContext::insertObject(const QString &entityName)
{
    d->assertThread();
    const KTEntityDescription *entity = d->model().entity(entityName);
    Q_ASSERT_X(entity, "KTObjectContext::insertObject",
               qPrintable(QStringLiteral("Unknown entity %1").arg(entityName)));
    if (!entity)
        return nullptr;
    // next() answers empty when the entity has no row left; the insert then fails with a warning.
    const std::optional<qint64> row = d->shared->numbering[std::size_t(entity->index())].next();
    if (!row) {
        qWarning().noquote() << "KTObjectContext: no row is left for a new" << entityName << "record.";
        return nullptr;
    }
    KTStoreObject *object = d->registerObject(d->makeObject(*entity, KTObjectID{entity->index(), *row}));
    d->noteInserted(object);
    // awakeFromInsert() runs after the insert is marked, so values it sets count as edits of a new
    // record.
    object->awakeFromInsert();
    return object;
}

void KTObjectContext::deleteObject(KTStoreObject *object)
{
    d->assertThread();
    d->deleteObject(object);
}

KTStoreObject *KTObjectContext::objectWithId(const KTObjectID &id)
{
    d->assertThread();
    if (id.isNull() || id.entity < 0 || id.entity >= d->model().entityCount())
        return nullptr;
    // A child may copy the record from its parent here; a deleted record answers null.
    KTStoreObject *object = d->resolve(id);
    return object && !object->isDeleted() ? object : nullptr;
}

QList<KTStoreObject *> KTObjectContext::fetch(const KTFetchRequest &request)
{
    d->assertThread();
    const KTEntityDescription *entity = d->model().entity(request.entityName);
    Q_ASSERT_X(entity, "KTObjectContext::fetch",
               qPrintable(QStringLiteral("Unknown entity %1").arg(request.entityName)));
    if (!entity)
        return {};
    QList<KTStoreObject *> result = d->candidates(entity->index());
    // The predicate runs on each candidate in turn; a child has already copied every parent record
    // of the entity by then.
    result.removeIf([&](KTStoreObject *object) { return !request.predicate.evaluate(*object); });
    if (!request.sortDescriptors.isEmpty())
        KTSortDescriptor::sortObjects(result, request.sortDescriptors);
    return result;
}

qsizetype KTObjectContext::count(const KTFetchRequest &request)
{
    // Sorting cannot change a count, so the copy drops it.
    KTFetchRequest unsorted = request;
    unsorted.sortDescriptors.clear();
    return fetch(unsorted).size();
}

bool KTObjectContext::hasChanges() const
{
    d->assertThread();
    return !d->saveChanges.isEmpty();
}

bool KTObjectContext::save(QString *errorMessage)
{
    d->assertThread();
    if (m_isMain) {
        // Observers hear of pending edits first, so what they change in answer is part of this
        // save. A failing handler leaves saveChanges as they were, so a later save sends them
        // again; with no handler set the changes are simply cleared.
        processPendingChanges();
        if (d->saveChanges.isEmpty())
            return true;
        if (d->saveHandler) {
            QString error;
            if (!d->saveHandler(d->buildChangeSet(), &error)) {
                if (errorMessage)
                    *errorMessage = error;
                return false;
            }
        }
        d->saveChanges.clear();
        return true;
    }
    if (d->saveChanges.isEmpty())
        return true;
    KTChangeSet changes = d->buildChangeSet();
    std::size_t unsplittable = 0;
    // Example with 100 inserts and unsplittable at 90: slices are 0-32, 32-64 and 64-90, then
    // 90-100 as one slice, whatever the time budget.
    std::vector<KTRecordValues> inserted =
        orderForArrival(std::move(changes.inserted), model(), &unsplittable);
    // Each main-thread job applies what fits in its slice, then hands the slice's report to the
    // observers; the main thread turns its loop between the jobs (a large import never holds it
    // for long).
    std::size_t insert = 0;
    std::size_t update = 0;
    std::size_t remove = 0;
    const auto done = [&] {
        return insert == inserted.size() && update == changes.updated.size() &&
               remove == changes.deleted.size();
    };
    bool parentGone = false;
    bool mainThreadGone = false;
    // Each pass is one main-thread job. Inserts come first, then updates, then deletes, so updates
    // and deletes find every record that arrives.
    while (!done() && !parentGone && !mainThreadGone) {
        bool ran = false;
        runOnMainSync([&] {
            ran = true;
            const auto parent = d->parent.lock();
            if (!parent) {
                parentGone = true;
                return;
            }
            KTObjectContextState &target = *parent->d;
            const auto started = std::chrono::steady_clock::now();
            const auto inTime = [&] {
                return std::chrono::steady_clock::now() - started < kArrivalSliceBudget;
            };
            // A background job's work is not an edit of the user's, nor is what observers change
            // in answer to it: neither is undoable. The user's own pending edits are reported
            // first, so the answers to them are.
            parent->processPendingChanges();
            // The counter is raised directly on the parent's state, for this job only; it goes
            // back down after the last report of the slice.
            ++target.undoDisabled;
            while (insert < inserted.size() && inTime()) {
                const std::size_t end = insert >= unsplittable
                                            ? inserted.size()
                                            : std::min(unsplittable, insert + kArrivalStride);
                std::vector<KTRecordValues> slice(
                    std::make_move_iterator(inserted.begin() + std::ptrdiff_t(insert)),
                    std::make_move_iterator(inserted.begin() + std::ptrdiff_t(end)));
                target.insertRecords(slice, KTTracking::Tracked);
                insert = end;
            }
            // Updates begin only once every insert has arrived, and deletes only once every update
            // has.
            while (insert == inserted.size() && update < changes.updated.size() && inTime()) {
                const std::size_t end = std::min(changes.updated.size(), update + kArrivalStride);
                for (; update < end; ++update)
                    target.applyUpdate(changes.updated[update]);
            }
            while (insert == inserted.size() && update == changes.updated.size() &&
                   remove < changes.deleted.size() && inTime()) {
                const std::size_t end = std::min(changes.deleted.size(), remove + kArrivalStride);
                for (; remove < end; ++remove)
                    target.deleteObject(target.live(changes.deleted[remove]));
            }
            // The slice's edits, and what observers change in answer to them, are reported while
            // recording is still off.
            parent->processPendingChanges();
            --target.undoDisabled;
        });
        // Once the application's event loop has ended the main thread runs no job any more (see
        // closeMainQueue()): asking again would spin for good.
        mainThreadGone = !ran;
    }
    // When the loop stops early, what has arrived stays in the parent while the child keeps its
    // marks, so the save fails.
    if (parentGone || mainThreadGone) {
        if (errorMessage)
            *errorMessage = parentGone ? QStringLiteral("The parent context no longer exists.")
                                       : QStringLiteral("The application is ending: the main context takes "
                                                        "no changes any more.");
        return false;
    }
    d->saveChanges.clear();
    return true;
}

void KTObjectContext::processPendingChanges()
{
    d->assertThread();
    // processing keeps nested calls, from observers or from a nested event loop, from starting a
    // delivery of their own.
    if (!m_isMain || d->processing)
        return;
    d->processing = true;
    // Each round delivers what the previous round's observers changed. Example: an observer that
    // edits on every report stops after 100 rounds, leaving its last edits pending for a later
    // call.
    for (int round = 0; !d->pendingChanges.isEmpty(); ++round) {
        if (round == kMaxChangeRounds) {
            qWarning().noquote() << "KTObjectContext: change observers kept editing for" << kMaxChangeRounds
                                 << "rounds;" << d->pendingChanges.size() << "changed records stay pending.";
            break;
        }
        KTObjectsDidChange report;
        d->pendingChanges.forEach([&](KTStoreObject *object, const KTChangeMark &mark) {
            switch (mark.state) {
            case KTChangeMark::State::Inserted:
                report.inserted.append(object);
                break;
            case KTChangeMark::State::Updated:
                report.updated.append(object);
                break;
            case KTChangeMark::State::Deleted:
                report.deleted.append(object);
                break;
            case KTChangeMark::State::None:
                break;
            }
        });
        // The tracker is cleared before observers run, so their own edits collect for the next
        // round.
        d->pendingChanges.clear();
        std::sort(report.inserted.begin(), report.inserted.end(), byId);
        std::sort(report.updated.begin(), report.updated.end(), byId);
        std::sort(report.deleted.begin(), report.deleted.end(), byId);
        // The copy is iterated so observers may add or remove others; a removed one is skipped, an
        // added one first hears the next round.
        const auto observers = d->changeObservers;
        for (const auto &observer : observers) {
            const bool registered = std::any_of(d->changeObservers.begin(), d->changeObservers.end(),
                                                [&](const auto &o) { return o.id == observer.id; });
            if (registered)
                observer.callback(report);
        }
    }
    d->processing = false;
    // A release asked for during delivery runs here, once the outermost delivery has ended.
    if (std::exchange(d->releaseRequested, false))
        releaseDeletedObjects();
}

KTObservationToken
KTObjectContext::addObjectsDidChangeObserver(std::function<void(const KTObjectsDidChange &)> callback)
{
    d->assertThread();
    Q_ASSERT(m_isMain);
    const quint64 id = d->nextObserverId++;
    d->changeObservers.push_back({id, std::move(callback)});
    // The token removes the observer by id; a context already destroyed makes the removal do
    // nothing.
    return KTObservationToken([weak = weak_from_this(), id] {
        if (auto context = weak.lock())
            std::erase_if(context->d->changeObservers, [id](const auto &o) { return o.id == id; });
    });
}

KTObservationToken KTObjectContext::observe(KTStoreObject *object, const QString &key,
                                            std::function<void(const KTValueChange &)> callback)
{
    return observe(object, QStringList{key}, std::move(callback));
}

KTObservationToken KTObjectContext::observe(KTStoreObject *object, const QStringList &keys,
                                            std::function<void(const KTValueChange &)> callback)
{
    d->assertThread();
    Q_ASSERT(m_isMain && object && object->context() == this);
    // Keys become property indexes once here, so a change is matched by comparing integers.
    QVarLengthArray<int, 4> properties;
    for (const QString &key : keys) {
        const int property = object->entity().propertyIndex(key);
        Q_ASSERT_X(property >= 0, "KTObjectContext::observe",
                   qPrintable(QStringLiteral("Unknown key %1").arg(key)));
        properties.append(property);
    }
    const quint64 id = d->nextObserverId++;
    // Observers are keyed by record pointer; they are erased when the record is released.
    d->keyObservers[object].push_back({id, std::move(properties), std::move(callback)});
    return KTObservationToken([weak = weak_from_this(), object, id] {
        auto context = weak.lock();
        if (!context)
            return;
        auto it = context->d->keyObservers.find(object);
        if (it == context->d->keyObservers.end())
            return;
        std::erase_if(it->second, [id](const auto &o) { return o.id == id; });
        if (it->second.empty())
            context->d->keyObservers.erase(it);
    });
}

void KTObjectContext::setSaveHandler(SaveHandler handler)
{
    d->assertThread();
    d->saveHandler = std::move(handler);
}

void KTObjectContext::loadStoredObjects(std::vector<KTRecordValues> records)
{
    d->assertThread();
    Q_ASSERT(m_isMain);
    // Stored records load untracked: no marks, no report and no undo step.
    d->insertRecords(records, KTTracking::Untracked);
    // New rows are numbered from what the store holds, whatever its largest row.
    for (std::size_t e = 0; e < d->objectsByEntity.size(); ++e) {
        std::vector<qint64> rows;
        for (const auto &object : d->objectsByEntity[e].inRowOrder())
            rows.push_back(object->objectID().row);
        d->shared->numbering[e].restart(rows);
    }
}

void KTObjectContext::setUndoRecorder(std::function<void(const KTRecordedChange &)> recorder)
{
    d->assertThread();
    d->undoRecorder = std::move(recorder);
}

void KTObjectContext::disableUndoRegistration()
{
    d->assertThread();
    ++d->undoDisabled;
}

void KTObjectContext::enableUndoRegistration()
{
    d->assertThread();
    Q_ASSERT_X(d->undoDisabled > 0, "KTObjectContext", "Undo registration enabled more often than disabled.");
    // An extra enable is refused by an assert in debug builds and clamped at zero otherwise.
    if (d->undoDisabled > 0)
        --d->undoDisabled;
}

void KTObjectContext::undeleteObject(KTStoreObject *object)
{
    d->assertThread();
    Q_ASSERT(m_isMain && object && object->m_context == this);
    if (!object || !object->m_deleted)
        return;
    // Each to-many set is emptied and refilled by the members' own links; each to-one link comes
    // back only to a live target and otherwise becomes nil. The mask flags every attribute and
    // link.
    object->m_deleted = false;
    KTStoreObject::noteLifetimeChange();
    quint64 properties = 0;
    std::vector<std::pair<KTStoreObject *, int>> relinked;
    for (const KTPropertyDescription &property : object->m_entity->properties()) {
        if (property.isToMany()) {
            // Members come back through their own replayed links.
            object->m_toMany[std::size_t(property.toManySlot)].clear();
            continue;
        }
        properties |= quint64(1) << property.index;
        if (!property.isToOne())
            continue;
        QVariant &link = object->m_values[std::size_t(property.index)];
        KTStoreObject *target = d->live(link.isValid() ? link.value<KTObjectID>() : KTObjectID());
        if (!target) {
            link = QVariant();
            continue;
        }
        const int slot = target->m_entity->property(property.inverse).toManySlot;
        target->m_toMany[std::size_t(slot)].insert(object->m_id);
        relinked.emplace_back(target, property.inverse);
    }
    d->saveChanges.noteUndeleted(object, properties);
    d->pendingChanges.noteUndeleted(object, properties);
    // Undoing a delete is recorded as an insert, so redo can delete the record again.
    d->record(KTRecordedChange::Kind::Inserted, object);
    d->scheduleFlush();
    for (const auto &[target, inverse] : relinked) {
        d->noteChanged(target, inverse, {}, {});
        d->fireKeyObservers(target, inverse, {}, {});
    }
}

std::size_t KTObjectContext::releaseDeletedObjects()
{
    d->assertThread();
    Q_ASSERT(m_isMain);
    // pendingChanges is cleared before observers are called, so during a delivery deleted records
    // no longer look pending: the processing flag keeps them alive instead.
    if (d->processing) {
        // An observer is still handling a report that lists deleted records (a nested event loop
        // of its own got here): they are freed when the outermost delivery ends.
        d->releaseRequested = true;
        return 0;
    }
    // Pending deletes are reported first, so their records can be freed in this same call.
    processPendingChanges();
    std::unordered_set<const KTStoreObject *> released;
    for (KTEntityRecords &records : d->objectsByEntity) {
        for (const auto &object : records.inRowOrder()) {
            // A delete that observers have not heard of yet keeps its record until they have.
            if (object->m_deleted && !object->m_pendingMark.listed)
                released.insert(object.get());
        }
    }
    if (released.empty())
        return 0;
    // The tracker reads marks and ids, so it goes before the records are destroyed.
    d->saveChanges.release(released);
    // Key observers go too: they are keyed by pointer, and a record made later at the same address
    // would otherwise receive them.
    for (auto it = d->keyObservers.begin(); it != d->keyObservers.end();) {
        if (released.contains(it->first))
            it = d->keyObservers.erase(it);
        else
            ++it;
    }
    for (KTEntityRecords &records : d->objectsByEntity)
        records.remove(released);
    // After this, pointers to the released records held elsewhere no longer point at records.
    return released.size();
}

std::size_t KTObjectContext::heldObjectCount() const
{
    // The count includes deleted records not yet released, and in a child the copies taken from
    // its parent.
    std::size_t count = 0;
    for (const KTEntityRecords &records : d->objectsByEntity)
        count += records.size();
    return count;
}

bool KTObjectContext::isUndoRegistrationEnabled() const
{
    d->assertThread();
    // Zero means no scope or disable call is active: changes become undo steps, if a recorder is
    // set.
    return d->undoDisabled == 0;
}
