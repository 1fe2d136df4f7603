/*
 * Each thread keeps a stack of live failure scopes, innermost first, linked through m_outer:
 * making one pushes it and destroying it pops it, so scopes must end in reverse order. Recording
 * walks the whole stack, so enclosing scopes also hear of it.
 */
#include "KTDecodeFailure.h"

namespace {

thread_local KTDecodeFailure *t_innermost = nullptr;

} // namespace

KTDecodeFailure::KTDecodeFailure() : m_outer(t_innermost)
{
    t_innermost = this;
}

KTDecodeFailure::~KTDecodeFailure()
{
    t_innermost = m_outer;
}

void KTDecodeFailure::record(KTImageFileCheck::Problem problem)
{
    for (KTDecodeFailure *scope = t_innermost; scope; scope = scope->m_outer) {
        // A scope keeps only its first problem; later ones leave it unchanged.
        if (scope->m_problem == KTImageFileCheck::Problem::None)
            scope->m_problem = problem;
    }
}

void KTDecodeFailure::recordAbandoned()
{
    for (KTDecodeFailure *scope = t_innermost; scope; scope = scope->m_outer)
        scope->m_abandoned = true;
}
