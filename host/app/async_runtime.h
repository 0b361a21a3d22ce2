#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmo {

// The multi-threaded runtime for asynchronous commands, the fail-open task and network work.
class AsyncRuntime {
  public:
    explicit AsyncRuntime(std::size_t threads = 4) : m_pool(threads) {}
    ~AsyncRuntime() {
        begin_shutdown();
        m_pool.join();
    }
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    void spawn(std::function<void()> task) {
        if (m_stopping) {
            return;
        }
        ++m_active;
        asio::post(m_pool, [this, task = std::move(task)] {
            task();
            --m_active;
        });
    }

    // Runs `task` on a thread of its own (a download may take an hour: it must not hold a pool
    // thread that startup or a portal needs). Counted like a pool task.
    void spawn_dedicated(std::function<void()> task) {
        if (m_stopping) {
            return;
        }
        ++m_active;
        std::thread([this, task = std::move(task)]() mutable {
            task();
            task = nullptr;  // whatever it holds goes before the runtime may
            --m_active;
        }).detach();
    }

    // Sleeps on a runtime thread; returns early once shutdown has begun.
    void sleep_for(std::chrono::milliseconds duration) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, duration, [this] { return m_stopping.load(); });
    }

    // Stops taking new tasks and wakes sleeping ones; running tasks finish on their own.
    void begin_shutdown() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
    }

    bool idle() const { return m_active == 0; }

  private:
    asio::thread_pool m_pool;
    std::atomic<int> m_active{0};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace velmo
