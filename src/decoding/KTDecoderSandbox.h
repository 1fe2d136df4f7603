#pragma once

#include <QString>
#include <QtGlobal>

/// The confinement a decoder process enters once its libraries have loaded and before it takes a
/// file (KTDecoderServer): from then on it reads only what the application hands it (the
/// descriptors beside its requests) and can open no file, create no socket, start no program,
/// make no process and signal no other process, whatever a file that took its decoder over
/// makes it do. Made with the kernel's own means, each where the kernel has it:
///  - no_new_privs: nothing it could run would gain rights;
///  - a seccomp filter (libseccomp) that allows the system calls a decoder makes and refuses
///    every other with EPERM: no open, socket, connect, exec, fork or clone of a process (clone
///    of a thread stays allowed: LibRaw develops on OpenMP threads), signals only to itself, no
///    new limit of its resources (it reads its limits; the application sets them);
///  - Landlock: no access to the file system at all, no TCP, and (where the kernel scopes them)
///    no signal or abstract socket beyond itself.
/// A path can still be stat()ed: seccomp cannot judge a path, nor Landlock a stat.
///
/// Threading: enter() on the process's main thread, before it starts any other.
class KTDecoderSandbox
{
public:
    enum Layer : quint8
    {
        NoNewPrivileges = 1,
        Seccomp = 2,
        Landlock = 4,
    };

    /// Confines this process for the rest of its life; the layers in force (none on a kernel
    /// that has none of them).
    static quint8 enter();
    /// What `layers` confine, for a log line.
    static QString describe(quint8 layers);
};
