/*
 * Drives the three commands through a CommandRegistry against a fake in-memory store, from the
 * JSON body of a call to its answer. The fixture registers the commands once per test, call()
 * dispatches one and returns its result, and stored() looks into the fake directly. The tests
 * cover the normal round trip, refused tokens, malformed arguments, a damaged stored secret and a
 * table of store failures with the wording each command must give them.
 */
#include "secure_session/secure_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/fake_secret_store.h"

namespace velmo::secure_session {
namespace {

using nlohmann::json;
using platform::SecretStoreFailure;
using platform::SecretStoreFailureKind;

const std::string kToken = "r1.0123456789abcdefghijklmnopqrstuvwxyzA";  // 40 bytes

// Each character takes three bytes, so a count of 200 gives 600 bytes, above the limit of 512
// although the character count is below it.
std::string repeat_chinese(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append("令");
    }
    return text;
}

// Gives each test a fresh fake store and registry. store is declared before registry, and both are
// built before the constructor's body passes them to register_commands.
class SecureSessionCommands : public ::testing::Test {
  protected:
    // The executor runs a task at once on the calling thread, which is why call() can expect its
    // answer as soon as dispatch returns. The store operation itself still runs on the queue's
    // thread while the command waits.
    SecureSessionCommands() : registry([](std::function<void()> task) { task(); }) {
        register_commands(registry, store);
    }

