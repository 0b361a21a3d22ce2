#pragma once

// The HTTP client service: the interface's requests to the brand's servers, sent by the host with
// libcurl so that servers need no cross-origin allowances.
//
//   "plugin:http|fetch"            {method, url, headers: [[name, value]...]} + raw body
//                                  -> request handle (text). Checks the URL against allow-list A
//                                  before any connection is made, then starts the transfer.
//   "plugin:http|fetch_send"       {rid: request handle} -> {status, statusText, headers, url, rid}
//                                  once the final response head is in; `url` is the final URL
//                                  after redirects, `rid` the response (body) handle.
//   "plugin:http|fetch_read_body"  {rid: response handle} -> raw bytes: everything received since
//                                  the last read (waits while nothing is there). An empty answer
//                                  means the body has ended; the handle is released with it.
//   "plugin:http|fetch_cancel"     {rid: request handle} -> null; ends the transfer at any point.
//   "plugin:http|fetch_cancel_body" {rid: response handle} -> null; ends the body and releases it.
//
// Redirects are followed here, one hop at a time, so every target is checked against the
// allow-list before it is contacted. Handles are 128-bit random texts, valid only for the window
// that opened them. Between the transfer and the reader sits a bounded buffer: when the page does
// not read, the transfer waits. Requests carry no cookies.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/command_registry.h"
#include "config/deployment_profile.h"
#include "core/allow_lists.h"
#include "core/result.h"

namespace velmo::host_services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kRequestCancelled = "Request cancelled";

struct HttpClientSettings {
    AllowList allow_list;
    // The local stack's loopback proxy (local profile only); loopback addresses never use it.
    std::optional<std::string> proxy;
    // A certificate authority (PEM) trusted for hosts under ".test" only; empty for none.
    std::string test_authority_pem;
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{120'000};
    // Bytes held between the transfer and the reader; one read takes all of them.
    std::size_t body_buffer_limit = 4u << 20;
    int max_redirects = 10;
    std::size_t max_open_requests = 256;
};

struct HttpRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::string body;
};

struct HttpResponseHead {
    int status = 0;
    std::string status_text;
    HeaderList headers;
    std::string url;     // the final URL, after redirects
    std::string handle;  // the response (body) handle
};

// The client behind the service. Thread-safe; every transfer runs on a thread of its own.
class HttpClient {
  public:
    explicit HttpClient(HttpClientSettings settings);
    ~HttpClient();  // cancels every transfer and waits (briefly) for their threads
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Result<std::string> open(const std::string& owner, HttpRequest request);
    Result<HttpResponseHead> send(const std::string& owner, const std::string& request_handle);
    // The next bytes of the body; empty when it has ended.
    Result<std::string> read_body(const std::string& owner, const std::string& response_handle);
    Status cancel(const std::string& owner, const std::string& request_handle);
    Status cancel_body(const std::string& owner, const std::string& response_handle);

    // Handles currently held (request and response handles of live requests).
    std::size_t open_requests() const;

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

// The settings of the build profile this binary was made with: allow-list A, the proxy and the
// local authority of the local profile, the host's user agent.
Result<HttpClientSettings> built_in_http_client_settings(const config::DeploymentProfile& profile);

void register_http_service(bridge::CommandRegistry& registry, std::shared_ptr<HttpClient> client);

// The service over the build profile's settings. Should those be unusable, every operation fails
// with the reason.
void register_http_service(bridge::CommandRegistry& registry,
                           const config::DeploymentProfile& profile);

}  // namespace velmo::host_services
