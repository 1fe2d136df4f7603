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
/// nothing else is reserved, and runs alone. Without it, eight small files each within their own
/// limit (flat PNGs decoded in 230 to 435 MB) held 2 to 2.8 GB at once.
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

    private:
        friend class KTDecodeMemoryBudget;
        Reservation(KTDecodeMemoryBudget *budget, double bytes) : m_budget(budget), m_bytes(bytes) {}

        KTDecodeMemoryBudget *m_budget = nullptr;
        double m_bytes = 0;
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

    /// The bytes reserved now, and by how many reservations.
    double reservedBytes() const;
    int reservations() const;

    /// Called under the budget's lock with the bytes reserved and the count of reservations after
    /// each reservation and each release (tests follow the decodes in flight with it); null for none.
    using Listener = std::function<void(double reservedBytes, int reservations)>;
    void setListener(Listener listener);

private:
    void give(double bytes);

    const double m_total;
    mutable std::mutex m_lock;
    std::condition_variable m_given;
    double m_reserved = 0;
    int m_reservations = 0;
    Listener m_listener;
};
