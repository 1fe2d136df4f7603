/*
 * Keeps one count, under one mutex, of the bytes reserved by decodes and by the pictures held
 * after them. It makes a background thread's first reservation wait on a condition variable until
 * its bytes fit or no decode is in flight. A Reservation carries a pointer to its budget, its
 * bytes and its kind. Its destructor, release() or a move-assignment over it gives the bytes back
 * through give(), which wakes every waiter. heldForPicture() splits part of a decode's reservation
 * into a Picture reservation: it counts against the total but not as a decode in flight, so the
 * wait treats a budget holding only pictures as idle.
 */
#include "KTDecodeMemoryBudget.h"

#include "KTDispatch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Set by setShared(); while non-null, shared() returns it in place of the process's own budget.
std::atomic<KTDecodeMemoryBudget *> s_standIn{nullptr};

// The reservations the calling thread holds: a thread that holds one never waits for another.
thread_local int t_held = 0;

// The share of the machine's memory the decodes in flight may take together.
constexpr double kShareOfMemory = 1.0 / 8;

} // namespace

// The moved-from reservation is left with no budget and no bytes, so its destructor gives nothing
// back a second time.
KTDecodeMemoryBudget::Reservation::Reservation(Reservation &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)),
      m_kind(other.m_kind)
{}

KTDecodeMemoryBudget::Reservation &KTDecodeMemoryBudget::Reservation::operator=(Reservation &&other) noexcept
{
    if (this != &other) {
        // Gives back what this reservation held before taking the other's; without it those bytes
        // would stay counted, as nothing else points at them.
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_kind = other.m_kind;
    }
    return *this;
}

KTDecodeMemoryBudget::Reservation::~Reservation()
{
    release();
}

void KTDecodeMemoryBudget::Reservation::release()
{
    // Clearing the budget pointer first makes a second release, or the destructor after one, do
    // nothing.
    if (KTDecodeMemoryBudget *budget = std::exchange(m_budget, nullptr))
        budget->give(std::exchange(m_bytes, 0), m_kind);
}

KTDecodeMemoryBudget::Reservation KTDecodeMemoryBudget::Reservation::heldForPicture(double bytes)
{
    // A reservation already given back, moved from, or itself a picture's yields an empty one that
    // reserves nothing.
    if (!m_budget || m_kind != Kind::Decode)
        return {};
    bytes = std::max(bytes, 0.0);
    // For example, a decode holding 300 MB that keeps a 120 MB picture moves 120 MB and keeps 180
    // MB. A 400 MB picture moves all 300 MB, and holdForPicture adds the other 100 MB to the
    // budget.
    const double moved = std::min(bytes, m_bytes);
    m_bytes -= moved;
    return Reservation(m_budget, m_budget->holdForPicture(moved, bytes), Kind::Picture);
}

KTDecodeMemoryBudget &KTDecodeMemoryBudget::shared()
{
    if (KTDecodeMemoryBudget *standIn = s_standIn.load())
        return *standIn;
    // Never destroyed: decodes may still run at exit.
    static auto *budget = new KTDecodeMemoryBudget(machineShareBytes());
    return *budget;
}

void KTDecodeMemoryBudget::setShared(KTDecodeMemoryBudget *budget)
{
    s_standIn.store(budget);
}

double KTDecodeMemoryBudget::machineShareBytes()
{
    const double pages = double(::sysconf(_SC_PHYS_PAGES));
    const double pageBytes = double(::sysconf(_SC_PAGESIZE));
    // sysconf gives -1 when it cannot tell, and the cap is used then. For example, 8 GB of memory
    // gives 1 GB, and 16 GB gives 2 GB, capped to 1.25 GB.
    if (pages <= 0 || pageBytes <= 0)
        return kMostBytes;
    return std::min(pages * pageBytes * kShareOfMemory, kMostBytes);
}

KTDecodeMemoryBudget::KTDecodeMemoryBudget(double totalBytes) : m_total(std::max(totalBytes, 0.0)) {}

KTDecodeMemoryBudget::Reservation KTDecodeMemoryBudget::reserve(double bytes)
{
    bytes = std::max(bytes, 0.0);
    std::unique_lock lock(m_lock);
    // Only a background thread's first reservation waits; a nested one, or any on the main thread,
    // is counted at once, even past the total.
    if (t_held == 0 && !isMainThread()) {
        // A decode larger than the whole budget waits until no other decode is in flight: the
        // pictures held then cannot keep it from running.
        m_given.wait(lock, [&] {
            // m_reservations == m_pictures means every reservation left is a picture's, so no
            // decode is in flight. For example, with a total of 1 GB and 700 MB reserved, a 400 MB
            // decode waits until 100 MB more is given back; a 2 GB one can pass only by the first
            // test.
            return m_reservations == m_pictures || (bytes <= m_total && m_reserved + bytes <= m_total);
        });
    }
    m_reserved += bytes;
    ++m_reservations;
    ++t_held;
    if (m_listener)
        m_listener(m_reserved, m_reservations - m_pictures);
    return Reservation(this, bytes, Reservation::Kind::Decode);
}

double KTDecodeMemoryBudget::holdForPicture(double reserved, double bytes)
{
    {
        const std::lock_guard lock(m_lock);
        // Only the part the decode's reservation did not cover is new to the budget; the moved
        // part was counted already.
        m_reserved += bytes - reserved;
        m_pictureBytes += bytes;
        ++m_pictures;
        ++m_reservations;
        if (m_listener)
            m_listener(m_reserved, m_reservations - m_pictures);
    }
    m_given.notify_all();
    return bytes;
}

void KTDecodeMemoryBudget::give(double bytes, Reservation::Kind kind)
{
    {
        const std::lock_guard lock(m_lock);
        // The last reservation's release sets the count to exactly zero; any other release is
        // clamped at zero.
        m_reserved = m_reservations > 1 ? std::max(m_reserved - bytes, 0.0) : 0.0;
        --m_reservations;
        if (kind == Reservation::Kind::Picture) {
            m_pictureBytes = m_pictures > 1 ? std::max(m_pictureBytes - bytes, 0.0) : 0.0;
            --m_pictures;
        }
        if (m_listener)
            m_listener(m_reserved, m_reservations - m_pictures);
    }
    // A picture is released wherever it goes, and its thread held no decode for it.
    if (kind == Reservation::Kind::Decode)
        --t_held;
    // Wakes every waiting reserve() to test its condition again.
    m_given.notify_all();
}

double KTDecodeMemoryBudget::reservedBytes() const
{
    const std::lock_guard lock(m_lock);
    return m_reserved;
}

int KTDecodeMemoryBudget::reservations() const
{
    const std::lock_guard lock(m_lock);
    return m_reservations;
}

double KTDecodeMemoryBudget::pictureBytes() const
{
    const std::lock_guard lock(m_lock);
    return m_pictureBytes;
}

int KTDecodeMemoryBudget::pictures() const
{
    const std::lock_guard lock(m_lock);
    return m_pictures;
}

void KTDecodeMemoryBudget::setListener(Listener listener)
{
    const std::lock_guard lock(m_lock);
    m_listener = std::move(listener);
}
