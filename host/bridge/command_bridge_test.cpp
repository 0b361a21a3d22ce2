#include "bridge/command_bridge.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmo::bridge {
namespace {

constexpr const char* kKey = "rq.Kd[hG5fN3x&0Yb@Lz";
constexpr const char* kOrigin = "velmo://localhost";

struct Fixture {
    CommandRegistry registry{[](std::function<void()> task) { task(); }};
    std::vector<std::string> ran;
    CommandBridge bridge{kKey, kOrigin, registry,
                         ServicePermissions{{"store", "dialog"}, {"plugin:dialog|message"}}};

    Fixture() {
        registry.add_synchronous("complete_startup", [this](const CommandCall& call) {
            ran.push_back(call.arguments.command());
            return CommandResult(nlohmann::json(nullptr));
        });
        registry.add_synchronous("plugin:store|set", [this](const CommandCall& call) {
            ran.push_back(call.arguments.command());
            auto key = call.arguments.required<std::string>("key");
            return key ? CommandResult(nlohmann::json(key.value()))
                       : CommandResult(Error{key.error()});
        });
        registry.add_asynchronous("plugin:dialog|message", [this](const CommandCall& call) {
            ran.push_back(call.arguments.command());
            return CommandResult(nlohmann::json(nullptr));
        });
        registry.add_synchronous("bytes", [this](const CommandCall& call) {
            ran.push_back(call.body);
            return CommandResult(nlohmann::json::binary({0, 1, 2}));
        });
    }

