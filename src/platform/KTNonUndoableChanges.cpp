#include "KTNonUndoableChanges.h"

#include "KTObjectContext.h"

KTNonUndoableChanges::KTNonUndoableChanges(KTObjectContext *context) : m_context(context)
{
    if (!m_context)
        return;
    m_context->processPendingChanges();
    m_context->disableUndoRegistration();
}

KTNonUndoableChanges::~KTNonUndoableChanges()
{
    if (!m_context)
        return;
    // The observers answer the scope's edits while registration is still off. Inside a delivery
    // processPendingChanges() returns at once: the delivery running then reports them.
    m_context->processPendingChanges();
    m_context->enableUndoRegistration();
}
