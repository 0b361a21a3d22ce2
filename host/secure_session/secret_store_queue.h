#pragma once

// The refresh-token commands reach the system's credential store through this queue: its calls
// may block for a long time (a stopped keyring daemon, another provider's access prompt), so
// they run on a thread of their own, one at a time in the order they were asked for, and the
// command waits for its answer only up to a bound.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "core/result.h"
#include "platform/secret_store.h"

namespace velmo::secure_session {

inline constexpr std::chrono::milliseconds kStoreAnswerBound{8000};

class SecretStoreQueue {
  public:
    using Operation = std::function<Result<nlohmann::json>(platform::SecretStore&)>;

    SecretStoreQueue(std::shared_ptr<platform::SecretStore> store,
                     std::chrono::milliseconds bound = kStoreAnswerBound);
    // Does not wait for a store call in progress: the thread finishes it on its own.
    ~SecretStoreQueue();
    SecretStoreQueue(const SecretStoreQueue&) = delete;
    SecretStoreQueue& operator=(const SecretStoreQueue&) = delete;

    // Runs `operation` after every operation asked for before it and answers its result. When
    // the bound passes first, answers the access message; an operation still waiting then never
    // runs, one already running finishes and its answer is wiped and dropped.
    Result<nlohmann::json> run(Operation operation);

  private:
    struct Job;
    struct Shared;
    static void serve(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::chrono::milliseconds m_bound;
};

}  // namespace velmo::secure_session
