#pragma once

#include "KTAlert.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QMessageBox;
class QWidget;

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

    // ---- The user's part, under a real window system ----

    /// A key a photographer presses, in xdotool's name, at a moment (milliseconds) after the first.
    struct KeyAtMoment
    {
        const char *key;
        int moment;
    };
    /// Presses `keys` with real key events at their moments, each once the window `shown` (its own
    /// widget) has received the one before; stops when the window went. Answers whether it is
    /// still up.
    static bool pressAtMoments(const std::vector<KeyAtMoment> &keys, QWidget &shown);
    /// The button of `box` titled `title`; fails the test when there is none.
    static QAbstractButton *buttonTitled(QMessageBox &box, const QString &title);

private:
    std::shared_ptr<KTAlertPresenter> m_others;
    std::function<bool(const KTAlert &)> m_shows;
    std::function<void(QMessageBox &)> m_user;
    int m_asked = 0;
};
