/*
 * Exercises the queue with short operations in place of real store calls. The first test blocks
 * the store's thread past the bound and checks what happens to the running job, a waiting job and
 * a later one; the second checks that an operation's own error comes back as it was.
 */
#include "secure_session/secret_store_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "testing/fake_secret_store.h"

namespace velmo::secure_session {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// An operation that holds the store's thread until the test lets it go.
struct Gate {
    // The operation waits on opened from the store's thread, and the test releases it by setting
    // open.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

TEST(SecretStoreQueue, AStalledStoreAnswersTheAccessMessageAndLaterCallsKeepTheirOrder) {
    auto store = std::make_shared<testing::FakeSecretStore>();
    SecretStoreQueue queue(store, 200ms);
    Gate gate;
    std::vector<std::string> ran;
    // The operations add to ran on the store's thread while the test body lives on another, hence
    // the lock.
    std::mutex ran_mutex;
    const auto note = [&](std::string what) {
        const std::lock_guard lock(ran_mutex);
        ran.push_back(std::move(what));
    };

    const auto stalled = queue.run([&](platform::SecretStore&) -> Result<json> {
        note("stalled");
        gate.opened.wait();
        return json("token-read-too-late");
    });
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error(),
              "无法访问系统安全凭据存储：the credential store did not answer within 200 ms");

    // Asked for while the first still blocks the store: it times out without ever running.
    const auto queued = queue.run([&](platform::SecretStore&) -> Result<json> {
        note("queued");
        return json(nullptr);
    });
    ASSERT_FALSE(queued.ok());

    // The store's thread now finishes the stalled job, drops its late answer, skips the abandoned
    // second job and reaches the next one, which must answer within its own 200 ms.
    gate.open.set_value();
    const auto next = queue.run([&](platform::SecretStore&) -> Result<json> {
        note("next");
        return json("answer");
    });
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value(), json("answer"));
    const std::lock_guard lock(ran_mutex);
    // The missing "queued" entry shows that a job abandoned while waiting is skipped.
    EXPECT_EQ(ran, (std::vector<std::string>{"stalled", "next"}));
}

TEST(SecretStoreQueue, AnswersReachTheCallerUnchanged) {
    auto store = std::make_shared<testing::FakeSecretStore>();
    SecretStoreQueue queue(store, 5s);
    const auto failed =
        queue.run([](platform::SecretStore&) -> Result<json> { return Error{"无法读取：x"}; });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "无法读取：x");
}

}  // namespace
}  // namespace velmo::secure_session
