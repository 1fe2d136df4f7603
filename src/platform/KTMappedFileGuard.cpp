#include "KTMappedFileGuard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/// One guarded mapping, which a guard takes and gives back; the handler looks at it while its
/// `begin` is set (after its `end`). Read by the signal handler: lock-free atomics only.
struct Slot
{
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

// Exiv2 maps one file at a time on each thread that reads metadata: far fewer at once.
constexpr std::size_t kSlots = 256;
std::array<Slot, kSlots> s_slots;
std::uintptr_t s_pageSize = 4096;
struct sigaction s_previous = {};

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot &slot : s_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        // A page of zeros in place of the one past the file's end, and the read goes on. Made by
        // the system call itself: nothing in between (a sanitizer's wrapper) runs in the handler.
        void *page = reinterpret_cast<void *>(address & ~(s_pageSize - 1));
        const long mapped =
            ::syscall(SYS_mmap, page, s_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mapped != -1) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
    }
    // Not a guarded mapping's: what would have happened without this handler.
    if (s_previous.sa_flags & SA_SIGINFO) {
        if (s_previous.sa_sigaction) {
            s_previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(signal);
        return;
    }
    // The default action ends the process when the faulting read runs again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void installHandler()
{
    static std::once_flag s_installed;
    std::call_once(s_installed, [] {
        s_pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &s_previous);
    });
}

} // namespace

KTMappedFileGuard::KTMappedFileGuard(const void *address, std::size_t length)
{
    if (!address || length == 0)
        return;
    installHandler();
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot &slot = s_slots[i];
        bool taken = false;
        if (!slot.taken.compare_exchange_strong(taken, true, std::memory_order_acq_rel))
            continue;
        slot.faulted.store(false, std::memory_order_relaxed);
        slot.end.store(begin + length, std::memory_order_release);
        slot.begin.store(begin, std::memory_order_release);
        m_slot = int(i);
        return;
    }
}

KTMappedFileGuard::~KTMappedFileGuard()
{
    if (m_slot < 0)
        return;
    Slot &slot = s_slots[std::size_t(m_slot)];
    slot.begin.store(0, std::memory_order_release);
    slot.taken.store(false, std::memory_order_release);
}

bool KTMappedFileGuard::hasFaulted() const
{
    return m_slot >= 0 && s_slots[std::size_t(m_slot)].faulted.load(std::memory_order_acquire);
}
