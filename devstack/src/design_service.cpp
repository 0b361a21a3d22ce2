/*
 * Imitates a third-party design product for tests: its sign-in pages, a fake editor behind a
 * session cookie, and an API that hands a dealer's design login to a signed-in caller. A visitor
 * without a session is redirected by editor() to the sign-in host, the page's script posts to
 * sign_in(), and the cookie set there lets the next editor request through. The control routes
 * change accounts and page variants while the stack runs, and reset() brings back the starting
 * state. Accounts, sessions and variants are shared between requests, so the handlers read and
 * write them under m_mutex and take it for short, separate stretches instead of nesting calls that
 * lock it.
 */
#include "design_service.h"

#include <set>

namespace velmo::devstack {
namespace {

// sign_in() writes this cookie and session_of() looks for it, so both take the name from here.
constexpr const char* kSessionCookie = "oru_session";

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b becomes
// a&lt;b. Both quote characters are covered because the editor page puts the result inside an
// attribute as well as in text. Bytes of multi-byte UTF-8 characters fall to the default case and
// pass unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Percent-encodes each byte outside the unreserved URL characters, so a whole address can travel
// as one query value. For ':' (0x3A) the high half gives 3 and the low half gives 10, which kHex
// turns into %3A; '/' (0x2F) becomes %2F.
std::string url_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char raw : text) {
        // A plain char may be negative for bytes above 127, which isalnum does not accept and
        // which would give a negative index into kHex.
        auto c = static_cast<unsigned char>(raw);
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The pages depend on the current variant and session, so no-store makes the browser ask again
// instead of showing a copy from before a setting changed.
void send_html(httplib::Response& res, int status, const std::string& page) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, "text/html; charset=utf-8");
}

// The page's own submit: checks the agreement, posts the account, follows the answer.
constexpr const char* kSubmitScript = R"JS(
function velmoSubmit(form, button, error) {
  var agree = document.querySelector('input[name="agree"]');
  if (agree && !agree.checked) { error.textContent = '请先阅读并同意用户协议'; return; }
  var username = form.querySelector('input[name="username"]').value;
  var password = form.querySelector('input[name="password"]').value;
  button.disabled = true;
  fetch('/api/login', {
    method: 'POST', credentials: 'include', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({username: username, password: password, redirectUri: new URLSearchParams(location.search).get('redirect_uri')})
  }).then(function (response) {
    return response.json().then(function (body) {
      if (!response.ok) { throw new Error(body.message || '登录失败'); }
      location.href = body.redirect;
    });
  }).catch(function (failure) {
    error.textContent = failure.message;
    button.disabled = false;
    // The "reload-on-error" page reloads itself once after a refused sign-in.
    if (window.velmoVariant === 'reload-on-error' && !sessionStorage.getItem('velmo-stack-reloaded')) {
      sessionStorage.setItem('velmo-stack-reloaded', '1');
      location.reload();
    }
  });
}
)JS";

