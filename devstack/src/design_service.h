// The external design service as the client meets it: its sign-in page (password mode behind
// a tab, an agreement box, the page's own submit button), the design editor that sends
// visitors without a session to that page, the inspiration tool's start page, and the
// application API operation that hands a dealer its design-service account.
//
// Account passwords are random for each start of the stack; nothing is built in.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "auth_service.h"
#include "http_util.h"
#include "stack_config.h"

namespace velmo::devstack {

class DesignService {
  public:
    using LogLine = std::function<void(const std::string&)>;
    DesignService(const ProfileNames& names, AuthService& auth, LogLine log);

    void register_routes(Router& api);
    // True when `host` is one of the design service's hosts (then the request is answered).
    bool handle(const std::string& host, const httplib::Request& req, httplib::Response& res);
    void reset();

  private:
    struct DesignAccount {
        std::string username;
        std::string password;
        int version = 1;
    };
    void credentials(const httplib::Request& req, httplib::Response& res);
    void sign_in_page(const httplib::Request& req, httplib::Response& res);
    void sign_in(const httplib::Request& req, httplib::Response& res);
    void editor(const httplib::Request& req, httplib::Response& res);
    std::string session_of(const httplib::Request& req);

    const ProfileNames& m_names;
    AuthService& m_auth;
    LogLine m_log;
    std::string m_sign_in_host;
    std::string m_editor_host;
    std::string m_inspiration_host;
    std::string m_domain;
    std::mutex m_mutex;
    std::map<int64_t, DesignAccount> m_accounts;    // by dealer id; absent: not configured
    std::map<std::string, std::string> m_sessions;  // cookie digest -> user name
};

}  // namespace velmo::devstack
