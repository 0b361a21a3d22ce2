#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <functional>

namespace velmo {

// The multi-threaded runtime for asynchronous commands, the fail-open task and network work.
class AsyncRuntime {
  public:
    explicit AsyncRuntime(std::size_t threads = 4) : m_pool(threads) {}
    ~AsyncRuntime() {
        m_pool.stop();
        m_pool.join();
    }
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    void spawn(std::function<void()> task) { asio::post(m_pool, std::move(task)); }

  private:
    asio::thread_pool m_pool;
};

}  // namespace velmo
