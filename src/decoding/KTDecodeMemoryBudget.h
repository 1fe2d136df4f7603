#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>

/// One budget of memory for every decode in flight, in the application and in its decoder
/// processes together: a share of the machine's memory (an eighth, at most kMostBytes). Each decode
/// reserves the memory it is held to before it starts (a JPEG decoded here: what its header declares
/// for the size asked, which libjpeg keeps to; a read in a decoder process: the limit the kernel holds
/// that process to, KTDecodeBudget) and gives it back when it ends. A decode that does not fit in
/// what is left waits until enough is given back; one larger than the whole budget waits until
/// no other decode is in flight, and runs alone. Without it, eight small files each within their own
/// limit (flat PNGs decoded in 230 to 435 MB) held 2 to 2.8 GB at once.
///
/// A picture that a decoder process made (KTDecoderReply) stays in the budget beyond its decode, for
/// as long as the application holds it (heldForPicture): it counts against what later decodes may
/// reserve, but is no decode in flight, so that a picture kept on screen never keeps a decode from
/// running alone.
///
/// Threading: any thread. reserve() blocks its caller while the budget is spent, but never on the main
/// thread, and never on a thread that holds a reservation already: both are granted at once (the main
/// thread never waits on background work, and a thread that holds memory must not wait for another's,
/// which may wait for it).
class KTDecodeMemoryBudget
{
public:
    /// The most the shared budget holds, whatever the machine's memory: the hostile files of the
    /// earlier rounds import together as fast as before it (they held 1.2 to 1.4 GB at once), while
    /// decodes that use all they reserve stay within 1.5 GB with the application's own memory.
    static constexpr double kMostBytes = 1.25 * 1024 * 1024 * 1024;

    /// Memory reserved until it is destroyed (or moved from).
    class Reservation
    {
    public:
        Reservation() = default;
        Reservation(Reservation &&other) noexcept;
        Reservation &operator=(Reservation &&other) noexcept;
        ~Reservation();
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;

        double bytes() const { return m_bytes; }
        /// Gives the memory back before the reservation goes.
        void release();
        /// Moves `bytes` of this decode's reservation into a new one, held for a picture the decode
        /// made until that picture goes (any thread may release it): never waited for, and no
        /// decode in flight. What `bytes` pass this reservation's is added to the budget at once,
        /// as that memory is in use already. An empty reservation when this one holds no budget.
        Reservation heldForPicture(double bytes);

    private:
        friend class KTDecodeMemoryBudget;
        enum class Kind
        {
            Decode,
            Picture,
        };
        Reservation(KTDecodeMemoryBudget *budget, double bytes, Kind kind)
            : m_budget(budget), m_bytes(bytes), m_kind(kind)
        {}

        KTDecodeMemoryBudget *m_budget = nullptr;
        double m_bytes = 0;
        Kind m_kind = Kind::Decode;
    };

    /// The process's budget (a test's stand-in while one is set).
    static KTDecodeMemoryBudget &shared();
    /// Makes `budget` the shared one until it is set back to null; it must outlive the decodes that
    /// reserve from it.
    static void setShared(KTDecodeMemoryBudget *budget);
    /// The share of this machine's memory the shared budget holds.
    static double machineShareBytes();

    explicit KTDecodeMemoryBudget(double totalBytes);
    KTDecodeMemoryBudget(const KTDecodeMemoryBudget &) = delete;
    KTDecodeMemoryBudget &operator=(const KTDecodeMemoryBudget &) = delete;

    double totalBytes() const { return m_total; }

    /// Reserves `bytes` (at least 0), waiting while they do not fit (see above).
    Reservation reserve(double bytes);

    /// The bytes reserved now, and by how many reservations (the pictures held among them).
    double reservedBytes() const;
    int reservations() const;
    /// The bytes and the count of the pictures held (heldForPicture) among them.
    double pictureBytes() const;
    int pictures() const;

    /// Called under the budget's lock with the bytes reserved (the pictures held among them) and the
    /// count of decodes in flight after each reservation, each release and each picture held (tests
    /// follow the decodes in flight with it); null for none.
    using Listener = std::function<void(double reservedBytes, int decodesInFlight)>;
    void setListener(Listener listener);

private:
    void give(double bytes, Reservation::Kind kind);
    /// Moves `bytes` of a decode's reservation of `reserved` bytes to a picture's; the picture's bytes.
    double holdForPicture(double reserved, double bytes);

    const double m_total;
    mutable std::mutex m_lock;
    std::condition_variable m_given;
    double m_reserved = 0;
    int m_reservations = 0;
    double m_pictureBytes = 0;
    int m_pictures = 0;
    Listener m_listener;
};
