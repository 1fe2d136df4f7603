#pragma once

#include <cstddef>

/// Keeps a read of a mapped file from ending the process when another program cuts the file
/// short under it (a file truncated and written again in place, as cp or an editor saving over a
/// photo does): a page of the mapping past the file's new end reads as zeros instead of raising
/// a bus error, and the guard tells that it happened, so that its owner drops what it read. For
/// mappings that a library makes on its own (Exiv2 maps a TIFF-based file whole to parse it);
/// our own code reads files instead (KTImageBytes).
///
/// Threading: any thread. A guard is made, asked and destroyed by the thread that reads the
/// mapping. The process's handler of SIGBUS is installed with the first guard; a bus error
/// outside every guarded mapping goes on to the handler there was before.
class KTMappedFileGuard
{
public:
    /// Guards the `length` bytes mapped at `address` until the guard is destroyed, which must
    /// happen before they are unmapped. isGuarding() is false when the most mappings that can be
    /// guarded at once are (the caller then reads another way).
    KTMappedFileGuard(const void *address, std::size_t length);
    ~KTMappedFileGuard();
    KTMappedFileGuard(const KTMappedFileGuard &) = delete;
    KTMappedFileGuard &operator=(const KTMappedFileGuard &) = delete;

    bool isGuarding() const { return m_slot >= 0; }
    /// Whether a read of the mapping met the file cut short: what was read is not the file's.
    bool hasFaulted() const;

private:
    int m_slot = -1;
};
