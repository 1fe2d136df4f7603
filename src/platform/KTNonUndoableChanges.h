#pragma once

class KTObjectContext;

/// A scope for the edits of a context that are not the user's: what the catalogue changes on its
/// own (a file read again after it changed on disk, a file found missing, statuses written by a
/// sync). While the scope lives the context records no undo step, so the user's own undo and redo
/// steps stay as they were: none is added, none is dropped.
///
/// A main context delivers its pending change reports when the scope begins, so the answers of
/// observers to the user's earlier edits are recorded as usual, and again when it ends, so what
/// observers change in answer to the scope's edits (a group made again, a sync mark) is not
/// recorded either (unless the scope ends inside a delivery of reports, which then carries its
/// edits on). Scopes nest; a null context makes an empty scope.
///
/// Threading: the context's own (the main thread for a main context).
class KTNonUndoableChanges
{
public:
    explicit KTNonUndoableChanges(KTObjectContext *context);
    ~KTNonUndoableChanges();
    KTNonUndoableChanges(const KTNonUndoableChanges &) = delete;
    KTNonUndoableChanges &operator=(const KTNonUndoableChanges &) = delete;

private:
    KTObjectContext *m_context;
};
