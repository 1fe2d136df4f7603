#pragma once

#include "KTFileDescriptor.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

struct KTDecoderRequest;

/// The decoder process's side of KTDecoderPool. Once its libraries have loaded, it enters its
/// sandbox (KTDecoderSandbox) and says so in its first frame; then it reads requests on its socket
/// one at a time, reads the file handed beside each (KTHandedFile) and nothing else, performs it
/// (KTDecoderCalls::perform) under limits the kernel keeps for it, which the application sets from
/// the request's budget before it sends it (processor time: the process is ended past it; address
/// space: an allocation past it fails) below the hard limits the process set itself as it started,
/// and answers with its pictures in shared memory (KTPictureMemory). The process keeps no file
/// open between requests, makes no core dump when it is ended, and ends when the application
/// closes its end of the socket (or ends: the application starts it with a parent-death signal).
///
/// Threading: run() on the process's main thread; it returns when the process is to end.
class KTDecoderServer
{
public:
    /// Serves the requests that come on socket `fd`; the program's exit status.
    static int run(int fd);

    /// A reply's bytes and the descriptors beside them, as they go into the socket.
    struct Frame
    {
        QByteArray payload;
        std::vector<KTFileDescriptor> fds;
    };
    /// A hook run before each request is performed, in the sandbox: test decoder programs make a
    /// decoder that never returns, one that crashes, one that tries to leave its sandbox, or one
    /// that answers a reply of their own making, for the files they choose. None in the
    /// application.
    using Hook = std::function<std::optional<Frame>(const KTDecoderRequest &)>;
    static void setHook(Hook hook);
};
