#pragma once

#include "KTAlert.h"

#include <functional>
#include <memory>

class QMessageBox;

/// The real message box of the alerts that `shows` chooses, as the program shows them, with the
/// user's part played meanwhile from within its event loop (`user`, once the box is up); every
/// other alert goes to `others` (the test's scripted answers).
///
/// Threading: main thread.
class KTQuestionOnScreen : public KTAlertPresenter
{
public:
    KTQuestionOnScreen(std::shared_ptr<KTAlertPresenter> others, std::function<bool(const KTAlert &)> shows,
                       std::function<void(QMessageBox &)> user);

    KTAlertResponse runModal(const KTAlert &alert) override;
    /// How many alerts were shown on screen.
    int asked() const { return m_asked; }

private:
    std::shared_ptr<KTAlertPresenter> m_others;
    std::function<bool(const KTAlert &)> m_shows;
    std::function<void(QMessageBox &)> m_user;
    int m_asked = 0;
};
