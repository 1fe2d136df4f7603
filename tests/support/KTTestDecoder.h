#pragma once

#include <QString>

#include <memory>

class KTDecoderPool;

/// The test decoder program: the application's decoder process with a hook that misbehaves for
/// chosen files, by name. A file whose name holds kRunawayName makes a decoder that never
/// returns (it works without end, as LibRaw does on a tile that declares more rows than it
/// holds); one whose name holds kCrashingName a decoder that aborts; one whose name holds
/// kCrashingPictureName a decoder that reads its headers and metadata, so the import takes it,
/// and aborts at every decode of its picture (as the kernel's out-of-memory killer ends one); one
/// whose name holds kEscapeName and an escape's word a decoder that tries to leave its sandbox
/// that way (and aborts when it cannot); one whose name holds kLyingFrameName a decoder that sends
/// a frame declaring 900 MB; one named for a hostile reply (KTHostileReplies) a decoder that sends
/// it. With kLeaveChildVariable set in its environment, the program starts a process of its own
/// before it serves, which sleeps (as whatever a decoder taken over could start). One whose name
/// holds kHeldName makes a decoder that waits, working a little now and then, until its process is
/// killed, when the environment variable kHoldVariable was set as the process started (a test holds
/// the decodes of the processes started from then on, and lets those started later through by
/// unsetting it).
///
/// Decoders that a file took over, as they misbehave toward the application: one whose name holds
/// kStubbornName answers, then ignores its socket and every signal but SIGKILL, and never ends by
/// itself; kRaisingLimitsName, one that tries to raise its limits (setrlimit and prlimit64, soft to
/// hard), logs "raising RESOURCE took" or "raising RESOURCE was refused" for each try, then decodes;
/// kFloodingOutputName, one that writes terminal escapes, lines past any bound and a flood of lines
/// on its standard output and error, truncates and seeks them, logs a line with escapes and line
/// breaks, then decodes; kDrippingName, one that sends a frame's header, then its bytes one at a
/// time, each after a millisecond of work, without end; kNappingDripName, the same with a
/// millisecond of sleep before each byte instead; kSilentName, one that waits without working and
/// without end; kHugePreviewName, one that answers a RAW file's preview with a picture of 8192 x
/// 8191 in 64-bit RGBA (KTHostileReplies::hugeRawPreview) and reads the rest honestly.
namespace KTTestDecoder {

inline constexpr const char *kRunawayName = "runaway-decode";
inline constexpr const char *kCrashingName = "crashing-decode";
inline constexpr const char *kHeldName = "held-decode";
inline constexpr const char *kHoldVariable = "VS_TEST_DECODER_HOLDS";
inline constexpr const char *kCrashingPictureName = "crashing-picture";
inline constexpr const char *kLyingFrameName = "lying-frame";
inline constexpr const char *kLeaveChildVariable = "VS_TEST_DECODER_LEAVES_A_CHILD";
inline constexpr const char *kStubbornName = "stubborn-decode";
inline constexpr const char *kRaisingLimitsName = "raising-limits";
inline constexpr const char *kFloodingOutputName = "flooding-output";
inline constexpr const char *kDrippingName = "dripping-reply";
inline constexpr const char *kNappingDripName = "napping-drip";
inline constexpr const char *kSilentName = "silent-decode";
inline constexpr const char *kHugePreviewName = "huge-preview";

/// The escapes, each the word after kEscapeName in a file's name. Each works on the file's own
/// folder: it opens "secret.txt" there, writes "written-by-decoder", connects to the TCP port
/// named after "escape-connect-", starts a shell that writes "spawned-by-decoder", makes a
/// process that writes "forked-by-decoder", or signals the application.
inline constexpr const char *kEscapeName = "escape-";
inline constexpr const char *kEscapes[] = {"open", "write", "connect", "exec", "fork", "signal"};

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