// Template filled in by sign_in_page(), which replaces __AGREED__, __SUBMIT__ and __VARIANT__. The
// form starts in SMS mode, so the username and password inputs do not exist until the password tab
// is clicked; the button handler checks the mode first because velmoSubmit reads those inputs
// without testing for them. With slow-submit the button stays disabled for 300 ms after that tab
// opens, and with leave-route the login box is replaced after 1.5 seconds.
constexpr const char* kSignInPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>奥设计 - 账号登录</title>
<style>
body{margin:0;font-family:"Noto Sans CJK SC",sans-serif;background:#f3f1ed;color:#222}
.page{max-width:980px;margin:0 auto;padding:40px 24px}.page>.title{font-size:22px;margin-bottom:24px}
.thelogin{display:flex;gap:32px;align-items:flex-start}.login-box{background:#fff;padding:28px;border-radius:12px;width:380px}
.tab-card{display:flex;gap:16px;margin-bottom:18px}.tab-item{cursor:pointer;padding-bottom:6px}.tab-item.active{border-bottom:2px solid #222}
.user input{display:block;width:100%;box-sizing:border-box;margin:8px 0;padding:10px;border:1px solid #ccc;border-radius:6px}
.row-button button{width:100%;padding:11px;border:0;border-radius:6px;background:#222;color:#fff;margin-top:12px}
.row-button button:disabled{background:#999}.error{color:#b3261e;min-height:1.4em}.agreement{font-size:13px;margin-top:10px}
.copyright{font-size:12px;color:#777;margin-top:16px}.quick-qrCode-box{width:160px;height:160px;background:#ddd}
</style></head>
<body><div class="page"><div class="title">奥设计 · 设计账号登录</div>
<div class="thelogin"><div class="login-box">
<div class="tab-card"><span class="tab-item active" data-mode="sms">短信登录</span><span class="tab-item" data-mode="password">密码登录</span><span class="tab-item" data-mode="qr">扫码登录</span></div>
<form class="user" id="form" onsubmit="return false"></form>
<div class="agreement"><label><input type="checkbox" name="agree" __AGREED__> 我已阅读并同意《奥设计用户协议》</label></div>
<div class="row-button"><button type="button" class="button" id="submit">登录</button></div>
<p class="error" id="error" role="alert"></p>
<div class="bottom-tip">还没有账号？<a href="/register">立即注册</a></div>
</div><div class="quick-qrCode-box" aria-hidden="true"></div></div>
<div class="copyright" id="sso-copyright">© 奥设计 ORU DESIGN</div></div>
<script>
__SUBMIT__
(function () {
  var form = document.getElementById('form');
  var error = document.getElementById('error');
  var button = document.getElementById('submit');
  var variant = '__VARIANT__';
  window.velmoVariant = variant;
  var mode = 'sms';
  function show(next) {
    mode = next;
    document.querySelectorAll('.tab-item').forEach(function (tab) {
      tab.classList.toggle('active', tab.getAttribute('data-mode') === next);
    });
    form.innerHTML = next === 'password'
      ? '<input type="text" name="username" placeholder="请输入用户名/手机/邮箱" autocomplete="username">' +
        '<input type="password" name="password" placeholder="请输入密码" autocomplete="current-password">'
      : next === 'sms'
        ? '<input type="tel" placeholder="请输入手机号"><input type="text" placeholder="短信验证码">'
        : '<p>请使用奥设计 App 扫码</p>';
    error.textContent = '';
    if (next === 'password' && variant === 'slow-submit') {
      // The page checks something first: its button stays disabled for a moment.
      button.disabled = true;
      setTimeout(function () { button.disabled = false; }, 300);
    }
  }
  document.querySelectorAll('.tab-item').forEach(function (tab) {
    tab.addEventListener('click', function () { show(tab.getAttribute('data-mode')); });
  });
  button.addEventListener('click', function () {
    if (mode !== 'password') { error.textContent = '请切换到密码登录'; return; }
    velmoSubmit(form, button, error);
  });
  if (variant === 'leave-route') {
    // The page moves on to its registration view without loading a new document.
    setTimeout(function () {
      history.pushState({}, '', '/register');
      document.querySelector('.thelogin').innerHTML = '<h2 id="register-view">注册奥设计账号</h2>';
    }, 1500);
  }
  show('sms');
})();
</script></body></html>
)HTML";

// Phone layout with both inputs present from the start and no tabs. It has no __VARIANT__
// placeholder and never sets window.velmoVariant, so the script-driven variants, including the
// reload after a refused sign-in, have no effect here. The form's own submit is cancelled; the
// request goes out through the button's click handler.
constexpr const char* kMobileSignInPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>奥设计 - 手机登录</title>
<style>
body{margin:0;font-family:"Noto Sans CJK SC",sans-serif;background:#fff;color:#222}
.page{padding:28px 20px}.page>.title{font-size:20px;margin-bottom:18px}
.user input{display:block;width:100%;box-sizing:border-box;margin:10px 0;padding:12px;border:1px solid #ccc;border-radius:8px}
.user button{width:100%;padding:12px;border:0;border-radius:8px;background:#222;color:#fff;margin-top:14px}
.wap_login_type{margin-top:20px;font-size:13px;color:#666}.error{color:#b3261e;min-height:1.4em}
</style></head>
<body><div class="page"><div class="title">奥设计 · 手机版登录</div>
<form class="user" id="form" onsubmit="return false">
<input type="text" name="username" placeholder="请输入账号" autocomplete="username">
<input type="password" name="password" placeholder="请输入密码" autocomplete="current-password">
<label class="agreement"><input type="checkbox" name="agree" __AGREED__> 同意《奥设计用户协议》</label>
<button type="submit" id="submit">登录</button>
<p class="error" id="error" role="alert"></p>
</form>
<div class="wap_login_type"><a href="#">短信登录</a> · <a href="/register">注册</a></div>
</div>
<script>
__SUBMIT__
(function () {
  var form = document.getElementById('form');
  var button = document.getElementById('submit');
  button.addEventListener('click', function () { velmoSubmit(form, button, document.getElementById('error')); });
})();
</script></body></html>
)HTML";

// A sign-in page whose form never appears (the service changed its page).
constexpr const char* kFormlessSignInPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>奥设计 - 账号登录</title></head>
<body><div id="app"><p id="service-notice">登录组件升级中，请稍后再试或联系奥设计客服。</p></div></body></html>
)HTML";

// A page that shows the sign-in page inside a frame.
constexpr const char* kEmbedPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>奥设计 - 嵌入登录</title></head>
<body style="margin:0;font-family:sans-serif"><h1 id="embed-heading">嵌入的登录页</h1>
<iframe id="sign-in-frame" src="/login?appId=layoutai&redirect_uri=https%3A%2F%2F__EDITOR__%2Feditor%2Fdesign&variant=" style="width:960px;height:640px;border:0"></iframe>
</body></html>
)HTML";

// Added to every page of the sign-in and editor hosts: reports the document's title and the
// branding attributes whenever they change, so tests see what a window shows without driving it.
constexpr const char* kStateReporter = R"HTML(<script>
(function () {
  var last = '';
  function report() {
    var root = document.documentElement;
    var state = [document.title, root.getAttribute('data-velmo-oru-login') || '',
      root.getAttribute('data-velmo-oru-layout') || '',
      root.getAttribute('data-velmo-oru-workspace') || ''].join('|');
    if (state === last) return;
    last = state;
    fetch('/__state?frame=' + (window.top === window ? 'top' : 'inner') + '&state=' +
      encodeURIComponent(state), { cache: 'no-store' }).catch(function () {});
  }
  setInterval(report, 150);
  report();
})();
</script>)HTML";

// Puts the reporter just before the last closing body tag. A page without that tag comes back
// unchanged, and therefore reports nothing.
std::string with_state_reporter(std::string page) {
    if (const auto at = page.rfind("</body>"); at != std::string::npos) {
        page.insert(at, kStateReporter);
    }
    return page;
}

// Template filled in by editor(). The user and session placeholders each occur twice, once as a
// data attribute for tests to read and once as visible text. The variants change when the page
// looks ready: late-canvas adds the drawing after 3 seconds, busy covers it with a loading mask
// for 3 seconds, and unsettled changes the header every 50 ms without end.
constexpr const char* kEditorPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>奥设计 - 空间编辑器</title>
<style>body{margin:0;background:#1d1f22;color:#eee;font-family:sans-serif}header{padding:10px 16px}canvas{display:block;margin:0 auto;background:#fafafa}
.el-loading-mask{position:fixed;inset:0;background:rgba(255,255,255,.9);z-index:10}</style>
</head><body><div id="app"><header id="session" data-user="__USER__" data-session="__SESSION__">奥设计编辑器 · 当前账号 __USER__ · 会话 __SESSION__</header></div>
<script>
(function () {
  var variant = '__VARIANT__';
  var app = document.getElementById('app');
  function drawCanvas() {
    var canvas = document.createElement('canvas');
    canvas.id = 'workspace'; canvas.width = 960; canvas.height = 600;
    app.appendChild(canvas);
    var context = canvas.getContext('2d');
    context.strokeStyle = '#333'; context.lineWidth = 6;
    context.strokeRect(80, 60, 800, 480); context.beginPath();
    context.moveTo(480, 60); context.lineTo(480, 360); context.moveTo(80, 360); context.lineTo(620, 360); context.stroke();
    context.fillStyle = '#c8a97e'; context.fillRect(120, 400, 220, 100); context.fillRect(540, 120, 280, 60);
    context.fillStyle = '#333'; context.font = '20px sans-serif'; context.fillText('客厅', 200, 260); context.fillText('卧室', 640, 260);
  }
  if (variant === 'late-canvas') {
    setTimeout(drawCanvas, 3000);
  } else {
    drawCanvas();
  }
  if (variant === 'busy') {
    var mask = document.createElement('div');
    mask.className = 'el-loading-mask';
    document.body.appendChild(mask);
    setTimeout(function () { mask.remove(); }, 3000);
  }
  if (variant === 'unsettled') {
    // Never settles: the page changes itself all the time.
    var ticker = document.createElement('span');
    document.querySelector('header').appendChild(ticker);
    setInterval(function () { ticker.textContent = ' · ' + Date.now(); }, 50);
  }
})();
</script></body></html>
)HTML";

}  // namespace

// Calls reset() last, so the starting accounts exist before a request can arrive.
DesignService::DesignService(const ProfileNames& names, AuthService& auth, LogLine log)
    : m_names(names),
      m_auth(auth),
      m_log(std::move(log)),
      m_sign_in_host(names.design_sign_in_host),
      m_editor_host(names.design_editor_host),
      m_inspiration_host(names.design_inspiration_host),
      m_domain(names.design_domain) {
    reset();
}

// Holds the lock from clearing to refilling, so no request sees the account table half built.
// Dropping the sessions makes cookies issued earlier unknown, and their owners are sent to sign in
// again.
void DesignService::reset() {
    std::lock_guard lock(m_mutex);
    m_accounts.clear();
    m_sessions.clear();
    m_sign_in_variant.clear();
    m_editor_variant.clear();
    // Dealers 2001 and 3001 have a design account; 2002 has none (manual sign-in).
    for (auto [dealer, username] : {std::pair<int64_t, const char*>{2001, "velmo-sh-xh-001"},
                                    std::pair<int64_t, const char*>{3001, "velmo-gz-th-001"}}) {
        // The password is drawn anew on each reset while the version goes back to 1, so
        // credentials fetched before a reset stop working and must be requested again.
        m_accounts[dealer] = DesignAccount{username, random_token(18), 1};
    }
}

// Splits the JSON routes over two routers: the product's API and the test controls. The pages are
// not registered here because they are chosen by host, in handle(). The lambdas capture this, so
// the service must outlive both routers.
void DesignService::register_routes(Router& api, Router& control) {
    api.add("POST", "/app/v1/velmo/integrations/oru/credentials",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                credentials(req, res);
            });
    control.add("POST", "/__devstack/v1/design/account",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    set_account(req, res);
                });
    control.add("POST", "/__devstack/v1/design/pages",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    set_pages(req, res);
                });
}

// Sets the default variant of the sign-in page, the editor page or both. A name that variant_of()
// does not know is stored and echoed back, but the page is then served in its plain form.
void DesignService::set_pages(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    // Both keys are checked before either is stored, so a refused request changes nothing.
    for (const char* key : {"signIn", "editor"}) {
        if (body->contains(key) && !body->at(key).is_string()) {
            send_error(res, 400, "invalid_request", "页面变体须为文本");
            return;
        }
    }
    std::lock_guard lock(m_mutex);
    // A missing key falls back to the value already set: {"signIn":"mobile"} changes the sign-in
    // side and leaves the editor variant as it was.
    m_sign_in_variant = body->value("signIn", m_sign_in_variant);
    m_editor_variant = body->value("editor", m_editor_variant);
    send_json(res, 200, {{"signIn", m_sign_in_variant}, {"editor", m_editor_variant}});
}

// Picks the variant for one request. A variant parameter in the query wins over the stored
// setting, even when it is empty, which lets one page opt out of the setting. Unknown names become
// an empty string.
std::string DesignService::variant_of(const httplib::Request& req,
                                      const std::string& page_default) {
    // One list serves both pages; a name meant for the other page matches no branch and does
    // nothing. The result is pasted unescaped into a quoted script string, so a name added here
    // must not contain quotes or backslashes.
    static const std::set<std::string> kKnown = {
        "",     "slow-submit", "leave-route", "no-form", "framed",
        "busy", "late-canvas", "unsettled",   "mobile",  "reload-on-error"};
    std::string variant;
    if (req.has_param("variant")) {
        variant = req.get_param_value("variant");
    } else {
        // page_default refers to the member itself, not to a copy, so the actual read happens on
        // the next line and needs the lock.
        std::lock_guard lock(m_mutex);
        variant = page_default;
    }
    return kKnown.contains(variant) ? variant : std::string();
}

// Creates or updates the design account of a dealer. After a reset, sending just dealerId 2001
// keeps the username velmo-sh-xh-001, draws a new random password and raises the version from 1 to
// 2. Existing sessions are left alone, so a changed password affects later sign-ins.
void DesignService::set_account(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    const auto dealer = body->find("dealerId");
    const auto username = body->find("username");
    const auto password = body->find("password");
    // The comparison with end() must come before each type check, since a missing key has no value
    // to inspect. A username may be left out but not empty, while an empty password is accepted.
    if (dealer == body->end() || !dealer->is_number_integer() ||
        (username != body->end() &&
         (!username->is_string() || username->get<std::string>().empty())) ||
        (password != body->end() && !password->is_string())) {
        send_error(res, 400, "invalid_request", "需要 dealerId，username 与 password 须为文本");
        return;
    }
    std::lock_guard lock(m_mutex);
    // try_emplace leaves an existing entry untouched and reports whether it added one; the version
    // is raised just for an account that was already there.
    auto [found, created] = m_accounts.try_emplace(dealer->get<int64_t>());
    auto& account = found->second;
    if (!created) {
        ++account.version;
    }
    if (username != body->end()) {
        // A given name replaces the old one, an existing name is kept, and a new account gets one
        // built from its number, such as velmo-dealer-2002.
        account.username = username->get<std::string>();
    } else if (account.username.empty()) {
        account.username = "velmo-dealer-" + std::to_string(dealer->get<int64_t>());
    }
    account.password = password != body->end() ? password->get<std::string>() : random_token(18);
    m_log("control: design account of dealer " + std::to_string(dealer->get<int64_t>()) +
          " set, credential version " + std::to_string(account.version));
    // The answer leaves out the password, which the credentials route hands out.
    send_json(res, 200, {{"username", account.username}, {"credentialVersion", account.version}});
}

// Gives the caller the design login of their own dealer. The dealer comes from the authenticated
// account and not from the request, so a caller cannot name another one. The checks run in order:
// identity, a readable JSON body, permission, then whether the dealer has an account.
void DesignService::credentials(const httplib::Request& req, httplib::Response& res) {
    auto caller = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&caller)) {
        send_error(res, *error);
        return;
    }
    // The body must be a JSON object, but its contents are not used. As in the other handlers,
    // returning here without an answer relies on read_json_object having written the error.
    if (!read_json_object(req, res)) {
        return;
    }
    const auto& account = std::get<Caller>(caller).account;
    const auto& user = account.user;
    // The permission test applies when the account carries a permissions array; without one, the
    // request goes on to the account lookup.
    if (user.contains("permissions") && user.at("permissions").is_array()) {
        const auto& permissions = user.at("permissions");
        if (std::find(permissions.begin(), permissions.end(), "velmo.oru.use") ==
            permissions.end()) {
            send_error(res, 403, "forbidden", "当前账号没有使用奥设计的权限");
            return;
        }
    }
    std::lock_guard lock(m_mutex);
    auto found = m_accounts.find(account.dealer_id);
    if (found == m_accounts.end()) {
        send_error(res, 404, "oru_credentials_not_configured", "当前经销商尚未开通奥设计账号");
        return;
    }
    // The password is a secret: it goes into this answer only, never into the log.
    m_log("oru credentials issued to user " + std::to_string(account.user_id) + " (dealer " +
          std::to_string(account.dealer_id) + ")");
    send_json(res, 200,
              {{"credentials",
                {{"username", found->second.username}, {"password", found->second.password}}},
               {"credentialVersion", found->second.version}});
}