    // Calls a command as the bridge would and returns its answer.
    bridge::CommandResult call(std::string_view command, std::string_view body = "") {
        auto arguments = CommandArguments::from_body(std::string(command), body);
        EXPECT_TRUE(arguments.ok()) << arguments.error();
        // Stays empty if the callback has not run by the time dispatch returns, which is told
        // apart from a command that answered with an error.
        std::optional<bridge::CommandResult> answer;
        const bool handled = registry.dispatch(
            bridge::CommandCall{"main", std::move(arguments).value(), ""},
            [&](bridge::CommandResult result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(handled) << command;
        EXPECT_TRUE(answer.has_value()) << "a synchronous command answered late: " << command;
        // EXPECT does not stop the test, so a missing answer is replaced by an error instead of
        // reading an empty optional.
        return answer ? std::move(*answer) : bridge::CommandResult(Error{"no answer"});
    }

    bridge::CommandResult set(std::string_view token) {
        return call(kSetCommand, json{{"token", token}}.dump());
    }

    // Reads the fake's map without going through get, so a mistake shared by set and get would
    // still show.
    std::optional<std::string> stored() const {
        const auto it = store->items.find({std::string(kService), std::string(kAccount)});
        if (it == store->items.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::shared_ptr<testing::FakeSecretStore> store = std::make_shared<testing::FakeSecretStore>();
    bridge::CommandRegistry registry;
};

TEST_F(SecureSessionCommands, FreshStoreAnswersNullToGetAndDelete) {
    const auto got = call(kGetCommand);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(got.value().is_null());
    const auto deleted = call(kDeleteCommand);
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_TRUE(deleted.value().is_null());
}

TEST_F(SecureSessionCommands, SetStoresTheTrimmedTokenUnderTheFixedServiceAndAccount) {
    const auto answer = set("  " + kToken + " \n");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(stored(), kToken);
    // A single item shows that set did not also write under another service or account.
    EXPECT_EQ(store->items.size(), 1u);

    const auto got = call(kGetCommand);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), json(kToken));

    ASSERT_TRUE(call(kDeleteCommand).ok());
    EXPECT_EQ(stored(), std::nullopt);
    // After the delete, get is back to the answer of a fresh store.
    EXPECT_TRUE(call(kGetCommand).value().is_null());
}

TEST_F(SecureSessionCommands, RefusedTokensNeverReachTheStoreAndTheEarlierTokenStays) {
    ASSERT_TRUE(set(kToken).ok());
    // Taken after the first set, so any store operation caused by the refused tokens would change
    // the count.
    const int before = store->operations();
    // One byte below the minimum, one above the maximum, 600 bytes in only 200 characters, and an
    // empty token.
    for (const std::string& token :
         {std::string(31, 'x'), std::string(513, 'x'), repeat_chinese(200), std::string()}) {
        const auto answer = set(token);
        ASSERT_FALSE(answer.ok()) << token.size() << " bytes";
        EXPECT_EQ(answer.error(), "刷新凭据格式无效");
    }
    EXPECT_EQ(store->operations(), before);
    EXPECT_EQ(call(kGetCommand).value(), json(kToken));
}

TEST_F(SecureSessionCommands, ArgumentErrorsLeaveTheStoreUntouched) {
    ASSERT_TRUE(set(kToken).ok());
    const int before = store->operations();
    struct Case {
        const char* body;
        const char* error;
    };
    // A null token gets the same error as a missing key, while a number is reported as a wrong
    // type. All three cases fail while the argument is read, before anything is queued.
    for (const Case& c : {
             Case{"{}",
                  "invalid args `token` for command `secure_refresh_token_set`: command "
                  "secure_refresh_token_set missing required key token"},
             Case{R"({"token": null})",
                  "invalid args `token` for command `secure_refresh_token_set`: command "
                  "secure_refresh_token_set missing required key token"},
             Case{R"({"token": 42})",
                  "invalid args `token` for command `secure_refresh_token_set`: invalid type: "
                  "integer `42`, expected a string"},
         }) {
        const auto answer = call(kSetCommand, c.body);
        ASSERT_FALSE(answer.ok()) << c.body;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(store->operations(), before);
    EXPECT_EQ(stored(), kToken);
}

TEST_F(SecureSessionCommands, AStoredSecretThatIsNotUtf8IsAReadFailure) {
    // Planted directly in the fake because set would refuse it: the byte C0 cannot occur in valid
    // UTF-8.
    store->items[{std::string(kService), std::string(kAccount)}] = kToken + "\xc0\xaf";
    const auto got = call(kGetCommand);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "无法读取系统安全凭据：the stored secret is not valid UTF-8");
}

// Names the store call that fails, how it fails, and the prefix each command must then answer
// with.
struct FailureCase {
    const char* description;
    enum Where { Open, Read, Write, Remove } where;
    SecretStoreFailureKind kind;
    const char* get;     // expected answer of get ("" when get succeeds)
    const char* set;     // of set
    const char* remove;  // of delete
};

class SecureSessionFailures : public SecureSessionCommands,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SecureSessionFailures, AreWordedPerCommandWithTheStoresOwnText) {
    const FailureCase& c = GetParam();
    // Stored before the failure is switched on, so that get and delete have an item to work on and
    // a failed write has something it could damage.
    ASSERT_TRUE(set(kToken).ok());
    const SecretStoreFailure failure{c.kind, "the store's own text"};
    switch (c.where) {
        case FailureCase::Open:
            store->open_failure = failure;
            break;
        case FailureCase::Read:
            store->read_failure = failure;
            break;
        case FailureCase::Write:
            store->write_failure = failure;
            break;
        case FailureCase::Remove:
            store->remove_failure = failure;
            break;
    }
    // An empty prefix means the command must succeed; otherwise the answer must be the prefix
    // followed by exactly the store's text.
    const auto expect = [](const bridge::CommandResult& answer, const char* error) {
        if (*error == '\0') {
            EXPECT_TRUE(answer.ok()) << answer.error();
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), std::string(error) + "the store's own text");
        }
    };
    // At 64 bytes it passes the length check and so reaches the write, and it differs from kToken,
    // so an unwanted change would be seen.
    const std::string other_token(64, 'n');
    expect(call(kGetCommand), c.get);
    expect(set(other_token), c.set);
    if (*c.set != '\0') {
        EXPECT_EQ(stored(), kToken) << "a failed write changed the stored token";
    }
    // Delete comes last because it may remove the item that the earlier steps rely on.
    expect(call(kDeleteCommand), c.remove);
}

// A failure to open affects all three commands, whereas a failed read, write or remove affects
// only the command that uses it. The two Read rows differ only in kind: OperationFailed gives the
// read prefix, Unreachable the access prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecureSessionFailures,
    ::testing::Values(
        FailureCase{"StoreOutOfReach", FailureCase::Open, SecretStoreFailureKind::Unreachable,
                    "无法访问系统安全凭据存储：", "无法访问系统安全凭据存储：",
                    "无法访问系统安全凭据存储："},
        FailureCase{"ReadRefused", FailureCase::Read, SecretStoreFailureKind::OperationFailed,
                    "无法读取系统安全凭据：", "", ""},
        FailureCase{"StoreGoneWhileReading", FailureCase::Read, SecretStoreFailureKind::Unreachable,
                    "无法访问系统安全凭据存储：", "", ""},
        FailureCase{"WriteRefused", FailureCase::Write, SecretStoreFailureKind::OperationFailed, "",
                    "无法写入系统安全凭据：", ""},
        FailureCase{"DeleteRefused", FailureCase::Remove, SecretStoreFailureKind::OperationFailed,
                    "", "", "无法删除系统安全凭据："}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

}  // namespace
}  // namespace velmo::secure_session
