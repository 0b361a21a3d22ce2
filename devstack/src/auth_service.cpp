/*
 * Signs demo accounts in by a texted six-digit code and keeps the resulting sessions in memory,
 * behind HTTP handlers. A code requested for a mobile number is exchanged at login for a session,
 * and the session gets an access and a refresh token. Tokens are stored under their SHA-256 digest
 * and lead to a session id, which leads to an account by its index, so a revocation or a disabled
 * account takes effect on the next request. One mutex guards all of this state; the methods ending
 * in _locked expect their caller to hold it. A second set of routes lets a controller revoke,
 * expire, disable and reconfigure while the service runs.
 */
#include "auth_service.h"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace velmo::devstack {
namespace {

// Builds the 401 answers. They carry no waiting time, unlike the 429 in send_code, which passes
// its seconds in the fourth place.
ErrorBody unauthorized(std::string code, std::string message) {
    return ErrorBody{401, std::move(code), std::move(message), std::nullopt, false};
}

// Draws 32 random bits, keeps the last six decimal digits and pads with zeros on the left: 4000123
// gives 123, then "000123". Without the padding login would refuse the code, since it accepts
// exactly six digits.
std::string six_digit_code() {
    uint32_t value = 0;
    // A failed draw must not pass unnoticed: value would still be 0 and the code a predictable
    // "000000".
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        throw std::runtime_error("the system random source failed");
    }
    std::string code = std::to_string(value % 1'000'000);
    return std::string(6 - code.size(), '0') + code;
}

// The type is tested first because get_ref throws on a value that is not a string. Only ASCII
// digits pass, so the length in bytes is also the number of digits.
bool is_digits(const nlohmann::json& value, size_t length) {
    if (!value.is_string()) {
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == length && text.find_first_not_of("0123456789") == std::string::npos;
}

// The user object is kept whole, since it is what login, refresh and me send back. A missing
// mobile, user or id makes at() throw, while a missing "disabled" means an active account.
Account account_from_seed(const nlohmann::json& entry) {
    Account account;
    account.mobile = entry.at("mobile").get<std::string>();
    account.user = entry.at("user");
    account.user_id = account.user.at("userId").get<int64_t>();
    account.tenant_id = account.user.at("tenantId").get<int64_t>();
    account.dealer_id = account.user.at("dealerId").get<int64_t>();
    account.disabled = entry.value("disabled", false);
    return account;
}

}  // namespace

// The length check runs first, so front() is never reached on an empty string.
bool is_mobile_number(const nlohmann::json& value) {
    return is_digits(value, 11) && value.get_ref<const std::string&>().front() == '1';
}

// Reads the accounts once. An unreadable file, malformed JSON or an incomplete entry throws, so no
// service exists without its accounts.
AuthService::AuthService(const std::filesystem::path& seed_file, LogLine log, Clock clock)
    : m_log(std::move(log)), m_clock(std::move(clock)) {
    std::ifstream in(seed_file);
    if (!in) {
        throw std::runtime_error("cannot read the account seed file " + seed_file.string());
    }
    auto seed = nlohmann::json::parse(in);
    for (const auto& entry : seed.at("accounts")) {
        m_seed_accounts.push_back(account_from_seed(entry));
    }
    // The seed list stays untouched from here on; the control routes change only this working
    // copy, which lets reset() restore it without reading the file again.
    m_accounts = m_seed_accounts;
}

// Returns to the state after construction, with default settings. Tokens issued earlier are then
// unknown and get invalid_token or invalid_refresh_token.
void AuthService::reset() {
    std::lock_guard lock(m_mutex);
    m_accounts = m_seed_accounts;
    m_settings = AuthSettings();
    m_codes.clear();
    // Sessions and both token maps have to go together: a token left behind would name a session
    // that at() no longer finds, and a session left behind would keep an index into the replaced
    // account list.
    m_sessions.clear();
    m_access.clear();
    m_refresh.clear();
}

