#include "KTNoQuestionsPresenter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void endOn(const char *what, const QString &text, const QString &details)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s came up that nobody answers in a benchmark; it ends the run: %s %s\n",
                 qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()), what,
                 qPrintable(text), qPrintable(details));
    std::fflush(stderr);
    // Now, from inside the modal call: whatever waits beyond it (a nested event loop, a job whose
    // answer this was) must not run on as if the user had answered.
    std::_Exit(3);
}

} // namespace

void KTNoQuestionsPresenter::install()
{
    const auto presenter = std::make_shared<KTNoQuestionsPresenter>();
    KTAlertPresenter::install(presenter);
    KTErrorPresenter::install(presenter);
}

KTAlertResponse KTNoQuestionsPresenter::runModal(const KTAlert &alert)
{
    endOn("a question", alert.messageText, alert.informativeText);
}

void KTNoQuestionsPresenter::presentError(const KTError &error)
{
    endOn("an error", error.localizedDescription,
          QStringLiteral("(%1 %2)").arg(error.domain).arg(error.code));
}
