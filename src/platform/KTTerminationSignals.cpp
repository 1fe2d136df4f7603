/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread through a self-pipe. The
 * handler writes the signal number as one byte into a non-blocking pipe, and a QSocketNotifier on
 * the read end wakes the event loop, where readSignal() drains the pipe and emits
 * terminationRequested(). The constructor installs the handlers and saves the previous actions;
 * the destructor restores those actions before it closes the pipe. The pipe, saved actions and
 * installed flag are file-scope state, so only one instance can install at a time.
 */
#include "KTTerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's ends, read by the handler: plain ints, set before the handlers are installed.
int s_pipe[2] = {-1, -1};
// The previous action of each signal, at the same index as in kSignals, restored by the
// destructor.
std::array<struct sigaction, kSignals.size()> s_previous{};
bool s_installed = false;

extern "C" void writeSignalNumber(int signalNumber)
{
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int savedErrno = errno;
    // Each of the three signal numbers fits in one byte; readSignal() turns it back into an int.
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the application is already on its way out.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

KTTerminationSignals::KTTerminationSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    Q_ASSERT_X(!s_installed, "KTTerminationSignals", "One instance at a time");
    // When an instance is already installed or the pipe cannot be made, the object stays inert:
    // m_listening stays false, so the destructor touches nothing.
    if (s_installed || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the handler resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &s_previous[i]);
    s_installed = true;
    m_listening = true;
    // A byte written before the notifier exists stays in the pipe until it is read.
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &KTTerminationSignals::readSignal);
}

KTTerminationSignals::~KTTerminationSignals()
{
    if (!m_listening)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
    s_installed = false;
}

void KTTerminationSignals::readSignal()
{
    unsigned char number = 0;
    // Reads until the non-blocking pipe is empty, so several signals that arrive before one wakeup
    // each emit once.
    while (::read(s_pipe[0], &number, 1) == 1)
        emit terminationRequested(int(number));
}
