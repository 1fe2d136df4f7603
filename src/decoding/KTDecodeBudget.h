#pragma once

#include <QString>
#include <QtGlobal>

/// What one decode of a file's bytes in a decoder process may take (KTDecoderPool): processor
/// time, which the pool's watchdog measures and the process's own CPU limit backs, wall time for
/// a decoder that waits instead of working, and memory: what the decode reserves of the budget of
/// every decode in flight (KTDecodeMemoryBudget), and the address space the kernel lets the
/// process add while it decodes.
///
/// A file of kSmallFileBytes or less gets kLeastCpuSeconds, a larger file a second of processor
/// time for each megabyte, up to kMostCpuSeconds. No photograph comes near: a 24-megapixel RAW
/// file of 25 MB develops in about 2 s, a 100-megapixel one of 120 MB in about 8 s. Its memory is
/// what the read may hold (KTDecodeMemory), at most the decoding limit of its size (512 MB up to
/// kSmallFileBytes, 2 GiB above: KTImageFileCheck::decodeLimitBytes).
///
/// Threading: a value; any thread.
struct KTDecodeBudget
{
    static constexpr qint64 kSmallFileBytes = 1024 * 1024;
    static constexpr double kLeastCpuSeconds = 1.0;
    static constexpr double kMostCpuSeconds = 120.0;

    /// Address space a decode may add beyond the memory it reserved: the decoders' own tables and
    /// buffers, and LibRaw's threads' stacks, more reserved than used.
    static constexpr double kAddressSpaceSlackBytes = 256.0 * 1024 * 1024;
    /// The hard limits a decoder process sets itself as it starts, before it reads any file, which
    /// nothing it runs can raise (its sandbox refuses a new limit): the processor time of its whole
    /// life (the pool replaces a process before a request could pass it), and the address space it
    /// may add to what it holds then. The application sets each request's own limits below them.
    static constexpr double kProcessCpuSeconds = 3600;
    static constexpr double kProcessAddressSpaceBytes = 3.0 * 1024 * 1024 * 1024;

    double cpuSeconds = kLeastCpuSeconds;
    double wallSeconds = 0;
    double memoryBytes = 0;

    /// The budget of a decode of a file of `fileBytes` (bytes in memory count as a file), its memory
    /// the decoding limit of that size.
    static KTDecodeBudget forFileBytes(qint64 fileBytes);
    /// A read other than a picture's decode, whose memory is judged from the file's size alone
    /// (KTDecodeMemory).
    enum class Read
    {
        /// Headers or metadata.
        Headers,
        RawPreview,
        RawDevelopment,
    };
    /// The budget of `read` of the file at `path`; that of an empty file when it cannot be read.
    static KTDecodeBudget forPath(const QString &path, Read read);

    /// How many times the times above a build allows: an unoptimised or sanitized build runs our
    /// own decoding loops several times slower (LibRaw, libtiff and Exiv2 are the system's
    /// optimised libraries in every build).
    static double buildTimeScale();
    /// The wall time allowed for `cpuSeconds` of work: a loaded machine gives a process a fraction
    /// of a core, so the wall bound only catches a decoder that waits for ever.
    static double wallSecondsFor(double cpuSeconds);
};