void AuthService::register_routes(Router& api, Router& control) {
    // Adapts a two-argument member function to the router's three-argument handler by dropping the
    // route parameters. The handlers hold this, so the service must outlive their use.
    auto bind = [this](void (AuthService::*method)(const httplib::Request&, httplib::Response&)) {
        return [this, method](const httplib::Request& req, httplib::Response& res,
                              const RouteParams&) { (this->*method)(req, res); };
    };
    api.add("POST", "/app/v1/velmo/auth/sms-code", bind(&AuthService::send_code));
    api.add("POST", "/app/v1/velmo/auth/login", bind(&AuthService::login));
    api.add("POST", "/app/v1/velmo/auth/refresh", bind(&AuthService::refresh));
    api.add("GET", "/app/v1/velmo/auth/me", bind(&AuthService::me));
    api.add("POST", "/app/v1/velmo/auth/logout", bind(&AuthService::logout));
    // The control handlers ask for no token, which is why they are registered on a router of their
    // own.
    control.add("POST", "/__devstack/v1/sessions/revoke", bind(&AuthService::control_revoke));
    control.add("POST", "/__devstack/v1/sessions/expire-access",
                bind(&AuthService::control_expire_access));
    control.add("POST", "/__devstack/v1/auth/settings", bind(&AuthService::control_settings));
    control.add("POST", "/__devstack/v1/accounts/disable", bind(&AuthService::control_disable));
    control.add("POST", "/__devstack/v1/accounts/permissions",
                bind(&AuthService::control_permissions));
}

// The result points into m_accounts, so it may be used only while the lock is held. login also
// derives the account's index from it.
const Account* AuthService::find_account_locked(const std::string& mobile) const {
    for (const auto& account : m_accounts) {
        if (account.mobile == mobile) {
            return &account;
        }
    }
    return nullptr;
}

// Starts a sign-in: enforces the waiting time per number, then stores a fresh code for login to
// compare. The code itself goes to the log; the answer holds only the waiting time.
void AuthService::send_code(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    if (!body->contains("mobile") || !is_mobile_number(body->at("mobile"))) {
        send_error(res, 400, "invalid_mobile", "请输入正确的 11 位手机号");
        return;
    }
    auto mobile = body->at("mobile").get<std::string>();
    std::lock_guard lock(m_mutex);
    auto now = m_clock();
    auto& pending = m_codes[mobile];
    // Milliseconds left to wait. With a 60 s limit, a code sent at 100000 and a clock of 130500,
    // this is 100000 + 60000 - 130500 = 29500. A sent_at of 0 counts as no earlier request.
    int64_t wait_ms = pending.sent_at + m_settings.sms_retry_after_seconds * 1000LL - now;
    if (pending.sent_at > 0 && wait_ms > 0) {
        // Rounds up, so that a client waiting this many whole seconds is not refused again: 29500
        // ms becomes 30 s, not 29.
        int seconds = static_cast<int>((wait_ms + 999) / 1000);
        ErrorBody error{429, "sms_rate_limited", "验证码发送过于频繁，请稍后再试", seconds, true};
        send_error(res, error);
        // The sign-in page reads the waiting time from the same member as a success.
        auto answer = nlohmann::json::parse(res.body);
        answer["retryAfter"] = seconds;
        res.set_content(answer.dump(), "application/json; charset=utf-8");
        return;
    }
    // Set before the account is looked up, so a number without an account runs into the same
    // waiting time as one with an account.
    pending.sent_at = now;
    // The answer never tells whether the number has an account; only active accounts
    // receive a code.
    const Account* account = find_account_locked(mobile);
    if (account != nullptr && !account->disabled) {
        // Overwrites any earlier code for the number, which stops working at once, and starts the
        // count of wrong tries again.
        pending.code = six_digit_code();
        pending.expires_at = now + m_settings.sms_code_ttl_seconds * 1000LL;
        pending.attempts = 0;
        m_log("sms-code mobile=" + mobile + " code=" + pending.code + " (valid " +
              std::to_string(m_settings.sms_code_ttl_seconds) + " s)");
    } else {
        // An empty code is what login reads as "none pending". Clearing it also drops a code sent
        // before the account was disabled.
        pending.code.clear();
        m_log("sms-code mobile=" + mobile + " not sent (no active account)");
    }
    send_json(res, 200, {{"retryAfter", m_settings.sms_retry_after_seconds}});
}

// Adds a new token pair to an existing session; the caller holds the lock and has already stored
// the session, otherwise at() throws. Earlier tokens are left as they are, so refresh marks the
// used one itself.
nlohmann::json AuthService::issue_session_locked(const std::string& session_id) {
    auto now = m_clock();
    auto access = random_token(32);
    auto refresh = random_token(32);
    // Only the digest is kept; the token's text exists in the answer alone. Expiry is an absolute
    // time in milliseconds: a lifetime of 900 s issued at 1000000 ends at 1900000.
    m_access[sha256_hex(access)] = Token{session_id, now + m_settings.access_ttl_seconds * 1000LL};
    m_refresh[sha256_hex(refresh)] =
        Token{session_id, now + m_settings.refresh_ttl_seconds * 1000LL};
    const auto& account = m_accounts.at(m_sessions.at(session_id).account);
    return {{"accessToken", access},
            {"tokenType", "Bearer"},
            {"expiresIn", m_settings.access_ttl_seconds},
            {"refreshToken", refresh},
            {"refreshExpiresIn", m_settings.refresh_ttl_seconds},
            {"user", account.user}};
}

