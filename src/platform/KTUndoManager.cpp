/*
 * Keeps the undo and redo history of an object context. The context reports each change through
 * the recorder set in the constructor, and recordChange() adds it to the innermost open group,
 * first opening an event group if none is open. The event group is closed by a job posted to the
 * main loop. Closing an inner group appends its steps to the group around it, and a closed
 * outermost group that holds steps goes onto the undo stack. undo() and redo() move a group
 * between the two stacks, replaying its steps with registration off. emitStateChanges() compares
 * against the last emitted State and signals only the values that differ.
 */
#include "KTUndoManager.h"

#include "KTChangeSet.h"
#include "KTDispatch.h"
#include "KTObjectContext.h"
#include "KTStoreObject.h"

#include <QDebug>
#include <QPointer>

#include <utility>

KTUndoManager::KTUndoManager(const std::shared_ptr<KTObjectContext> &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    Q_ASSERT(context && context->isMainContext());
    // The recorder captures this; the destructor clears it so the context never calls into a
    // destroyed manager.
    context->setUndoRecorder([this](const KTRecordedChange &change) { recordChange(change); });
}

KTUndoManager::~KTUndoManager()
{
    // When the context is already gone there is no recorder to detach.
    if (auto context = m_context.lock())
        context->setUndoRecorder({});
}

void KTUndoManager::disableUndoRegistration()
{
    if (auto context = m_context.lock())
        context->disableUndoRegistration();
}

void KTUndoManager::enableUndoRegistration()
{
    if (auto context = m_context.lock())
        context->enableUndoRegistration();
}

bool KTUndoManager::isUndoRegistrationEnabled() const
{
    auto context = m_context.lock();
    return context && context->isUndoRegistrationEnabled();
}

void KTUndoManager::recordChange(const KTRecordedChange &change)
{
    // Every step belongs to a group: the first step with nothing open starts the event's group.
    if (m_open.empty())
        openEventGroup();
    m_open.back().group.steps.push_back(
        Step{int(change.kind), change.object, change.property, change.oldValue, change.newValue});
    // A new step makes the redo history obsolete.
    m_redoStack.clear();
    emitStateChanges();
}

void KTUndoManager::openGroup(bool isEventGroup)
{
    OpenGroup group{{}, isEventGroup};
    // Only an outermost group takes a serial, because nested groups merge into it. For example, if
    // mark() returned 5 earlier, the next outermost group gets 5 and removeActionsBefore(5) keeps
    // it.
    if (m_open.empty())
        group.group.serial = m_nextGroupSerial++;
    m_open.push_back(std::move(group));
}

void KTUndoManager::openEventGroup()
{
    openGroup(true);
    m_eventGroupCloseDue = false;
    // Each event group gets a new serial, which the posted job compares against.
    const quint64 serial = ++m_eventGroupSerial;
    emit checkpoint();
    // The serial keeps a late job from closing a group opened after removeAllActions().
    postToMain([self = QPointer<KTUndoManager>(this), serial] {
        if (self && self->m_eventGroupSerial == serial)
            self->closeEventGroup();
    });
}

void KTUndoManager::closeEventGroup()
{
    if (m_open.empty() || !m_open.front().isEventGroup)
        return;
    // For example, an event group with one explicit group inside has size 2: the close is
    // deferred, and endUndoGrouping() carries it out.
    if (m_open.size() > 1) {
        // Explicit groups are still open inside it: close it when the last of them ends.
        m_eventGroupCloseDue = true;
        return;
    }
    closeTopGroup();
}

void KTUndoManager::closeTopGroup()
{
    OpenGroup closing = std::move(m_open.back());
    m_open.pop_back();
    if (!m_open.empty()) {
        Group &outer = m_open.back().group;
        // The inner steps go after the outer group's own, so the recorded order is kept. An inner
        // name is used only if the outer group has none.
        outer.steps.insert(outer.steps.end(), std::make_move_iterator(closing.group.steps.begin()),
                           std::make_move_iterator(closing.group.steps.end()));
        if (outer.actionName.isEmpty())
            outer.actionName = closing.group.actionName;
    } else if (!closing.group.steps.empty()) {
        // An outermost group with no steps leaves no undo entry.
        m_undoStack.push_back(std::move(closing.group));
    }
    emit checkpoint();
    emitStateChanges();
}

void KTUndoManager::beginUndoGrouping()
{
    openGroup(false);
    emit checkpoint();
    emitStateChanges();
}

void KTUndoManager::endUndoGrouping()
{
    // The event group is never closed here; only its posted job or undo() closes it.
    if (m_open.empty() || m_open.back().isEventGroup) {
        qWarning().noquote() << "KTUndoManager: endUndoGrouping without an open group.";
        return;
    }
    closeTopGroup();
    // This is the deferred close from closeEventGroup(): once only the event group is left, it
    // closes now.
    if (m_eventGroupCloseDue && m_open.size() == 1) {
        m_eventGroupCloseDue = false;
        closeTopGroup();
    }
}

bool KTUndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    // An open event group with steps counts as undoable, because undo() closes it first.
    return m_open.size() == 1 && m_open.front().isEventGroup && !m_open.front().group.steps.empty();
}

