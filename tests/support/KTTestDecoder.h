#pragma once

#include <QString>

#include <memory>

class KTDecoderPool;

/// The test decoder program: the application's decoder process with a hook that misbehaves for
/// chosen files, by name. A file whose name holds kRunawayName makes a decoder that never
/// returns (it works without end, as LibRaw does on a tile that declares more rows than it
/// holds); one whose name holds kCrashingName a decoder that aborts. One whose name holds
/// kHeldName makes a decoder that waits without working until its process is killed, when the
/// environment variable kHoldVariable was set as the process started (a test holds the decodes of
/// the processes started from then on, and lets those started later through by unsetting it).
namespace KTTestDecoder {

inline constexpr const char *kRunawayName = "runaway-decode";
inline constexpr const char *kCrashingName = "crashing-decode";
inline constexpr const char *kHeldName = "held-decode";
inline constexpr const char *kHoldVariable = "VS_TEST_DECODER_HOLDS";

/// The test decoder program's path.
QString program();

/// While it lives, the decodes of this process run in a pool of `capacity` test decoder
/// processes of its own (the shared pool comes back when it goes).
class Scope
{
public:
    explicit Scope(int capacity = 2);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    KTDecoderPool &pool() { return *m_pool; }

private:
    std::unique_ptr<KTDecoderPool> m_pool;
};

} // namespace KTTestDecoder