// Finds the session for the request's cookie, or nothing if no cookie of that name is known. The
// session is returned as a copy, so it stays valid after the lock is released, even if reset()
// runs meanwhile.
std::optional<DesignService::Session> DesignService::session_of(const httplib::Request& req) {
    auto cookies = req.get_header_value("Cookie");
    std::string marker = std::string(kSessionCookie) + "=";
    for (size_t at = cookies.find(marker); at != std::string::npos;
         at = cookies.find(marker, at + 1)) {
        // A match counts only at the start of a cookie name. In "xoru_session=1; oru_session=abc"
        // the first hit is at index 1 after an x and is skipped; the second is at 16 after a
        // space, and its value is abc.
        if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') {
            continue;
        }
        auto value = cookies.substr(at + marker.size());
        value = value.substr(0, value.find(';'));
        std::lock_guard lock(m_mutex);
        // Sessions are keyed by the hash of the token, as sign_in() stores them, so the cookie's
        // value has to be hashed before the lookup. If it is unknown, the search goes on, because
        // a browser can send several cookies with the same name.
        auto found = m_sessions.find(sha256_hex(value));
        if (found != m_sessions.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// The path decides the layout: anything under /m/ gets the phone page. The "mobile" setting does
// not change that here; it changes where editor() sends visitors. The no-form variant comes first
// because its page has no placeholders to fill.
void DesignService::sign_in_page(const httplib::Request& req, httplib::Response& res) {
    const std::string variant = variant_of(req, m_sign_in_variant);
    if (variant == "no-form") {
        send_html(res, 200, with_state_reporter(kFormlessSignInPage));
        return;
    }
    std::string page = req.path.starts_with("/m/") ? kMobileSignInPage : kSignInPage;
    // The phone page lacks this placeholder, so a missing one is normal here. The 11 is the length
    // of __VARIANT__.
    if (const auto at = page.find("__VARIANT__"); at != std::string::npos) {
        page.replace(at, 11, variant);
    }
    // With agreement=unticked in the query the box starts empty, and velmoSubmit refuses to send
    // until it is ticked.
    auto agreed = req.get_param_value("agreement") == "unticked" ? "" : "checked";
    // Unlike the variant, these two placeholders must exist in both layouts: replace() throws when
    // find() returns npos. Each is 10 characters long.
    page.replace(page.find("__AGREED__"), 10, agreed);
    page.replace(page.find("__SUBMIT__"), 10, kSubmitScript);
    send_html(res, 200, with_state_reporter(page));
}

// Checks the posted login, opens a session and tells the page where to go next. The destination
// travels in the JSON answer rather than as a redirect, since the page's script calls this with
// fetch and then navigates by itself.
void DesignService::sign_in(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    auto username = body->value("username", std::string());
    auto password = body->value("password", std::string());
    std::string found_user;
    {
        std::lock_guard lock(m_mutex);
        // Accounts are keyed by dealer, so finding one by username takes a scan. If two dealers
        // share a username, either one's password is accepted.
        for (const auto& [dealer, account] : m_accounts) {
            if (!username.empty() && account.username == username && account.password == password) {
                found_user = username;
            }
        }
    }
    if (found_user.empty()) {
        send_error(res, 401, "invalid_credentials", "账号或密码错误");
        return;
    }
    // Only the editor page itself is a valid destination: no open redirect.
    const std::string editor = "https://" + m_editor_host + "/editor/design";
    auto requested = body->value("redirectUri", std::string());
    auto token = random_token(32);
    {
        std::lock_guard lock(m_mutex);
        // Stores the token's hash and not the token. The label is the first 8 hex digits of that
        // hash, enough for the editor page to show which session it has without showing the
        // cookie's value.
        m_sessions[sha256_hex(token)] = Session{found_user, sha256_hex(token).substr(0, 8)};
    }
    // The Domain attribute is what carries a cookie set on the sign-in host over to the editor
    // host, so both must lie under m_domain. Max-Age of 2592000 seconds is 30 days; on the server
    // a session lasts until reset().
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token +
                                     "; Domain=" + m_domain +
                                     "; Path=/; Max-Age=2592000; Secure; HttpOnly; SameSite=Lax");
    // Another destination is not refused but replaced by the editor address, so the sign-in still
    // succeeds.
    send_json(res, 200, {{"redirect", requested == editor ? requested : editor}});
}

// Serves the editor to a visitor with a known session and redirects others to sign in, with the
// editor's address as the encoded redirect_uri.
void DesignService::editor(const httplib::Request& req, httplib::Response& res) {
    auto session = session_of(req);
    const std::string variant = variant_of(req, m_editor_variant);
    if (!session) {
        auto target = "https://" + m_editor_host + "/editor/design";
        res.status = 302;
        // The "mobile" sign-in setting sends visitors to the service's phone layout, "framed" to
        // a page of the service that shows its sign-in page in a frame.
        const std::string setting = [this] {
            // Copies the setting inside a small lambda so the lock is released before the address
            // is built.
            std::lock_guard lock(m_mutex);
            return m_sign_in_variant;
        }();
        const auto* const sign_in_path = setting == "mobile"   ? "/m/login"
                                         : setting == "framed" ? "/embedded"
                                                               : "/login";
        res.set_header("Location", "https://" + m_sign_in_host + sign_in_path +
                                       "?appId=layoutai&redirect_uri=" + url_encode(target));
        // Keeps the browser from reusing this redirect once the visitor has signed in.
        res.set_header("Cache-Control", "no-store");
        return;
    }
    std::string page = kEditorPage;
    // The username can be set freely through the control route, so it is escaped. The label is
    // made of hex digits and the variant comes from the fixed list, so both go in as they are.
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"__USER__", html_escape(session->username)},
          {"__SESSION__", session->label},
          {"__VARIANT__", variant}}) {
        // Replaces each occurrence and continues after the inserted text. Searching from the same
        // position again would never end for a user named __USER__.
        for (auto at = page.find(placeholder); at != std::string::npos;
             at = page.find(placeholder, at + value.size())) {
            page.replace(at, placeholder.size(), value);
        }
    }
    send_html(res, 200, with_state_reporter(page));
}

