#pragma once

#include <atomic>
#include <memory>

class KTDuplicatesSeeker;

/// Holds the similarity search's analysis once it has begun, so that a search (and the import it
/// ends) lasts as long as the test wants, whatever the machine's speed: each analysed photo after
/// the first waits until the search is cancelled or the gate opens. The first goes through, so
/// the phase shows on the progress sheet.
///
/// Threading: made and opened on the main thread; the photos wait on the finder's threads.
class KTAnalysisGate
{
public:
    /// Installs the gate as `seeker`'s progress hook, for the searches that begin from now on.
    explicit KTAnalysisGate(KTDuplicatesSeeker &seeker);
    /// Opens: a search never waits for a gate that has gone.
    ~KTAnalysisGate() { open(); }
    KTAnalysisGate(const KTAnalysisGate &) = delete;
    KTAnalysisGate &operator=(const KTAnalysisGate &) = delete;

    /// Lets every photo through from now on.
    void open() { m_state->open = true; }
    /// Photos whose analysis the gate has held.
    int held() const { return m_state->held; }

private:
    struct State
    {
        std::atomic<bool> passed{false};
        std::atomic<bool> open{false};
        std::atomic<int> held{0};
    };
    std::shared_ptr<State> m_state;
};
