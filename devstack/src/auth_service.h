// Sign-in with SMS codes, sessions with rotating refresh tokens, and the account lookup that
// every member request uses. Tokens are random and kept only as SHA-256 digests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "http_util.h"

namespace velmo::devstack {

struct Account {
    std::string mobile;
    nlohmann::json user;  // sent as is by auth/me and in session answers
    int64_t user_id = 0;
    int64_t tenant_id = 0;
    int64_t dealer_id = 0;
    bool disabled = false;
};

struct AuthSettings {
    int access_ttl_seconds = 900;
    int refresh_ttl_seconds = 30 * 24 * 3600;
    int sms_retry_after_seconds = 60;
    int sms_code_ttl_seconds = 300;
    int sms_max_attempts = 5;
};

// The signed-in account behind a request.
struct Caller {
    Account account;
    std::string session_id;
};

class AuthService {
  public:
    using Clock = std::function<int64_t()>;  // milliseconds since the epoch
    using LogLine = std::function<void(const std::string&)>;

    AuthService(const std::filesystem::path& seed_file, LogLine log, Clock clock);

    void register_routes(Router& api, Router& control);
    // The account of a Bearer access token, or the 401/403 error that ends the session.
    std::variant<Caller, ErrorBody> authenticate(const httplib::Request& req);
    void reset();

  private:
    struct Session {
        size_t account = 0;
        bool revoked = false;
    };
    struct Token {
        std::string session_id;
        int64_t expires_at = 0;
        bool rotated = false;  // refresh tokens only: replaced by a newer one
    };
    struct PendingCode {
        std::string code;
        int64_t expires_at = 0;
        int64_t sent_at = 0;
        int attempts = 0;
    };

    void send_code(const httplib::Request& req, httplib::Response& res);
    void login(const httplib::Request& req, httplib::Response& res);
    void refresh(const httplib::Request& req, httplib::Response& res);
    void me(const httplib::Request& req, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res);

    // Control endpoint actions.
    void control_revoke(const httplib::Request& req, httplib::Response& res);
    void control_expire_access(const httplib::Request& req, httplib::Response& res);
    void control_settings(const httplib::Request& req, httplib::Response& res);
    void control_disable(const httplib::Request& req, httplib::Response& res);
    void control_permissions(const httplib::Request& req, httplib::Response& res);

    nlohmann::json issue_session_locked(const std::string& session_id);
    const Account* find_account_locked(const std::string& mobile) const;
    void revoke_session_locked(const std::string& session_id);

    LogLine m_log;
    Clock m_clock;
    std::mutex m_mutex;
    std::vector<Account> m_accounts;
    std::vector<Account> m_seed_accounts;
    AuthSettings m_settings;
    std::map<std::string, PendingCode> m_codes;  // by mobile
    std::map<std::string, Session> m_sessions;   // by session id
    std::map<std::string, Token> m_access;       // by token digest
    std::map<std::string, Token> m_refresh;      // by token digest
};

// A mobile number as the sign-in page sends it: 11 digits starting with 1.
bool is_mobile_number(const nlohmann::json& value);

}  // namespace velmo::devstack
