#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;

/// The Quit key answers in the questions a move, a copy or a trash asks while it runs (a name
/// already taken in the destination). Such a question is modal and blocks every window that holds
/// the Quit command, so the key would be lost: while `jobUnderWay` says a job runs, the key pressed
/// in a modal window without the command triggers it, as the menu's item does. The end then waits
/// for the job as answered (KTMainWindowController::terminate()).
///
/// Threading: main thread; it watches the application's key presses while it lives.
class KTQuitKeyInJobQuestions : public QObject
{
public:
    KTQuitKeyInJobQuestions(QAction *quit, std::function<bool()> jobUnderWay, QObject *parent = nullptr);
    ~KTQuitKeyInJobQuestions() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAction> m_quit;
    std::function<bool()> m_jobUnderWay;
};
