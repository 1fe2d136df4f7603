#pragma once

#include <functional>

struct KTDecoderRequest;

/// The decoder process's side of KTDecoderPool: reads requests on its socket one at a time,
/// performs each (KTDecoderCalls::perform) under limits the kernel keeps for it, set from the
/// request's budget (processor time: the process is ended past it; address space: an allocation
/// past it fails), and answers. The process keeps no file open between requests, makes no core
/// dump when it is ended, and ends when the application closes its end of the socket.
///
/// Threading: run() on the process's main thread; it returns when the process is to end.
class KTDecoderServer
{
public:
    /// Serves the requests that come on socket `fd`; the program's exit status.
    static int run(int fd);

    /// A hook run before each request is performed: test decoder programs make a decoder that
    /// never returns, or one that crashes, for the files they choose. None in the application.
    static void setHook(std::function<void(const KTDecoderRequest &)> hook);
};
