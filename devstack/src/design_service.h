// The external design service as the client meets it: its sign-in page (password mode behind
// a tab, an agreement box, the page's own submit button), the design editor that sends
// visitors without a session to that page, the inspiration tool's start page, and the
// application API operation that hands a dealer its design-service account. Query `variant`
// selects the awkward pages tests need: a sign-in page whose submit stays disabled for a while,
// one that leaves its route within the page, one whose form never appears; an editor behind a
// busy mask, with a late canvas, or that never settles. `/embed` on the sign-in host frames
// the sign-in page.
//
// Account passwords are random for each start of the stack; nothing is built in.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth_service.h"
#include "http_util.h"
#include "stack_config.h"

namespace velmo::devstack {

class DesignService {
  public:
    using LogLine = std::function<void(const std::string&)>;
    DesignService(const ProfileNames& names, AuthService& auth, LogLine log);

    // Control: POST design/account {dealerId, username?, password?} gives the dealer a design
    // account (or a new password) and a new credential version; POST design/pages {signIn?,
    // editor?} sets the variant served when a request names none ("" for the plain page).
    void register_routes(Router& api, Router& control);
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
    void set_account(const httplib::Request& req, httplib::Response& res);
    void set_pages(const httplib::Request& req, httplib::Response& res);
    std::string variant_of(const httplib::Request& req, const std::string& page_default);

    const ProfileNames& m_names;
    AuthService& m_auth;
    LogLine m_log;
    std::string m_sign_in_host;
    std::string m_editor_host;
    std::string m_inspiration_host;
    std::string m_domain;
    std::mutex m_mutex;
    std::map<int64_t, DesignAccount> m_accounts;  // by dealer id; absent: not configured
    struct Session {
        std::string username;
        std::string label;  // shown by the editor: which session it serves
    };
    std::optional<Session> session_of(const httplib::Request& req);

    std::map<std::string, Session> m_sessions;  // cookie digest -> session
    std::string m_sign_in_variant;
    std::string m_editor_variant;
};

}  // namespace velmo::devstack
