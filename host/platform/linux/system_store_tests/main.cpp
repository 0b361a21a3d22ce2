// The refresh-token commands against the system secret store itself: libsecret talking to a real
// Secret Service (gnome-keyring-daemon) over D-Bus, or to no service at all.
//
// Each suite runs in a process of its own, chosen with --gtest_filter (see ../module.cmake):
//   SystemSecretStore.*  and  LockedSecretStore.*   inside scripts/with-secret-service.sh
//   NoSecretService.*    with a bus address that leads nowhere, or on a bus without the service
// The first two write, delete and lock items of the application's own service and account, so
// they refuse to run unless the script's private service is the one they would reach.
//
// This file is named main.cpp, with a main function of its own, so that it stays out of the host
// library and out of the unit-test executable, which collect *.cpp and *_test.cpp files.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command_registry.h"
#include "platform/secret_store.h"
#include "secure_session/secure_session.h"

namespace velmo::secure_session {
namespace {

using nlohmann::json;

const std::string kToken40 = "v1.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_";

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(unit);
    }
    return text;
}

// The commands as the bridge runs them, on the system store.
class Commands {
  public:
    Commands() : m_registry([](std::function<void()> task) { task(); }) {
        register_commands(m_registry, platform::make_system_secret_store());
    }

    bridge::CommandResult call(std::string_view command, std::string_view body = "") {
        auto arguments = CommandArguments::from_body(std::string(command), body);
        EXPECT_TRUE(arguments.ok()) << arguments.error();
        std::optional<bridge::CommandResult> answer;
        m_registry.dispatch(
            bridge::CommandCall{"main", std::move(arguments).value(), ""},
            [&](bridge::CommandResult result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(answer.has_value()) << command;
        return answer ? std::move(*answer) : bridge::CommandResult(Error{"no answer"});
    }
    bridge::CommandResult get() { return call(kGetCommand); }
    bridge::CommandResult set(std::string_view token) {
        return call(kSetCommand, json{{"token", token}}.dump());
    }
    bridge::CommandResult remove() { return call(kDeleteCommand); }

  private:
    bridge::CommandRegistry m_registry;
};

// Direct access to the service, to look behind the commands' backs.
class ServiceProbe {
  public:
    ServiceProbe() {
        g_autoptr(GError) error = nullptr;
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (m_service == nullptr) {
            ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "?");
        }
    }
    ~ServiceProbe() {
        if (m_service != nullptr) {
            g_object_unref(m_service);
        }
    }
    ServiceProbe(const ServiceProbe&) = delete;
    ServiceProbe& operator=(const ServiceProbe&) = delete;

    // Every item of the application's service and account, in any collection, locked or not.
    GList* items() {
        g_autoptr(GHashTable) attributes = refresh_token_attributes();
        g_autoptr(GError) error = nullptr;
        GList* found = secret_service_search_sync(m_service, nullptr, attributes, SECRET_SEARCH_ALL,
                                                  nullptr, &error);
        EXPECT_EQ(error, nullptr) << error->message;
        return found;
    }
    guint count() {
        GList* found = items();
        const guint length = g_list_length(found);
        g_list_free_full(found, g_object_unref);
        return length;
    }
    void delete_all() {
        GList* found = items();
        for (GList* link = found; link != nullptr; link = link->next) {
            g_autoptr(GError) error = nullptr;
            EXPECT_TRUE(
                secret_item_delete_sync(static_cast<SecretItem*>(link->data), nullptr, &error))
                << error->message;
        }
        g_list_free_full(found, g_object_unref);
    }

    // An item such as another program could leave: same service and account, any content.
    void create_item(std::string_view secret, const char* content_type, const char* label) {
        g_autoptr(SecretCollection) collection = default_collection();
        ASSERT_NE(collection, nullptr);
        g_autoptr(GHashTable) attributes = refresh_token_attributes();
        g_autoptr(SecretValue) value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), content_type);
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretItem) item =
            secret_item_create_sync(collection, nullptr, attributes, label, value,
                                    SECRET_ITEM_CREATE_NONE, nullptr, &error);
        ASSERT_NE(item, nullptr) << error->message;
    }

    void lock_default_collection() {
        g_autoptr(SecretCollection) collection = default_collection();
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        g_autoptr(GError) error = nullptr;
        const gint locked = secret_service_lock_sync(m_service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ASSERT_EQ(locked, 1) << (error ? error->message : "nothing was locked");
    }

  private:
    static GHashTable* refresh_token_attributes() {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(kService.data()));
        g_hash_table_insert(attributes, const_cast<char*>("account"),
                            const_cast<char*>(kAccount.data()));
        return attributes;
    }
    SecretCollection* default_collection() {
        g_autoptr(GError) error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        EXPECT_EQ(error, nullptr) << error->message;
        return collection;
    }

    SecretService* m_service = nullptr;
};

// What `secret-tool lookup` finds for the application's item: the item is an ordinary generic
// secret that the system's own tools see.
std::optional<std::string> secret_tool_lookup() {
    const std::string command =
        "secret-tool lookup service " + std::string(kService) + " account " + std::string(kAccount);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, read);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return output;
}

// Refuses to run where it could touch the user's own keyring.
void require_private_secret_service() {
    const char* private_bus = std::getenv("VELMO_PRIVATE_SECRET_SERVICE");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(private_bus != nullptr && bus != nullptr && std::string(private_bus) == bus)
        << "run this suite through scripts/with-secret-service.sh";
}

class SystemSecretStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(require_private_secret_service());
        probe.delete_all();
        ASSERT_EQ(probe.count(), 0u);
    }

    ServiceProbe probe;
    Commands commands;
};

TEST_F(SystemSecretStore, FreshStoreAnswersNullToGetAndDelete) {
    const auto got = commands.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(got.value().is_null());
    const auto deleted = commands.remove();
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_TRUE(deleted.value().is_null());
}

TEST_F(SystemSecretStore, RoundTripsATokenTrimmedOfSpacesAndALineFeed) {
    ASSERT_EQ(kToken40.size(), 40u);
    const auto answer = commands.set("   " + kToken40 + "  \n");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());

    const auto got = commands.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), json(kToken40));
    EXPECT_EQ(secret_tool_lookup(), kToken40);
    EXPECT_EQ(probe.count(), 1u);
}

TEST_F(SystemSecretStore, RefusedTokensLeaveTheEarlierOneInPlace) {
    ASSERT_TRUE(commands.set(kToken40).ok());
    for (const std::string& token : {repeat("x", 31), repeat("x", 513), repeat("令", 200)}) {
        const auto answer = commands.set(token);
        ASSERT_FALSE(answer.ok()) << token.size() << " bytes were accepted";
        EXPECT_EQ(answer.error(), "刷新凭据格式无效");
        EXPECT_EQ(commands.get().value(), json(kToken40)) << "after " << token.size() << " bytes";
    }
    EXPECT_EQ(probe.count(), 1u);
}

TEST_F(SystemSecretStore, AcceptsTheLongestToken) {
    const std::string longest = repeat("L", 512);
    const auto answer = commands.set(longest);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(commands.get().value(), json(longest));
}

TEST_F(SystemSecretStore, SettingTwiceReplacesTheSecretInOneItem) {
    ASSERT_TRUE(commands.set(kToken40).ok());
    const std::string second = repeat("2", 64);
    ASSERT_TRUE(commands.set(second).ok());
    EXPECT_EQ(probe.count(), 1u);
    EXPECT_EQ(commands.get().value(), json(second));
}

TEST_F(SystemSecretStore, ItemsLeftByOtherProgramsAreMergedIntoOneOnWrite) {
    probe.create_item("left by another program", "text/plain", "one");
    probe.create_item("and another one", "text/plain", "two");
    ASSERT_EQ(probe.count(), 2u);

    ASSERT_TRUE(commands.set(kToken40).ok());
    EXPECT_EQ(probe.count(), 1u);
    EXPECT_EQ(commands.get().value(), json(kToken40));
}

TEST_F(SystemSecretStore, DeleteRemovesEveryItemAndIsRepeatable) {
    probe.create_item("left by another program", "text/plain", "one");
    ASSERT_TRUE(commands.set(kToken40).ok());
    probe.create_item("and another one", "text/plain", "two");

    ASSERT_TRUE(commands.remove().ok());
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_TRUE(commands.get().value().is_null());
    EXPECT_TRUE(commands.remove().ok());
}

TEST_F(SystemSecretStore, ASecretThatIsNotUtf8IsAReadFailureNotNoToken) {
    probe.create_item(repeat("\xff\xfe", 20), "application/octet-stream", "binary");
    const auto got = commands.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "无法读取系统安全凭据：the stored secret is not valid UTF-8");
}

TEST(LockedSecretStore, IsAFailureForEveryCommandNeverNoToken) {
    ASSERT_NO_FATAL_FAILURE(require_private_secret_service());
    Commands commands;
    ASSERT_TRUE(commands.set(kToken40).ok());
    ServiceProbe probe;
    ASSERT_NO_FATAL_FAILURE(probe.lock_default_collection());

    const auto got = commands.get();
    ASSERT_FALSE(got.ok()) << "a locked collection answered " << got.value().dump();
    EXPECT_EQ(got.error(), "无法读取系统安全凭据：the default collection is locked");

    const auto written = commands.set(repeat("w", 48));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "无法写入系统安全凭据：the default collection is locked");

    const auto deleted = commands.remove();
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "无法删除系统安全凭据：the default collection is locked");
    EXPECT_EQ(probe.count(), 1u);
}

// Every command answers the access message followed by the library's own text, again and again;
// the format rule is still checked first.
TEST(NoSecretService, EveryCommandAnswersTheAccessMessageAndTheProcessCarriesOn) {
    Commands commands;
    const std::string prefix(kAccessFailurePrefix);
    for (int round = 0; round < 2; ++round) {
        const auto got = commands.get();
        ASSERT_FALSE(got.ok()) << "a Secret Service answered " << got.value().dump();
        EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
        EXPECT_GT(got.error().size(), prefix.size()) << "the library's text is missing";

        for (const auto& answer : {commands.set(kToken40), commands.remove()}) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error().rfind(prefix, 0), 0u) << answer.error();
            EXPECT_GT(answer.error().size(), prefix.size());
            EXPECT_EQ(answer.error().find(kToken40), std::string::npos);
        }
        const auto refused = commands.set("short");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "刷新凭据格式无效");
    }
}

}  // namespace
}  // namespace velmo::secure_session

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // A filter that selects nothing must not pass for a green run.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "no test matched the filter\n");
        return 1;
    }
    return status;
}
