#pragma once

#include "KTAlert.h"
#include "KTError.h"

/// The benchmarks' answer to a question or an error shown to the user: nobody is there to answer,
/// so the program names what was shown on its error channel and ends at once with exit code 3,
/// instead of waiting for ever on a window nobody sees. A benchmark's session asks nothing; one
/// that does is a fault of the benchmark or of the application, and the run fails on it.
///
/// Threading: main thread only, as every presenter.
class KTNoQuestionsPresenter : public KTAlertPresenter, public KTErrorPresenter
{
public:
    /// Installs one presenter for both alerts and errors. A benchmark that scripts its own answers
    /// installs its presenter over this one.
    static void install();

    KTAlertResponse runModal(const KTAlert &alert) override;
    void presentError(const KTError &error) override;
};