// Exchanges a pending code for a new session. The format checks come before the lock and do not
// count as a wrong try.
void AuthService::login(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    if (!body->contains("mobile") || !is_mobile_number(body->at("mobile"))) {
        send_error(res, 400, "invalid_mobile", "请输入正确的 11 位手机号");
        return;
    }
    if (!body->contains("code") || !is_digits(body->at("code"), 6)) {
        send_error(res, 400, "invalid_code_format", "请输入 6 位数字验证码");
        return;
    }
    auto mobile = body->at("mobile").get<std::string>();
    auto code = body->at("code").get<std::string>();
    std::lock_guard lock(m_mutex);
    auto now = m_clock();
    auto found = m_codes.find(mobile);
    // No request, a used or cleared code and an expired one all get the same answer. A code is
    // already expired at the exact millisecond of expires_at.
    if (found == m_codes.end() || found->second.code.empty() || found->second.expires_at <= now) {
        send_error(res, 400, "sms_code_expired", "验证码已失效，请重新获取");
        return;
    }
    auto& pending = found->second;
    if (pending.code != code) {
        // Reaching the limit clears the code. With a limit of 5, the fifth wrong try still answers
        // invalid_sms_code, and a sixth gets sms_code_expired even if it is right.
        if (++pending.attempts >= m_settings.sms_max_attempts) {
            pending.code.clear();
        }
        send_error(res, 400, "invalid_sms_code", "验证码错误，请重新输入");
        return;
    }
    pending.code.clear();  // one use
    // Looked up again because the account may have been disabled after the code was sent. The code
    // is used up in that case too.
    const Account* account = find_account_locked(mobile);
    if (account == nullptr || account->disabled) {
        send_error(res, 403, "account_unavailable", "该账号暂不可用，请联系经销商管理员");
        return;
    }
    auto session_id = random_token(16);
    // Stores the account's position in m_accounts. It stays valid because accounts are only
    // changed in place, and reset(), which replaces the list, clears the sessions as well. The
    // entry must exist before issue_session_locked reads it.
    m_sessions[session_id] = Session{static_cast<size_t>(account - m_accounts.data()), false};
    m_log("login mobile=" + mobile + " user=" + std::to_string(account->user_id));
    send_json(res, 200, issue_session_locked(session_id));
}

// Marks the session instead of erasing it: its tokens still look it up with at(), and their
// holders can be told session_revoked rather than that the token is unknown. An unknown id is
// ignored.
void AuthService::revoke_session_locked(const std::string& session_id) {
    auto found = m_sessions.find(session_id);
    if (found != m_sessions.end()) {
        found->second.revoked = true;
    }
}

// Trades a refresh token for a new pair in the same session. Each refresh token works once.
void AuthService::refresh(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    if (!body->contains("refreshToken") || !body->at("refreshToken").is_string() ||
        body->at("refreshToken").get_ref<const std::string&>().empty()) {
        send_error(res, 400, "invalid_request", "缺少续期凭证");
        return;
    }
    auto digest = sha256_hex(body->at("refreshToken").get<std::string>());
    std::lock_guard lock(m_mutex);
    auto found = m_refresh.find(digest);
    if (found == m_refresh.end()) {
        send_error(res, unauthorized("invalid_refresh_token", "登录凭证无效，请重新登录"));
        return;
    }
    auto& token = found->second;
    auto& session = m_sessions.at(token.session_id);
    // Tested before the session's state and the expiry, so a replaced token is recognised whatever
    // else holds. If R1 was traded for R2 and R1 returns, the session ends, and R2 then gets
    // session_revoked.
    if (token.rotated) {
        // A replaced refresh token came back: treat the session as stolen and end it.
        session.revoked = true;
        send_error(res, unauthorized("refresh_token_revoked", "登录凭证已失效，请重新登录"));
        return;
    }
    if (session.revoked) {
        send_error(res, unauthorized("session_revoked", "登录已失效，请重新登录"));
        return;
    }
    if (token.expires_at <= m_clock()) {
        send_error(res, unauthorized("refresh_token_expired", "登录已过期，请重新登录"));
        return;
    }
    // The token is not marked as used on this path, so it works again if the account is enabled
    // before the token expires.
    if (m_accounts.at(session.account).disabled) {
        send_error(res, 403, "account_unavailable", "该账号暂不可用，请联系经销商管理员");
        return;
    }
    // The spent entry stays in the map; erasing it would make its reuse look like an unknown token
    // and leave the session running.
    token.rotated = true;
    send_json(res, 200, issue_session_locked(token.session_id));
}

