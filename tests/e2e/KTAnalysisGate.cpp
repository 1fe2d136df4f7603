/*
 * Installs a progress hook that lets the first analysing call through, then holds each later one
 * until the gate opens or the search is cancelled.
 */
#include "KTAnalysisGate.h"

#include "KTDuplicatesSeeker.h"
#include "KTSimilarFinder.h"

#include <QThread>

KTAnalysisGate::KTAnalysisGate(KTDuplicatesSeeker &seeker) : m_state(std::make_shared<State>())
{
    seeker.setProgressHook([state = m_state, flag = seeker.cancelFlag()](const QString &phase, double) {
        if (phase != KTSimilarFinder::kAnalyzingPhase)
            return;
        // exchange returns the old value, so only the first call sees false and passes uncounted.
        if (state->passed.exchange(true) && !state->open) {
            ++state->held;
            while (!state->open && !flag->isCanceled())
                QThread::msleep(2);
        }
    });
}
