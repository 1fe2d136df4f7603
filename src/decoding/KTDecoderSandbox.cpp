#include "KTDecoderSandbox.h"

#include <QStringList>

#include <seccomp.h>

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Landlock's rights and scopes past the kernel headers of the build machine, by their ABI version.
constexpr std::uint64_t kFsRightsOfAbi1 = (1ULL << 13) - 1;
constexpr std::uint64_t kFsRefer = 1ULL << 13;            // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;         // ABI 3
constexpr std::uint64_t kFsIoctlDevice = 1ULL << 15;      // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;          // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;       // ABI 4
constexpr std::uint64_t kScopeAbstractSocket = 1ULL << 0; // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;         // ABI 6

/// landlock_ruleset_attr as the newest ABI lays it out; an older kernel is given its first fields.
struct RulesetAttributes
{
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

/// A ruleset that handles every right the kernel knows and allows none of them.
bool enterLandlock()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    RulesetAttributes attributes;
    size_t size = sizeof attributes.handledAccessFs;
    attributes.handledAccessFs = kFsRightsOfAbi1;
    if (abi >= 2)
        attributes.handledAccessFs |= kFsRefer;
    if (abi >= 3)
        attributes.handledAccessFs |= kFsTruncate;
    if (abi >= 4) {
        attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= 5)
        attributes.handledAccessFs |= kFsIoctlDevice;
    if (abi >= 6) {
        attributes.scoped = kScopeAbstractSocket | kScopeSignal;
        size = sizeof attributes;
    }
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
    if (ruleset < 0)
        return false;
    const bool restricted = ::syscall(SYS_landlock_restrict_self, int(ruleset), 0) == 0;
    ::close(int(ruleset));
    return restricted;
}

/// Adds `rule`; false when libseccomp refuses it (a system call this machine lacks is no fault).
bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> conditions = {})
{
    const int added = seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(conditions.size()),
                                             conditions.size() ? conditions.begin() : nullptr);
    return added == 0 || added == -EDOM || added == -EFAULT;
}

bool enterSeccomp()
{
    // Every call not named here fails with EPERM: a library that tries one fails the way it fails
    // without rights, and the decode goes on or fails as a decode.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    bool built = true;
    const auto allowAll = [&](std::initializer_list<int> calls) {
        for (const int call : calls)
            built = allow(filter, call) && built;
    };
    // Reading and writing what it holds: the socket, the files handed in, memory files, stderr.
    allowAll({SCMP_SYS(read),         SCMP_SYS(readv),   SCMP_SYS(pread64),   SCMP_SYS(preadv),
              SCMP_SYS(preadv2),      SCMP_SYS(write),   SCMP_SYS(writev),    SCMP_SYS(lseek),
              SCMP_SYS(close),        SCMP_SYS(dup),     SCMP_SYS(dup3),      SCMP_SYS(fstat),
              SCMP_SYS(newfstatat),   SCMP_SYS(statx),   SCMP_SYS(fadvise64), SCMP_SYS(ftruncate),
              SCMP_SYS(memfd_create), SCMP_SYS(recvmsg), SCMP_SYS(recvfrom),  SCMP_SYS(sendmsg),
              SCMP_SYS(sendto),       SCMP_SYS(poll),    SCMP_SYS(ppoll),     SCMP_SYS(select),
              SCMP_SYS(pselect6)});
    // The wake-ups of the threads Qt starts to scale a large picture (an eventfd, or a pipe): they
    // reach nothing outside the process.
    allowAll({SCMP_SYS(eventfd2), SCMP_SYS(pipe2)});
    // Memory.
    allowAll({SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
              SCMP_SYS(brk), SCMP_SYS(membarrier)});
    // Threads, time, signals to itself, its own limits (read, never set) and facts.
    allowAll({SCMP_SYS(futex),
              SCMP_SYS(set_robust_list),
              SCMP_SYS(get_robust_list),
              SCMP_SYS(rseq),
              SCMP_SYS(set_tid_address),
              SCMP_SYS(sched_yield),
              SCMP_SYS(sched_getaffinity),
              SCMP_SYS(sched_getparam),
              SCMP_SYS(sched_getscheduler),
              SCMP_SYS(sched_get_priority_max),
              SCMP_SYS(sched_get_priority_min),
              SCMP_SYS(exit),
              SCMP_SYS(exit_group),
              SCMP_SYS(getpid),
              SCMP_SYS(gettid),
              SCMP_SYS(getppid),
              SCMP_SYS(getuid),
              SCMP_SYS(geteuid),
              SCMP_SYS(getgid),
              SCMP_SYS(getegid),
              SCMP_SYS(clock_gettime),
              SCMP_SYS(clock_getres),
              SCMP_SYS(clock_nanosleep),
              SCMP_SYS(nanosleep),
              SCMP_SYS(gettimeofday),
              SCMP_SYS(time),
              SCMP_SYS(getrusage),
              SCMP_SYS(times),
              SCMP_SYS(rt_sigaction),
              SCMP_SYS(rt_sigprocmask),
              SCMP_SYS(rt_sigreturn),
              SCMP_SYS(sigaltstack),
              SCMP_SYS(restart_syscall),
              SCMP_SYS(getrandom),
              SCMP_SYS(uname),
              SCMP_SYS(sysinfo),
              SCMP_SYS(getrlimit),
              SCMP_SYS(arch_prctl)});
    // A thread, never a process: clone3 cannot be judged by its flags, and glibc falls back to
    // clone when it is missing.
    built =
        allow(filter, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)}) && built;
    built = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && built;
    const auto self = scmp_datum_t(::getpid());
    for (const int call :
         {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        built = allow(filter, call, {SCMP_A0(SCMP_CMP_EQ, self)}) && built;
    // Its limits are read (glibc's getrlimit is prlimit64 without a new limit), never set: the
    // application sets them for each request, and a decoder taken over by its file cannot lift
    // them.
    built = allow(filter, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)}) && built;
    // No command that acts on another process (F_SETOWN, F_SETSIG) or a lease or lock.
    for (const int command :
         {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC, F_ADD_SEALS, F_GET_SEALS})
        built = allow(filter, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))}) && built;
    // Whether stderr is a terminal, and nothing more of one (TIOCSTI would type into the user's
    // shell).
    built = allow(filter, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, TCGETS)}) && built;
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_SET_VMA})
        built = allow(filter, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option))}) && built;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's runtime reads its own name (it fails quietly without) and asks whether
    // memory is mapped.
    allowAll({SCMP_SYS(readlink), SCMP_SYS(mincore)});
#endif
    const bool loaded = built && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

} // namespace

quint8 KTDecoderSandbox::enter()
{
    quint8 layers = 0;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
        layers |= NoNewPrivileges;
    if ((layers & NoNewPrivileges) && enterLandlock())
        layers |= Landlock;
    if (enterSeccomp())
        layers |= Seccomp;
    return layers;
}

QString KTDecoderSandbox::describe(quint8 layers)
{
    QStringList names;
    if (layers & NoNewPrivileges)
        names << QStringLiteral("no new privileges");
    if (layers & Seccomp)
        names << QStringLiteral("seccomp");
    if (layers & Landlock)
        names << QStringLiteral("Landlock");
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}