// Resolves the bearer token to its session and account, or to the error to send. It takes the lock
// itself, so handlers call it before locking.
std::variant<Caller, ErrorBody> AuthService::authenticate(const httplib::Request& req) {
    auto token = bearer_token(req);
    if (token.empty()) {
        return unauthorized("unauthorized", "请先登录");
    }
    std::lock_guard lock(m_mutex);
    auto found = m_access.find(sha256_hex(token));
    if (found == m_access.end()) {
        return unauthorized("invalid_token", "登录凭证无效，请重新登录");
    }
    const auto& session = m_sessions.at(found->second.session_id);
    // Revocation is reported ahead of expiry because the client reacts differently: token_expired
    // asks it to refresh, which cannot succeed in a revoked session.
    if (session.revoked) {
        return unauthorized("session_revoked", "登录已失效，请重新登录");
    }
    if (found->second.expires_at <= m_clock()) {
        return unauthorized("token_expired", "登录已过期，请刷新登录状态");
    }
    const auto& account = m_accounts.at(session.account);
    // A 403 rather than a 401, since signing in again would not help while the account is
    // disabled.
    if (account.disabled) {
        return ErrorBody{403, "account_unavailable", "该账号暂不可用，请联系经销商管理员",
                         std::nullopt, false};
    }
    return Caller{account, found->second.session_id};
}

void AuthService::me(const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&caller)) {
        send_error(res, *error);
        return;
    }
    // Sends the user object as it stands now, not as it was at login.
    send_json(res, 200, std::get<Caller>(caller).account.user);
}

// Ends the session of the access token, of the refresh token in the body, or both; they may name
// different sessions. The body is optional, but one that is sent must be a JSON object.
void AuthService::logout(const httplib::Request& req, httplib::Response& res) {
    std::string refresh_digest;
    if (!req.body.empty()) {
        auto body = read_json_object(req, res);
        if (!body) {
            return;
        }
        if (body->contains("refreshToken")) {
            if (!body->at("refreshToken").is_string()) {
                send_error(res, 400, "invalid_request", "续期凭证格式不正确");
                return;
            }
            refresh_digest = sha256_hex(body->at("refreshToken").get<std::string>());
        }
    }
    // Called before the lock is taken. A failure is kept for later, as the refresh token may still
    // suffice.
    auto caller = authenticate(req);
    std::lock_guard lock(m_mutex);
    bool revoked = false;
    if (auto* signed_in = std::get_if<Caller>(&caller)) {
        // A reset between the two locks may have removed this session; the helper then does
        // nothing.
        revoke_session_locked(signed_in->session_id);
        revoked = true;
    }
    // A refresh token alone is enough to end its own session (its access token may
    // already have expired).
    if (auto found = m_refresh.find(refresh_digest);
        !refresh_digest.empty() && found != m_refresh.end()) {
        // Neither rotation nor expiry is checked here, so repeating a logout with the same refresh
        // token succeeds again.
        revoke_session_locked(found->second.session_id);
        revoked = true;
    }
    if (!revoked) {
        // With nothing revoked, caller must hold the error, so std::get does not throw.
        send_error(res, std::get<ErrorBody>(caller));
        return;
    }
    send_json(res, 200, {{"revoked", true}});
}

// Revokes one session by its access token, or all sessions of a mobile number; a text accessToken
// wins if both are given. An unknown token or number is no error and reports 0.
void AuthService::control_revoke(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    std::lock_guard lock(m_mutex);
    int count = 0;
    if (body->contains("accessToken") && body->at("accessToken").is_string()) {
        auto found = m_access.find(sha256_hex(body->at("accessToken").get<std::string>()));
        if (found != m_access.end()) {
            revoke_session_locked(found->second.session_id);
            ++count;
        }
    } else if (body->contains("mobile") && body->at("mobile").is_string()) {
        auto mobile = body->at("mobile").get<std::string>();
        for (auto& [id, session] : m_sessions) {
            // Sessions that were already revoked are left out of the count.
            if (m_accounts.at(session.account).mobile == mobile && !session.revoked) {
                session.revoked = true;
                ++count;
            }
        }
    } else {
        send_error(res, 400, "invalid_request", "需要 accessToken 或 mobile");
        return;
    }
    send_json(res, 200, {{"revokedSessions", count}});
}

