/*
 * Serves four bridge commands that open, focus and close the two portal windows, finding each
 * window by its label. An open is decoded and checked first, then handed to the main thread, where
 * it is compared with the last sign-out and either focuses the existing window or creates one.
 * `m_scope` records the account of the 奥设计 window: it is written only after a successful creation
 * and cleared once that window is destroyed, so focusing and reopening can tell whose window is
 * there. Failures of window work come back with a prefix that names the step.
 */
#include "ai_portals/ai_portals.h"

#include <algorithm>

#include "ai_portals/engine_support.h"
#include "core/url.h"

namespace velmo::ai_portals {
namespace {

constexpr platform::LogicalSize kPortalSize{1280, 800};
constexpr platform::LogicalSize kPortalMinimumSize{1024, 640};
constexpr platform::Color kOruDesignBackground{23, 21, 18, 255};

Error prefixed(std::string_view prefix, const std::string& detail) {
    return Error{std::string(prefix) + detail};
}

bool is_oru_design(const Portal& portal) {
    return portal.label == kOruDesignLabel;
}

// The bridge's wording for an argument whose value did not decode.
Error argument_error(const bridge::CommandCall& call, std::string_view key,
                     const std::string& message) {
    return Error{"invalid args `" + std::string(key) + "` for command `" +
                 call.arguments.command() + "`: " + message};
}

// Only decodes: `portal` must be present, while the other two may be missing and then stay empty.
// Whether the combination is allowed, such as credentials without a scope, is left to
// `PortalWindows::check`.
Result<OpenRequest> decode_open_request(const bridge::CommandCall& call) {
    const CommandArguments& arguments = call.arguments;
    OpenRequest request;
    VELMO_ASSIGN_OR_RETURN(request.portal, arguments.required<std::string>("portal"));
    VELMO_ASSIGN_OR_RETURN(auto credentials, arguments.optional<nlohmann::json>("credentials"));
    VELMO_ASSIGN_OR_RETURN(auto scope, arguments.optional<nlohmann::json>("sessionScope"));
    if (credentials) {
        auto decoded = decode_credentials(*credentials);
        if (!decoded) {
            return argument_error(call, "credentials", decoded.error());
        }
        request.credentials = std::move(decoded).value();
    }
    if (scope) {
        auto decoded = decode_session_scope(*scope);
        if (!decoded) {
            return argument_error(call, "sessionScope", decoded.error());
        }
        request.scope = std::move(decoded).value();
    }
    return request;
}

}  // namespace

// The engine version is read once here, so `check` later needs nothing but members that stay
// unchanged after construction and can run away from the main thread.
PortalWindows::PortalWindows(platform::Application& app, PortalSettings settings,
                             PortalScripts scripts)
    : m_app(app),
      m_settings(std::move(settings)),
      m_scripts(std::move(scripts)),
      m_isolates_stores(engine_isolates_stores(app.framework_version())) {}

Result<Portal> PortalWindows::check(const OpenRequest& request) const {
    return check_open_request(request, m_settings.origins, m_settings.api_host, m_isolates_stores);
}

// Stops at the first step that fails and returns its prefix with the detail; steps already done
// are not undone.
Status PortalWindows::focus_window(platform::Window& window, const std::string& title) {
    const std::pair<std::string_view, std::function<Status()>> steps[] = {
        {"恢复窗口失败：", [&] { return window.unminimize(); }},
        {"显示窗口失败：", [&] { return window.show(); }},
        {"最大化窗口失败：", [&] { return window.maximize(); }},
        {"设置窗口标题失败：", [&] { return window.set_title(title); }},
        {"聚焦窗口失败：", [&] { return window.focus(); }},
    };
    for (const auto& [prefix, step] : steps) {
        if (const Status status = step(); !status) {
            return prefixed(prefix, status.error());
        }
    }
    return Status::success();
}

Status PortalWindows::open(const Portal& portal, const OpenRequest& request,
                           std::uint64_t received) {
    // Compares receipt order, not running order. After a sign-out received as 5, an open received
    // as 4 is refused even if it gets here later, while one received as 6 goes on.
    if (received < m_signed_out_at) {
        return Error{std::string(kSignedOutMessage)};
    }
    if (platform::Window* existing = m_app.find_window(portal.label)) {
        // The other portal has no recorded account, so its window is simply focused. For 奥设计 two
        // empty scopes also count as equal, while a scoped open over an unscoped window does not
        // match and replaces it.
        if (!is_oru_design(portal) || m_scope == request.scope) {
            return focus_window(*existing, portal.title);
        }
        // Store and scripts are given to a window at creation, so another scope needs a new
        // window, and the old one must give up the label first. If destroying fails, `m_scope`
        // stays, since it still describes that window.
        if (const Status destroyed = existing->destroy(); !destroyed) {
            return prefixed("重新准备奥设计窗口失败：", destroyed.error());
        }
        m_scope.reset();
    }
    return create_window(portal, request);
}

Status PortalWindows::create_window(const Portal& portal, const OpenRequest& request) {
    const auto url = parse_url(portal.start_url);
    if (!url) {
        return prefixed("网址无效：", url.error());
    }
    platform::WindowSpec spec{
        .label = portal.label,
        .title = portal.title,
        .url = url.value().href(),
        .size = kPortalSize,
        .minimum_size = kPortalMinimumSize,
        .centred = true,
        .maximized = true,
        .trust = platform::PageTrust::Outside,
        // A window without an account keeps nothing once it is gone, so a manual sign-in
        // there cannot outlive the application sign-in that opened it.
        .data_store = platform::EphemeralDataStore{},
    };
    // The script builder is called even without credentials and then gets an empty optional. Only
    // a scope replaces the ephemeral store, with an identifier derived from that scope.
    if (is_oru_design(portal)) {
        spec.background = kOruDesignBackground;
        spec.scripts = m_scripts(request.credentials);
        if (request.scope) {
            spec.data_store = platform::IdentifiedDataStore{data_store_identifier(*request.scope)};
        }
    }
    if (auto created = m_app.create_window(spec); !created) {
        return prefixed("创建窗口失败：", created.error());
    }
    // Recorded after creation, so a failed creation claims no account. An unscoped window stores
    // an empty value here, which makes a later scoped open see a difference.
    if (is_oru_design(portal)) {
        m_scope = request.scope;
    }
    return Status::success();
}

Result<bool> PortalWindows::focus_existing(const OruSessionScope& scope) {
    platform::Window* window = m_app.find_window(kOruDesignLabel);
    // The window may have gone without passing through this class, so a leftover scope is dropped
    // here.
    if (window == nullptr) {
        m_scope.reset();
        return false;
    }
    // `same_account` leaves the credential version out: a window opened with version 1 is still
    // focused for version 0 of the same user. An unscoped window fails the first test and is
    // destroyed below.
    if (m_scope && same_account(*m_scope, scope)) {
        VELMO_RETURN_IF_ERROR(focus_window(*window, std::string(kOruDesignTitle)));
        return true;
    }
    if (const Status destroyed = window->destroy(); !destroyed) {
        return prefixed("关闭其他账号的奥设计窗口失败：", destroyed.error());
    }
    m_scope.reset();
    return false;
}

// Succeeds when no window is open, and clears the scope then too.
Status PortalWindows::close_oru_design() {
    if (platform::Window* window = m_app.find_window(kOruDesignLabel)) {
        if (const Status destroyed = window->destroy(); !destroyed) {
            return prefixed("关闭奥设计窗口失败：", destroyed.error());
        }
    }
    m_scope.reset();
    return Status::success();
}

Status PortalWindows::close_authenticated(std::uint64_t received) {
    // Raised before any window is touched, so earlier opens are refused even if destroying fails
    // below. `max` keeps the mark from moving back: 9 followed by 7 stays 9.
    m_signed_out_at = std::max(m_signed_out_at, received);
    const Status oru_design = close_oru_design();
    if (platform::Window* dreamer = m_app.find_window(kDreamerLabel)) {
        // The 奥设计 result is held back until this window has been tried as well; when both fail,
        // the 奥设计 error is the one returned.
        if (const Status destroyed = dreamer->destroy(); !destroyed && oru_design) {
            return prefixed("关闭设计窗口失败：", destroyed.error());
        }
    }
    return oru_design;
}

void register_commands(bridge::CommandRegistry& registry, platform::Application& app,
                       PortalWindows& windows) {
    const auto null_or_error = [](const Status& status) -> bridge::CommandResult {
        if (!status) {
            return Error{status.error()};
        }
        return nlohmann::json(nullptr);
    };
    registry.add_asynchronous(
        "open_ai_portal",
        [&app, &windows, null_or_error](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(const OpenRequest request, decode_open_request(call));
            VELMO_ASSIGN_OR_RETURN(const Portal portal, windows.check(request));
            Status opened = Status::success();
            // The task captures locals by reference and `opened` is read right afterwards, so this
            // relies on `run_on_main_thread` returning only once the task has run.
            app.run_on_main_thread([&] { opened = windows.open(portal, request, call.received); });
            return null_or_error(opened);
        });
    registry.add_synchronous(
        "focus_existing_oru_portal",
        [&windows](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(const auto value,
                                   call.arguments.required<nlohmann::json>("sessionScope"));
            auto scope = decode_session_scope(value);
            if (!scope) {
                return argument_error(call, "sessionScope", scope.error());
            }
            // Same rules as for an open without credentials, applied before any window is looked
            // up, so a refused scope cannot cause the current window to be destroyed.
            VELMO_RETURN_IF_ERROR(windows.check(OpenRequest{"oru-design", {}, scope.value()}));
            VELMO_ASSIGN_OR_RETURN(const bool focused, windows.focus_existing(scope.value()));
            return nlohmann::json(focused);
        });
    registry.add_synchronous("close_oru_portal",
                             [&windows, null_or_error](const bridge::CommandCall&) {
                                 return null_or_error(windows.close_oru_design());
                             });
    registry.add_synchronous("close_authenticated_ai_portals",
                             [&windows, null_or_error](const bridge::CommandCall& call) {
                                 return null_or_error(windows.close_authenticated(call.received));
                             });
}

}  // namespace velmo::ai_portals