// Routes a request by host, then by path. It returns true once the host is one of this service's,
// even for a 404, and false for other hosts, which tells the caller that nothing was written to
// the response.
bool DesignService::handle(const std::string& host, const httplib::Request& req,
                           httplib::Response& res) {
    // HEAD is treated as GET, so both receive the same status and headers.
    bool is_get = req.method == "GET" || req.method == "HEAD";
    // Answered before the page routes, for both hosts that carry the reporter script. The reported
    // state goes to the log, and 204 tells the script there is nothing to read.
    if ((host == m_sign_in_host || host == m_editor_host) && req.path == "/__state") {
        m_log("design page " + host + " " + req.get_param_value("frame") + ": " +
              req.get_param_value("state"));
        res.status = 204;
        return true;
    }
    if (host == m_sign_in_host) {
        if ((req.path == "/login" || req.path == "/login/" || req.path == "/m/login" ||
             req.path == "/m/login/") &&
            is_get) {
            sign_in_page(req, res);
        } else if (req.path == "/embedded" && is_get) {
            // The frame's address carries an empty variant parameter, which counts as present in
            // variant_of(), so the inner page stays plain whatever the stored setting is.
            std::string page = kEmbedPage;
            page.replace(page.find("__EDITOR__"), 10, m_editor_host);
            send_html(res, 200, with_state_reporter(page));
        } else if (req.path == "/api/login" && req.method == "POST") {
            sign_in(req, res);

        } else {
            send_html(res, 404, "<!doctype html><meta charset=\"utf-8\"><p>页面不存在</p>");
        }
        return true;
    }
    if (host == m_editor_host) {
        // The trailing slash in the prefix test admits /editor/design/42 but not /editor/designs.
        if ((req.path == "/editor/design" || req.path.starts_with("/editor/design/")) && is_get) {
            editor(req, res);
        } else {
            send_html(res, 404, "<!doctype html><meta charset=\"utf-8\"><p>页面不存在</p>");
        }
        return true;
    }
    // A fixed page that needs no session. It is sent without the state reporter, as /__state is
    // not answered on this host.
    if (host == m_inspiration_host) {
        if (req.path == "/dreamer/" && is_get) {
            send_html(
                res, 200,
                "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>梦享家</title>"
                "<body style=\"font-family:sans-serif;margin:48px\"><h1>梦享家 · 灵感方案生成</h1>"
                "<p>从户型与生活方式出发，快速形成空间灵感方案。</p></body></html>");
        } else {
            send_html(res, 404, "<!doctype html><meta charset=\"utf-8\"><p>页面不存在</p>");
        }
        return true;
    }
    return false;
}

}  // namespace velmo::devstack