bool KTUndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void KTUndoManager::undo()
{
    // Undo goes ahead only with nothing open or with just the event group open.
    if (!m_open.empty() && !(m_open.size() == 1 && m_open.front().isEventGroup)) {
        qWarning().noquote() << "KTUndoManager: undo while an undo group is open is ignored.";
        return;
    }
    if (!m_open.empty()) {
        // The posted job that later finds this serial sees no open event group and returns.
        m_eventGroupCloseDue = false;
        closeTopGroup();
    }
    if (m_undoStack.empty())
        return;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    // Replays with the group already off the undo stack, then moves it to the redo stack.
    replay(group, true);
    m_redoStack.push_back(std::move(group));
    emit checkpoint();
    emitStateChanges();
}

void KTUndoManager::redo()
{
    if (!m_open.empty() || m_redoStack.empty())
        return;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    replay(group, false);
    m_undoStack.push_back(std::move(group));
    emit checkpoint();
    emitStateChanges();
}

void KTUndoManager::removeAllActions()
{
    // m_eventGroupSerial is kept, so a job posted earlier cannot close a group opened after this.
    m_open.clear();
    m_eventGroupCloseDue = false;
    m_undoStack.clear();
    m_redoStack.clear();
    emitStateChanges();
}

void KTUndoManager::removeActionsBefore(Mark mark)
{
    // Drops every group whose outermost serial is below the mark.
    const auto before = [mark](const Group &group) { return group.serial < mark; };
    std::erase_if(m_undoStack, before);
    std::erase_if(m_redoStack, before);
    // The open groups join the outermost one as they close: its serial is theirs.
    if (!m_open.empty() && before(m_open.front().group)) {
        for (OpenGroup &open : m_open) {
            open.group.steps.clear();
            open.group.actionName.clear();
        }
    }
    emit checkpoint();
    emitStateChanges();
}

void KTUndoManager::setActionName(const QString &actionName)
{
    // Names the outermost open group, whose name wins when inner groups merge into it.
    if (!m_open.empty())
        m_open.front().group.actionName = actionName;
    else if (!m_undoStack.empty())
        m_undoStack.back().actionName = actionName;
    emitStateChanges();
}

QString KTUndoManager::undoActionName() const
{
    // This is the same case that canUndo() counts: undo() would close this group and revert it.
    if (m_open.size() == 1 && m_open.front().isEventGroup && !m_open.front().group.steps.empty())
        return m_open.front().group.actionName;
    return m_undoStack.empty() ? QString() : m_undoStack.back().actionName;
}

QString KTUndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().actionName;
}

QString KTUndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name);
}

QString KTUndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name);
}

void KTUndoManager::emitStateChanges()
{
    const State now{canUndo(), canRedo(), undoActionName(), redoActionName()};
    // Stores the new state and returns the previous one to compare against.
    const State before = std::exchange(m_emitted, now);
    if (now.canUndo != before.canUndo)
        emit canUndoChanged(now.canUndo);
    if (now.canRedo != before.canRedo)
        emit canRedoChanged(now.canRedo);
    if (now.undoActionName != before.undoActionName)
        emit undoActionNameChanged(now.undoActionName);
    if (now.redoActionName != before.redoActionName)
        emit redoActionNameChanged(now.redoActionName);
}

void KTUndoManager::replayStep(KTObjectContext &context, const Step &step, bool undoing)
{
    KTStoreObject *object = step.object;
    switch (KTRecordedChange::Kind(step.kind)) {
    case KTRecordedChange::Kind::Updated: {
        // A deleted record keeps its values: an update to it is skipped.
        if (object->isDeleted())
            return;
        const QVariant &value = undoing ? step.oldValue : step.newValue;
        // A link to a record that is gone stays as it is.
        if (object->entity().property(step.property).isToOne() && value.isValid() &&
            !context.objectWithId(value.value<KTObjectID>()))
            return;
        object->setValue(step.property, value);
        return;
    }
    case KTRecordedChange::Kind::Inserted:
    case KTRecordedChange::Kind::Deleted: {
        // An undone delete or a redone insert brings the record back; an undone insert or a redone
        // delete removes it.
        const bool bringBack = (step.kind == int(KTRecordedChange::Kind::Deleted)) == undoing;
        if (bringBack && object->isDeleted())
            context.undeleteObject(object);
        else if (!bringBack && !object->isDeleted())
            context.deleteObject(object);
        return;
    }
    }
}

void KTUndoManager::replay(const Group &group, bool undoing)
{
    auto context = m_context.lock();
    if (!context)
        return;
    // Registration is off so that the replayed changes are not recorded as new steps, which would
    // also clear the redo stack.
    context->disableUndoRegistration();
    // The previous value is restored below, after the pending changes have been processed.
    const Replaying before = std::exchange(m_replaying, undoing ? Replaying::Undo : Replaying::Redo);
    if (undoing) {
        // Undo reverts the steps last to first. For example, for an insert followed by an update,
        // the value is reverted before the record is deleted.
        for (auto step = group.steps.rbegin(); step != group.steps.rend(); ++step)
            replayStep(*context, *step, true);
    } else {
        for (const Step &step : group.steps)
            replayStep(*context, step, false);
    }
    // This runs while the replay flag and the disabled registration still hold, so the changes it
    // processes count as part of the replay.
    context->processPendingChanges();
    m_replaying = before;
    context->enableUndoRegistration();
}
