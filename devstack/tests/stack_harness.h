// Test harness: starts the real velmo-devstack on free loopback ports, and talks to it with
// libcurl through its CONNECT proxy over real TLS (or directly, for the plain API port and
// the control endpoint).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmo::devstack::testing {

struct HttpResult {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names, last value wins
    std::string body;
    std::string error;  // libcurl's error text when the transfer failed

    [[nodiscard]] nlohmann::json json() const;
    [[nodiscard]] std::string header(const std::string& name) const;
};

struct RequestOptions {
    std::string method = "GET";
    std::vector<std::string> headers;
    std::optional<std::string> body;
    bool via_proxy = true;  // false: straight to the URL (plain API port, control)
    long timeout_seconds = 30;
};

class StackProcess {
  public:
    // Starts the stack with the given data folder (and further arguments); throws if it does not
    // become ready.
    explicit StackProcess(const std::filesystem::path& data_dir,
                          std::vector<std::string> extra_args = {});
    ~StackProcess();
    StackProcess(const StackProcess&) = delete;
    StackProcess& operator=(const StackProcess&) = delete;

    // Sends SIGTERM and waits; gives the exit status (0 on a clean stop).
    int stop();

    HttpResult request(const std::string& url, const RequestOptions& options = {}) const;
    HttpResult get(const std::string& url) const { return request(url); }
    HttpResult post_json(const std::string& url, const nlohmann::json& body,
                         std::vector<std::string> headers = {}) const;
    // POST to the control endpoint (plain loopback HTTP).
    HttpResult control(const std::string& path,
                       const nlohmann::json& body = nlohmann::json::object()) const;

    // The newest SMS code the stack logged for this number, if any.
    [[nodiscard]] std::optional<std::string> sms_code(const std::string& mobile) const;
    [[nodiscard]] std::string log_text() const;

    // Signs in a demo account and gives the session answer.
    nlohmann::json sign_in(const std::string& mobile) const;

    [[nodiscard]] const std::string& proxy() const { return m_proxy; }
    [[nodiscard]] const std::string& api() const { return m_api; }
    [[nodiscard]] const std::string& https() const { return m_https; }
    [[nodiscard]] pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    std::filesystem::path m_run_dir;
    std::filesystem::path m_log;
    std::string m_proxy;
    std::string m_api;
    std::string m_https;
};

// The process-wide stack of the test binary (started by the environment in the main file).
StackProcess& stack();

inline constexpr const char* kApi = "https://api.velmo.test/app/v1/velmo/";
inline constexpr const char* kCdn = "https://cdn.velmo.test";

}  // namespace velmo::devstack::testing
