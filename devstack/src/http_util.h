// Small pieces shared by every service of the stack: JSON answers, the JSON error body, a
// router that tells unknown routes (404) from wrong methods (405), and body parsing with the
// stack's own limits.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::devstack {

// Every request body is limited; larger bodies are refused before any handler runs.
inline constexpr size_t kMaxRequestBody = 64 * 1024;

void send_json(httplib::Response& res, int status, const nlohmann::json& body);

struct ErrorBody {
    int status = 500;
    std::string code;
    std::string message;  // Chinese, shown to the user as is
    std::optional<int> retry_after_seconds;
    bool retryable = false;
};
void send_error(httplib::Response& res, const ErrorBody& error);
void send_error(httplib::Response& res, int status, std::string_view code,
                std::string_view message);

// The JSON error for a status that no handler answered (httplib's own 4xx/5xx).
ErrorBody default_error_for_status(int status);

// Parses a JSON object body. On failure answers 400/415 itself and gives nullopt.
std::optional<nlohmann::json> read_json_object(const httplib::Request& req, httplib::Response& res);

// "Bearer <token>" from Authorization, else empty.
std::string bearer_token(const httplib::Request& req);

struct RouteParams {
    std::map<std::string, std::string, std::less<>> values;
    std::string rest;  // what "*" matched, without the leading "/"
    [[nodiscard]] const std::string& at(std::string_view name) const;
};

using RouteHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const RouteParams&)>;

class Router {
  public:
    // Pattern segments: literals, "{name}" for one segment, "*" (last) for the rest.
    void add(std::string method, std::string_view pattern, RouteHandler handler);
    // Answers every request: the matching handler, else 405 (with Allow) or 404.
    void dispatch(const httplib::Request& req, httplib::Response& res) const;
    // True when some route matches the path (whatever the method).
    [[nodiscard]] bool knows_path(std::string_view path) const;

  private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        RouteHandler handler;
    };
    static bool match(const Route& route, const std::vector<std::string_view>& path,
                      RouteParams& params);
    std::vector<Route> m_routes;
};

std::vector<std::string_view> split_path(std::string_view path);

// RFC 7232 list match of If-None-Match against one strong ETag.
bool if_none_match_hits(const httplib::Request& req, std::string_view etag);

std::string http_date(int64_t unix_seconds);
std::string iso_time(int64_t unix_millis);  // "2026-12-14T06:00:00Z"
std::optional<int64_t> parse_http_date(std::string_view text);

std::string sha256_hex(std::string_view data);
std::string random_token(size_t bytes);  // base64url, from the system's random source

}  // namespace velmo::devstack
