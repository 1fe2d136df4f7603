#pragma once

#include "KTImageFileCheck.h"

/// The failures of decoder processes (a decode that ran past its budget, a decoder that died:
/// KTDecoderPool) in the calls a thread makes while an object of this class lives on it: the
/// caller of a decode that gave nothing learns why, to tell the user. So does the caller of a
/// decode given up because the application ends, which is no failure and says nothing of its file.
/// Scopes nest; each sees the failures of its own lifetime.
///
/// Threading: an object belongs to the thread that made it; record() tells the scopes of the
/// calling thread.
class KTDecodeFailure
{
public:
    KTDecodeFailure();
    ~KTDecodeFailure();
    KTDecodeFailure(const KTDecodeFailure &) = delete;
    KTDecodeFailure &operator=(const KTDecodeFailure &) = delete;

    /// The first failure seen (TookTooLongToDecode or DecoderFailed); None when none.
    KTImageFileCheck::Problem problem() const { return m_problem; }

    /// A decode was given up because the application ends (KTBackgroundWork::isEnding()).
    bool isAbandoned() const { return m_abandoned; }

    /// Tells the scopes alive on this thread of `problem`.
    static void record(KTImageFileCheck::Problem problem);
    /// Tells the scopes alive on this thread that a decode was given up as the application ends.
    static void recordAbandoned();

private:
    KTDecodeFailure *m_outer = nullptr;
    KTImageFileCheck::Problem m_problem = KTImageFileCheck::Problem::None;
    bool m_abandoned = false;
};
