// The process itself: proxy rules, TLS names, routing errors, body limits, CORS, control
// endpoint access, and a clean stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Sends raw bytes to the proxy and gives its first response line.
std::string proxy_status_line(const std::string& request) {
    auto proxy = stack().proxy();
    auto port = static_cast<uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    ::send(fd, request.data(), request.size(), 0);
    std::string answer;
    char buffer[512];
    ssize_t got = 0;
    while (answer.find("\r\n") == std::string::npos &&
           (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

struct ProxyCase {
    const char* description;
    const char* request;
    const char* status_line;
};

class ProxyRules : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyRules, AnswersAsExpected) {
    EXPECT_EQ(proxy_status_line(GetParam().request), GetParam().status_line);
}

INSTANTIATE_TEST_SUITE_P(
    Connect, ProxyRules,
    ::testing::Values(
        ProxyCase{"ServedName",
                  "CONNECT api.velmo.test:443 HTTP/1.1\r\nHost: api.velmo.test:443\r\n\r\n",
                  "HTTP/1.1 200 Connection Established"},
        ProxyCase{"WildcardCameraName", "CONNECT open.ezviz.test:443 HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 200 Connection Established"},
        ProxyCase{"OutsideName", "CONNECT example.com:443 HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 403 Forbidden"},
        ProxyCase{"TwoLabelsBelowWildcard", "CONNECT a.b.ys7.test:443 HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 403 Forbidden"},
        ProxyCase{"ServedNameOtherPort", "CONNECT api.velmo.test:80 HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 403 Forbidden"},
        ProxyCase{"LoopbackTarget", "CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 403 Forbidden"},
        ProxyCase{"PlainProxyGet",
                  "GET http://api.velmo.test/ HTTP/1.1\r\nHost: api.velmo.test\r\n\r\n",
                  "HTTP/1.1 405 Method Not Allowed"}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

TEST(Tls, EveryProfileOriginAnswersThroughTheProxy) {
    for (const char* url :
         {"https://api.velmo.test/app/v1/velmo/none", "https://cdn.velmo.test/none",
          "https://www.velmo.test/", "https://editor.oru-design.test/", "https://open.ys7.test/"}) {
        auto result = stack().get(url);
        EXPECT_TRUE(result.error.empty()) << url << ": " << result.error;
        EXPECT_GT(result.status, 0) << url;
    }
}

struct RouteErrorCase {
    const char* description;
    const char* method;
    const char* url;
    long status;
    const char* code;
};

class RouteErrors : public ::testing::TestWithParam<RouteErrorCase> {};

TEST_P(RouteErrors, AnswerJsonWithCodeAndChineseMessage) {
    const auto& param = GetParam();
    RequestOptions options;
    options.method = param.method;
    if (std::string(param.method) == "POST") {
        options.body = "";
    }
    auto result = stack().request(param.url, options);
    ASSERT_EQ(result.status, param.status) << result.body;
    EXPECT_EQ(result.header("content-type"), "application/json; charset=utf-8");
    auto body = result.json();
    EXPECT_EQ(body.at("code"), param.code);
    auto message = body.at("message").get<std::string>();
    // The message is Chinese: it holds at least one character outside ASCII.
    EXPECT_TRUE(std::any_of(message.begin(), message.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    })) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Api, RouteErrors,
    ::testing::Values(
        RouteErrorCase{"UnknownApiRoute", "GET", "https://api.velmo.test/app/v1/velmo/nothing", 404,
                       "not_found"},
        RouteErrorCase{"OutsideApiRoot", "GET", "https://api.velmo.test/admin", 404, "not_found"},
        RouteErrorCase{"WrongMethodOnMe", "POST", "https://api.velmo.test/app/v1/velmo/auth/me",
                       405, "method_not_allowed"},
        RouteErrorCase{"WrongMethodOnLogin", "GET",
                       "https://api.velmo.test/app/v1/velmo/auth/login", 405, "method_not_allowed"},
        RouteErrorCase{"DeleteOnLogin", "DELETE", "https://api.velmo.test/app/v1/velmo/auth/login",
                       405, "method_not_allowed"}),
    [](const auto& test_case) { return std::string(test_case.param.description); });

TEST(RequestBodies, OversizedBodyIsRefusedWith413) {
    auto result = stack().post_json(std::string(kApi) + "auth/login",
                                    {{"mobile", std::string(200 * 1024, '1')}});
    EXPECT_EQ(result.status, 413);
    EXPECT_EQ(result.json().at("code"), "payload_too_large");
}

TEST(RequestBodies, MalformedJsonAndWrongTypes) {
    struct Case {
        std::string body;
        std::string content_type;
        long status;
        std::string code;
    };
    std::vector<Case> cases = {
        {"{\"mobile\":", "application/json", 400, "invalid_json"},
        {"[\"13800000001\"]", "application/json", 400, "invalid_request"},
        {"{\"mobile\":13800000001}", "application/json", 400, "invalid_mobile"},
        {"{\"mobile\":\"1380000000\"}", "application/json", 400, "invalid_mobile"},
        {"mobile=13800000001", "application/x-www-form-urlencoded", 415, "unsupported_media_type"},
        {"{\"mobile\":\"1380000\\u00000001\"}", "application/json", 400, "invalid_mobile"},
    };
    for (const auto& item : cases) {
        RequestOptions options;
        options.method = "POST";
        options.body = item.body;
        options.headers = {"Content-Type: " + item.content_type};
        auto result = stack().request(std::string(kApi) + "auth/sms-code", options);
        EXPECT_EQ(result.status, item.status) << item.body;
        EXPECT_EQ(result.json().at("code"), item.code) << item.body;
    }
}

TEST(Cors, PreflightFromTheInterfaceOriginsOnly) {
    for (const char* origin : {"http://127.0.0.1:1420", "velmo://localhost"}) {
        RequestOptions options;
        options.method = "OPTIONS";
        options.headers = {std::string("Origin: ") + origin, "Access-Control-Request-Method: POST",
                           "Access-Control-Request-Headers: authorization, content-type"};
        auto result = stack().request(std::string(kApi) + "auth/login", options);
        EXPECT_EQ(result.status, 204) << origin;
        EXPECT_EQ(result.header("access-control-allow-origin"), origin);
        EXPECT_NE(result.header("access-control-allow-headers").find("Authorization"),
                  std::string::npos);
    }
    RequestOptions foreign;
    foreign.headers = {"Origin: https://evil.test"};
    auto result = stack().request(std::string(kApi) + "auth/me", foreign);
    EXPECT_EQ(result.header("access-control-allow-origin"), "");
}

TEST(Cors, PlainApiPortAnswersTheDevelopmentServer) {
    RequestOptions options;
    options.via_proxy = false;
    options.headers = {"Origin: http://127.0.0.1:1420"};
    auto result = stack().request(stack().api() + "/app/v1/velmo/auth/me", options);
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.header("access-control-allow-origin"), "http://127.0.0.1:1420");
}

TEST(Control, RefusesRequestsCarryingAnOrigin) {
    RequestOptions options;
    options.method = "POST";
    options.via_proxy = false;
    options.body = "{}";
    options.headers = {"Content-Type: application/json", "Origin: http://127.0.0.1:1420"};
    auto result = stack().request(stack().api() + "/__devstack/v1/reset", options);
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(stack().control("reset").status, 200);
}

TEST(Control, IsNotReachableThroughTheTlsOrigins) {
    auto result = stack().post_json("https://api.velmo.test/__devstack/v1/reset", {});
    EXPECT_EQ(result.status, 404);
}

TEST(Lifecycle, SecondStackStopsCleanlyOnSigterm) {
    StackProcess second(VELMO_DEVSTACK_DATA);
    auto result = second.get(std::string(kApi) + "auth/me");
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_NE(second.log_text().find("stopping on SIGTERM"), std::string::npos);
}

}  // namespace
}  // namespace velmo::devstack::testing
