#include "KTDetachedProcess.h"

#include "KTFileName.h"

#include <QByteArray>
#include <QProcess>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool KTDetachedProcess::start(const QString &program, const QStringList &arguments)
{
    const bool plain = KTFileName::isPlain(program) &&
                       std::all_of(arguments.cbegin(), arguments.cend(), &KTFileName::isPlain);
    if (plain)
        return QProcess::startDetached(program, arguments);

    // Everything the children use is made before the fork: after it, a child of a threaded
    // process may only make async-signal-safe calls.
    std::vector<QByteArray> bytes;
    bytes.push_back(KTFileName::encode(program));
    for (const QString &argument : arguments)
        bytes.push_back(KTFileName::encode(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    // A child that starts the program as its own child and ends at once: the program is then
    // nobody's child here and never a zombie of this process. The pipe tells whether exec failed.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execvp(argv[0], argv.data());
            const int failure = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t read = 0;
    do {
        read = ::read(report[0], &failure, sizeof failure);
    } while (read < 0 && errno == EINTR);
    ::close(report[0]);
    // Exec closed the pipe (close-on-exec) without a word: the program runs.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && read == 0;
}
