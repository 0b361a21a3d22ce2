#include "host_services/webview_service.h"

#include "core/url.h"

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;

// Window labels: letters, digits, '-', '/', ':' and '_', as the interface's labels are formed.
bool valid_label(const std::string& label) {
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

int size_or(const std::optional<std::uint32_t>& value, int fallback) {
    if (!value || *value == 0 || *value > 16384) {
        return fallback;
    }
    return static_cast<int>(*value);
}

CommandResult create_webview_window(platform::Application& app, const CommandCall& call) {
    auto label = call.arguments.required<std::string>("label");
    auto url = call.arguments.required<std::string>("url");
    auto title = call.arguments.optional<std::string>("title");
    auto width = call.arguments.optional<std::uint32_t>("width");
    auto height = call.arguments.optional<std::uint32_t>("height");
    for (const std::string* error :
         {label ? nullptr : &label.error(), url ? nullptr : &url.error(),
          title ? nullptr : &title.error(), width ? nullptr : &width.error(),
          height ? nullptr : &height.error()}) {
        if (error != nullptr) {
            return Error{*error};
        }
    }
    if (!valid_label(label.value())) {
        return Error{"invalid window label: " + label.value()};
    }
    const auto parsed = parse_url(url.value());
    if (!parsed || parsed.value().scheme != "https" || parsed.value().has_credentials()) {
        return Error{"a web view window shows an https page"};
    }
    platform::WindowSpec spec{
        .label = label.value(),
        .title = title.value().value_or(parsed.value().hostname()),
        .url = parsed.value().href(),
        .size = {size_or(width.value(), 1280), size_or(height.value(), 800)},
        .minimum_size = std::nullopt,
        .centred = true,
        .background = {0xEC, 0xE9, 0xE3, 0xFF},
        .trust = platform::PageTrust::Outside,
    };
    std::optional<CommandResult> result;
    app.run_on_main_thread([&] {
        auto created = app.create_window(spec);
        result = created ? CommandResult(nlohmann::json(spec.label))
                         : CommandResult(Error{created.error()});
    });
    return std::move(*result);
}

}  // namespace

void register_webview_service(bridge::CommandRegistry& registry, platform::Application& app) {
    registry.add_synchronous(
        "plugin:webview|create_webview_window",
        [&app](const CommandCall& call) { return create_webview_window(app, call); });
}

}  // namespace velmo::host_services