    platform::SchemeResponse call(platform::SchemeRequest request) {
        platform::SchemeResponse answer;
        bool answered = false;
        bridge.handle(std::move(request), [&](platform::SchemeResponse response) {
            EXPECT_FALSE(answered) << "answered twice";
            answered = true;
            answer = std::move(response);
        });
        EXPECT_TRUE(answered);
        return answer;
    }
};

platform::SchemeRequest request(std::string path, std::string body = "{}") {
    return {.method = "POST",
            .uri = "ipc://localhost" + path,
            .path = std::move(path),
            .headers = {{"origin", kOrigin},
                        {"x-velmo-bridge-key", kKey},
                        {"content-type", "application/json"}},
            .body = std::move(body),
            .window_label = "main"};
}

TEST(CommandBridge, RunsACommandFromTheMainWindowAndAnswersJson) {
    Fixture f;
    const auto answer = f.call(request("/plugin%3Astore%7Cset", R"({"key":"velmo"})"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json");
    EXPECT_EQ(answer.body, "\"velmo\"");
    EXPECT_EQ(f.ran, std::vector<std::string>{"plugin:store|set"});
}

struct RefusalCase {
    const char* name;
    std::function<void(platform::SchemeRequest&)> change;
};

class CommandBridgeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandBridgeRefusal, RefusesBeforeAnythingRuns) {
    Fixture f;
    auto forged = request("/complete_startup");
    GetParam().change(forged);
    const auto answer = f.call(std::move(forged));
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "Command complete_startup not allowed by ACL");
    EXPECT_TRUE(f.ran.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandBridgeRefusal,
    ::testing::Values(
        RefusalCase{"portal_window", [](auto& r) { r.window_label = "ai-oru-design"; }},
        RefusalCase{"splash_window", [](auto& r) { r.window_label = "splashscreen"; }},
        RefusalCase{"unknown_view", [](auto& r) { r.window_label.clear(); }},
        RefusalCase{"no_key", [](auto& r) { r.headers.erase("x-velmo-bridge-key"); }},
        RefusalCase{"other_key",
                    [](auto& r) { r.headers["x-velmo-bridge-key"] = "rq.Kd[hG5fN3x&0Yb@Lq"; }},
        RefusalCase{"key_prefix", [](auto& r) { r.headers["x-velmo-bridge-key"] = "rq.Kd"; }},
        RefusalCase{"outside_origin",
                    [](auto& r) { r.headers["origin"] = "https://www.velmo.test"; }},
        RefusalCase{"opaque_origin", [](auto& r) { r.headers["origin"] = "null"; }},
        RefusalCase{"no_origin", [](auto& r) { r.headers.erase("origin"); }},
        RefusalCase{"get_request", [](auto& r) { r.method = "GET"; }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CommandBridge, NamesUnknownCommandsAndServicesExactly) {
    Fixture f;
    EXPECT_EQ(f.call(request("/complete_startupX")).body, "Command complete_startupX not found");
    EXPECT_EQ(f.call(request("/Complete_startup")).body, "Command Complete_startup not found");
    EXPECT_EQ(f.call(request("/plugin%3Ashell%7Cexecute")).body, "plugin shell not found");
    EXPECT_EQ(f.call(request("/plugin%3Adialog%7Cmessage")).body,
              "Command plugin:dialog|message not allowed by ACL");
    EXPECT_TRUE(f.ran.empty());
}

TEST(CommandBridge, ReportsArgumentErrorsWithoutRunning) {
    Fixture f;
    const auto answer = f.call(request("/plugin%3Astore%7Cset", R"({"key":1})"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body,
              "invalid args `key` for command `plugin:store|set`: invalid type: integer `1`, "
              "expected a string");
    const auto malformed = f.call(request("/complete_startup", "{"));
    EXPECT_EQ(malformed.status, 400);
}

TEST(CommandBridge, CarriesBinaryBodiesBothWays) {
    Fixture f;
    auto binary = request("/bytes", std::string("\0\xff", 2));
    binary.headers["content-type"] = "application/octet-stream";
    binary.uri += "?args=%7B%7D";
    const auto answer = f.call(std::move(binary));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/octet-stream");
    EXPECT_EQ(answer.body, std::string("\0\1\2", 3));
    EXPECT_EQ(f.ran, std::vector<std::string>{std::string("\0\xff", 2)});
}

TEST(CommandBridge, SendsLargeBinaryAnswersThroughTheBulkPathWhenItCan) {
    for (const bool bulk_available : {true, false}) {
        CommandRegistry registry{[](std::function<void()> task) { task(); }};
        registry.add_synchronous("big", [](const CommandCall&) {
            return CommandResult(nlohmann::json::binary(std::vector<std::uint8_t>(70'000, 7)));
        });
        std::vector<std::pair<std::string, std::size_t>> sent;
        const CommandBridge bridge(
            kKey, kOrigin, registry, {},
            [&](const std::string& label, const std::string&, std::span<const std::uint8_t> bytes) {
                sent.emplace_back(label, bytes.size());
                return bulk_available;
            });
        platform::SchemeResponse answer;
        bridge.handle(request("/big"), [&](platform::SchemeResponse r) { answer = std::move(r); });
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::size_t>>{{"main", 70'000}}));
        if (bulk_available) {
            EXPECT_EQ(answer.content_type, kBulkContentType);
            const auto body = nlohmann::json::parse(answer.body);
            EXPECT_EQ(body.at("bulk").get<std::string>().size(), 24u);
        } else {
            EXPECT_EQ(answer.content_type, "application/octet-stream");
            EXPECT_EQ(answer.body, std::string(70'000, '\7'));
        }
    }
}

TEST(CommandBridge, RefusesToRunACallWhoseStagedBodyNeverArrived) {
    Fixture f;
    auto lost = request("/bytes", "");
    lost.headers["content-type"] = "application/octet-stream";
    lost.headers["x-velmo-staged-body"] = "0f1e2d3c";
    auto unkeyed = lost;
    unkeyed.headers.erase("x-velmo-bridge-key");
    const auto answer = f.call(std::move(lost));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "The body of bytes did not arrive");
    EXPECT_EQ(f.call(std::move(unkeyed)).status, 403);
    EXPECT_TRUE(f.ran.empty());
}

TEST(CommandBridge, AnswersOnlyTheInterfaceOrigin) {
    Fixture f;
    const auto answer = f.call(request("/complete_startup"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.front(),
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kOrigin}));
}

TEST(CommandBridge, ZeroesTheArgumentsOfACommandThatHoldsASecretOnceItHasAnswered) {
    Fixture f;
    const std::string token = "velmo-refresh-Ab3dE6gH9jK2mN5pQ8sT1vW4";
    const char* argument_bytes = nullptr;
    std::size_t argument_size = 0;
    f.registry.add_synchronous("secret_echo", [&](const CommandCall& call) {
        const auto& text = call.arguments.values().at("token").get_ref<const std::string&>();
        argument_bytes = text.data();
        argument_size = text.size();
        return CommandResult(nlohmann::json(text));
    });
    f.registry.mark_holds_secret("secret_echo");

    std::optional<platform::SchemeResponse> answer;
    std::string argument_after_answer = "not read";
    f.bridge.handle(request("/secret_echo", R"({"token":")" + token + R"("})"),
                    [&](platform::SchemeResponse response) {
                        // The call that carried the token is still alive here; its memory is not.
                        argument_after_answer.assign(argument_bytes, argument_size);
                        answer = std::move(response);
                    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, "\"" + token + "\"");
    EXPECT_TRUE(answer->wipe_body);
    EXPECT_EQ(argument_after_answer, std::string(argument_size, '\0'));

    // Other commands' answers are left to the engine as they are.
    EXPECT_FALSE(f.call(request("/plugin%3Astore%7Cset", R"({"key":"velmo"})")).wipe_body);
}

}  // namespace
}  // namespace velmo::bridge
