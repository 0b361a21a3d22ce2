/*
 * Runs store operations one by one on a detached thread while callers wait for a limited time.
 * run() queues a Job and sleeps on the condition variable; serve() takes the jobs from the front,
 * runs each without the lock and publishes its result. The mutex in Shared guards the queue, the
 * stopping flag and each job's state and result.
 */
#include "secure_session/secret_store_queue.h"

#include <string>

#include "bridge/secret_wipe.h"
#include "secure_session/secure_session.h"

namespace velmo::secure_session {

// A job goes from Waiting to Running to Done, or to Abandoned from either of the first two when
// its caller gives up.
struct SecretStoreQueue::Job {
    enum class State { Waiting, Running, Done, Abandoned };
    Operation operation;
    State state = State::Waiting;
    std::optional<Result<nlohmann::json>> result;
};

struct SecretStoreQueue::Shared {
    std::shared_ptr<platform::SecretStore> store;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
};

SecretStoreQueue::SecretStoreQueue(std::shared_ptr<platform::SecretStore> store,
                                   std::chrono::milliseconds bound)
    : m_shared(std::make_shared<Shared>()), m_bound(bound) {
    m_shared->store = std::move(store);
    // The thread holds its own reference to Shared, so the store and the mutex stay alive after
    // the queue object is destroyed.
    std::thread([shared = m_shared] { serve(shared); }).detach();
}

SecretStoreQueue::~SecretStoreQueue() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->changed.notify_all();
}

void SecretStoreQueue::serve(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
        // Stopping alone does not end the loop: jobs still queued are taken first.
        if (shared->jobs.empty()) {
            return;
        }
        const auto job = shared->jobs.front();
        shared->jobs.pop_front();
        if (job->state == Job::State::Abandoned) {
            continue;
        }
        job->state = Job::State::Running;
        // The lock is released during the store call, or a waiting caller could not wake at its
        // bound and mark the job abandoned.
        lock.unlock();
        auto result = job->operation(*shared->store);
        lock.lock();
        if (job->state == Job::State::Abandoned) {
            if (result) {
                bridge::wipe_strings(result.value());
            }
            continue;
        }
        job->result.emplace(std::move(result));
        job->state = Job::State::Done;
        // Callers and the serving thread share one condition variable, so waking a single waiter
        // could miss the caller this result belongs to.
        shared->changed.notify_all();
    }
}

Result<nlohmann::json> SecretStoreQueue::run(Operation operation) {
    auto job = std::make_shared<Job>();
    job->operation = std::move(operation);
    std::unique_lock lock(m_shared->mutex);
    m_shared->jobs.push_back(job);
    m_shared->changed.notify_all();
    const bool answered =
        m_shared->changed.wait_for(lock, m_bound, [&] { return job->state == Job::State::Done; });
    if (!answered) {
        job->state = Job::State::Abandoned;
        return Error{std::string(kAccessFailurePrefix) +
                     "the credential store did not answer within " +
                     std::to_string(m_bound.count()) + " ms"};
    }
    return std::move(*job->result);
}

}  // namespace velmo::secure_session
