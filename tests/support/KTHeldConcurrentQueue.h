#pragma once

#include "KTConcurrentQueue.h"

#include <future>
#include <latch>
#include <memory>

/// Holds every thread of the global concurrent queue until open() is called, so work handed to
/// that queue meanwhile stays queued, not begun. The constructor returns once every thread is
/// held; opens itself when destroyed. Nothing else may hold the queue's threads meanwhile.
class KTHeldConcurrentQueue
{
public:
    KTHeldConcurrentQueue()
    {
        const int threads = KTConcurrentQueue::global().threadCount();
        auto held = std::make_shared<std::latch>(threads);
        const std::shared_future<void> gate = m_gate.get_future().share();
        for (int i = 0; i < threads; ++i) {
            KTConcurrentQueue::global().async([held, gate] {
                held->count_down();
                gate.wait();
            });
        }
        held->wait();
    }
    ~KTHeldConcurrentQueue() { open(); }
    KTHeldConcurrentQueue(const KTHeldConcurrentQueue &) = delete;
    KTHeldConcurrentQueue &operator=(const KTHeldConcurrentQueue &) = delete;

    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_gate.set_value();
        }
    }

private:
    std::promise<void> m_gate;
    bool m_opened = false;
};