// Expires the access tokens of one number, or of everyone when mobile is missing or empty. Refresh
// tokens are untouched, so clients can go through their renewal.
void AuthService::control_expire_access(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    std::lock_guard lock(m_mutex);
    auto mobile = body->value("mobile", std::string());
    int count = 0;
    for (auto& [digest, token] : m_access) {
        const auto& session = m_sessions.at(token.session_id);
        if (mobile.empty() || m_accounts.at(session.account).mobile == mobile) {
            // Zero lies before any current time, so authenticate answers token_expired from the
            // next request on.
            token.expires_at = 0;
            ++count;
        }
    }
    send_json(res, 200, {{"expiredTokens", count}});
}

// Changes lifetimes in seconds. Stored expiry times stay as they are, so new lifetimes apply to
// codes and tokens issued later, while a new waiting time counts at once for codes already sent.
void AuthService::control_settings(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Leaves the target alone when the key is absent. The value is checked as 64 bits before it is
    // narrowed; the upper limit of one year, 31536000 s, fits an int.
    auto set = [&](const char* key, int& target) {
        if (body->contains(key)) {
            const auto& value = body->at(key);
            if (!value.is_number_integer() || value.get<int64_t>() < 0 ||
                value.get<int64_t>() > 365LL * 24 * 3600) {
                // Carries the key's name to the handler below, which puts it in the error message.
                throw std::invalid_argument(key);
            }
            target = value.get<int>();
        }
    };
    try {
        // Works on a copy, so one invalid value leaves all settings as they were, including those
        // that came before it.
        AuthSettings next = m_settings;
        set("accessTtlSeconds", next.access_ttl_seconds);
        set("refreshTtlSeconds", next.refresh_ttl_seconds);
        set("smsRetryAfterSeconds", next.sms_retry_after_seconds);
        set("smsCodeTtlSeconds", next.sms_code_ttl_seconds);
        m_settings = next;
    } catch (const std::invalid_argument& error) {
        send_error(res, 400, "invalid_request", std::string("设置无效：") + error.what());
        return;
    }
    send_json(res, 200,
              {{"accessTtlSeconds", m_settings.access_ttl_seconds},
               {"refreshTtlSeconds", m_settings.refresh_ttl_seconds},
               {"smsRetryAfterSeconds", m_settings.sms_retry_after_seconds},
               {"smsCodeTtlSeconds", m_settings.sms_code_ttl_seconds}});
}

// Disables an account, or enables it again with "disabled": false. Sessions are not revoked:
// authenticate and refresh check the flag, so they pause and resume with it.
void AuthService::control_disable(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    std::lock_guard lock(m_mutex);
    auto mobile = body->value("mobile", std::string());
    for (auto& account : m_accounts) {
        if (account.mobile == mobile) {
            account.disabled = body->value("disabled", true);
            send_json(res, 200, {{"mobile", mobile}, {"disabled", account.disabled}});
            return;
        }
    }
    send_error(res, 404, "not_found", "没有该手机号的演示账号");
}

// Gives an account another permission list (null: the field is left out, as older servers
// did); sessions see it on their next request.
void AuthService::control_permissions(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    // A missing member reads as null and therefore removes the field too.
    const auto permissions = body->value("permissions", nlohmann::json());
    // An empty list passes, since all_of holds for no items. It is stored as an empty list, which
    // differs from removing the field.
    bool list_of_texts =
        permissions.is_array() && std::all_of(permissions.begin(), permissions.end(),
                                              [](const auto& item) { return item.is_string(); });
    if (!permissions.is_null() && !list_of_texts) {
        send_error(res, 400, "invalid_permissions", "权限须为文本列表或 null");
        return;
    }
    std::lock_guard lock(m_mutex);
    auto mobile = body->value("mobile", std::string());
    for (auto& account : m_accounts) {
        if (account.mobile == mobile) {
            if (permissions.is_null()) {
                account.user.erase("permissions");
            } else {
                // Only the working account changes, so reset() brings the seeded permissions back.
                account.user["permissions"] = permissions;
            }
            m_log("control: permissions of " + mobile + " set to " + permissions.dump());
            send_json(res, 200, {{"mobile", mobile}, {"permissions", permissions}});
            return;
        }
    }
    send_error(res, 404, "not_found", "没有该手机号的演示账号");
}

}  // namespace velmo::devstack
