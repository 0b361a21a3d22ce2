/*
 * Lets a page open a further web view window on an https address. The call's arguments become a
 * window specification, the main thread creates the window, and the outcome goes back twice: as
 * the command's answer and as an event to the calling window. Bad arguments take the same path as
 * a failed creation, so the page gets the error event for them too.
 */
#include "host_services/webview_service.h"

#include "config/windows.h"
#include "core/url.h"

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;
using nlohmann::json;

// Window labels: letters, digits, '-', '/', ':' and '_', as the interface's labels are formed.
bool valid_label(const std::string& label) {
    // The limit counts bytes, and 128 itself is still allowed.
    if (label.empty() || label.size() > 128) {
        return false;
    }
    for (const char c : label) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// Falls back for a size that is missing, zero or above 16384, without an error. With a fallback of
// 1280, 0 and 20000 both give 1280, while 16384 is kept. The limit also keeps the cast to int in
// range.
int size_or(const std::optional<std::uint32_t>& value, int fallback) {
    if (!value || *value == 0 || *value > 16384) {
        return fallback;
    }
    return static_cast<int>(*value);
}

// The host's own windows: a page may not take their labels even while they are closed.
bool reserved_label(const std::string& label) {
    return label == config::kMainWindowLabel || label == config::kSplashWindowLabel;
}

// Turns the call's arguments into a window specification. All arguments are read before any is
// judged, so a wrongly typed one is reported ahead of a bad label or URL.
Result<platform::WindowSpec> window_spec(const CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto label, call.arguments.required<std::string>("label"));
    VELMO_ASSIGN_OR_RETURN(auto url, call.arguments.required<std::string>("url"));
    VELMO_ASSIGN_OR_RETURN(auto title, call.arguments.optional<std::string>("title"));
    VELMO_ASSIGN_OR_RETURN(auto width, call.arguments.optional<std::uint32_t>("width"));
    VELMO_ASSIGN_OR_RETURN(auto height, call.arguments.optional<std::uint32_t>("height"));
    VELMO_ASSIGN_OR_RETURN(auto center, call.arguments.optional<bool>("center"));
    VELMO_ASSIGN_OR_RETURN(auto maximized, call.arguments.optional<bool>("maximized"));
    VELMO_ASSIGN_OR_RETURN(auto resizable, call.arguments.optional<bool>("resizable"));
    VELMO_ASSIGN_OR_RETURN(auto decorations, call.arguments.optional<bool>("decorations"));
    VELMO_ASSIGN_OR_RETURN(auto focus, call.arguments.optional<bool>("focus"));
    if (!valid_label(label) || reserved_label(label)) {
        return Error{"invalid window label: " + label};
    }
    // The checks work on the parsed URL, and its canonical form is what the window loads, so the
    // address checked and the address shown are the same.
    const auto parsed = parse_url(url);
    if (!parsed || parsed.value().scheme != "https" || parsed.value().has_credentials()) {
        return Error{"a web view window shows an https page"};
    }
    return platform::WindowSpec{
        .label = label,
        .title = title.value_or(parsed.value().hostname()),
        .url = parsed.value().href(),
        .size = {size_or(width, 1280), size_or(height, 800)},
        .minimum_size = std::nullopt,
        .centred = center.value_or(true),
        .maximized = maximized.value_or(false),
        .focused = focus.value_or(true),
        .resizable = resizable.value_or(true),
        .decorated = decorations.value_or(true),
        .background = {0xEC, 0xE9, 0xE3, 0xFF},
        .trust = platform::PageTrust::Outside,
    };
}

CommandResult create_webview_window(platform::Application& app, const std::string& world,
                                    const CommandCall& call) {
    // Read apart from window_spec because the events have to carry a label even when the
    // specification fails. A missing or wrongly typed label becomes an empty string.
    const auto label = call.arguments.optional<std::string>("label");
    const std::string named = label && label.value() ? *label.value() : std::string();
    // Set on both branches of the task. The captures by reference and the final dereference need
    // run_on_main_thread to wait until the task is done.
    std::optional<CommandResult> result;
    app.run_on_main_thread([&] {
        auto spec = window_spec(call);
        if (spec) {
            auto created = app.create_window(spec.value());
            result = created ? CommandResult(json(named)) : CommandResult(Error{created.error()});
        } else {
            result = CommandResult(Error{spec.error()});
        }
        // The calling page learns the outcome as an event too, as it awaits it.
        const json payload =
            *result ? json{{"label", named}} : json{{"label", named}, {"error", result->error()}};
        // The event goes to the window that made the call, not to the new one. The replace handler
        // matters because the label and the error may hold a page's own text: by default dump
        // throws on invalid UTF-8, here such bytes are replaced.
        app.emit_event_to(call.window_label, world,
                          std::string(*result ? kWebviewCreatedEvent : kWebviewErrorEvent),
                          payload.dump(-1, ' ', false, json::error_handler_t::replace));
    });
    return std::move(*result);
}

}  // namespace

void register_webview_service(bridge::CommandRegistry& registry, platform::Application& app,
                              std::string world) {
    // `app` is held by reference and must outlive the command, while `world` is moved into the
    // closure.
    registry.add_synchronous("plugin:webview|create_webview_window",
                             [&app, world = std::move(world)](const CommandCall& call) {
                                 return create_webview_window(app, world, call);
                             });
}

}  // namespace velmo::host_services
