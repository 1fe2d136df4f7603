/*
 * Lets the Quit command's shortcut work inside a modal question while a job runs, through an
 * application-wide key-press filter installed on the main thread. A press in the active modal
 * window that does not itself hold the Quit action is compared with the action's shortcuts. If it
 * matches and `jobUnderWay` reports a job, the action is triggered and the press is consumed.
 */
#include "KTQuitKeyInJobQuestions.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <utility>

KTQuitKeyInJobQuestions::KTQuitKeyInJobQuestions(QAction *quit, std::function<bool()> jobUnderWay,
                                                 QObject *parent)
    : QObject(parent), m_quit(quit), m_jobUnderWay(std::move(jobUnderWay))
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    qApp->installEventFilter(this);
}

KTQuitKeyInJobQuestions::~KTQuitKeyInJobQuestions()
{
    // The filter may outlive the application object, so removal is skipped once `qApp` is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KTQuitKeyInJobQuestions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_quit)
        return false;
    // The key reaches the question's widgets only when no shortcut took it: a window that holds
    // the command (the progress sheet) answers it itself.
    QWidget *window = static_cast<QWidget *>(watched)->window();
    if (window != QApplication::activeModalWidget() || window->actions().contains(m_quit.data()))
        return false;
    // The pressed key becomes a one-key sequence, so only an exact match counts: a multi-key
    // shortcut starting with this key is not taken for Quit.
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    const QList<QKeySequence> shortcuts = m_quit->shortcuts();
    const bool isQuit = std::any_of(shortcuts.begin(), shortcuts.end(), [&](const QKeySequence &shortcut) {
        return shortcut.matches(pressed) == QKeySequence::ExactMatch;
    });
    // An empty `jobUnderWay` counts as no job running, so the key goes on to the question as
    // usual.
    if (!isQuit || !m_jobUnderWay || !m_jobUnderWay())
        return false;
    m_quit->trigger();
    return true;
}
