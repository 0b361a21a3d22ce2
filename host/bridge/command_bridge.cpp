/*
 * Turns a request from the page into a command call and its result into a response. The path gives
 * the command name; the caller and its permissions are checked next, and only then are the
 * arguments parsed and the call dispatched. The result decides the shape of the answer: JSON, raw
 * bytes, or a short note naming bytes sent by the bulk route. Failures at each stage become plain
 * text with their own status, and every response carries the same cross-origin headers.
 */
#include "bridge/command_bridge.h"

#include "bridge/bridge_key.h"
#include "bridge/refusals.h"
#include "bridge/secret_wipe.h"
#include "config/windows.h"
#include "core/percent_decode.h"
#include "core/staged_bodies.h"
#include "system/entropy.h"

namespace velmo::bridge {
namespace {

// A missing header and an empty one look the same to callers; where presence itself matters,
// handle() asks the header map instead.
std::string header(const platform::SchemeRequest& request, std::string_view name) {
    const auto it = request.headers.find(std::string(name));
    return it == request.headers.end() ? std::string() : it->second;
}

// The JSON arguments of a call: the body, or for a binary call the "args" query parameter.
std::string arguments_text(const platform::SchemeRequest& request, bool binary) {
    if (!binary) {
        return request.body;
    }
    const auto query = request.uri.find('?');
    if (query == std::string::npos) {
        return {};
    }
    std::string_view parameters = std::string_view(request.uri).substr(query + 1);
    constexpr std::string_view kArgs = "args=";
    // Takes one pair per round and stops at the first "args=". For "x=1&args=%7B%7D" the first
    // round skips "x=1" and the second returns "{}".
    while (!parameters.empty()) {
        const auto end = parameters.find('&');
        const std::string_view pair = parameters.substr(0, end);
        if (pair.starts_with(kArgs)) {
            // Text that cannot be percent-decoded counts as empty arguments.
            return percent_decode(pair.substr(kArgs.size())).value_or(std::string());
        }
        parameters =
            end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    }
    return {};
}

// "plugin:store|get" gives "store"; without a bar the whole rest is the service. A command without
// the prefix belongs to no service and gives an empty view.
std::string_view service_of(std::string_view command) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!command.starts_with(kPrefix)) {
        return {};
    }
    const std::string_view rest = command.substr(kPrefix.size());
    return rest.substr(0, rest.find('|'));
}

}  // namespace

std::optional<std::string> command_from_path(std::string_view path) {
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    auto name = percent_decode(path);
    // Tested after decoding, so an encoded slash is caught too: "/a%2Fb" becomes "a/b" and is
    // rejected.
    if (!name || name->empty() || name->find('/') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

CommandBridge::CommandBridge(std::string key, std::string page_origin,
                             const CommandRegistry& registry, ServicePermissions permissions,
                             BulkSender send_bulk)
    : m_key(std::move(key)),
      m_page_origin(std::move(page_origin)),
      m_registry(registry),
      m_permissions(std::move(permissions)),
      m_send_bulk(std::move(send_bulk)) {}

// Returns the text of the refusal, or nullopt when the call may go on. The caller is judged before
// the command, so the service messages are reached only with the right window, method, origin and
// key.
std::optional<std::string> CommandBridge::refusal(const platform::SchemeRequest& request,
                                                  std::string_view command) const {
    // All four conditions must hold. A failure gives the same message as a denied operation, so
    // the answer does not tell which condition failed.
    const bool trusted_caller = request.window_label == config::kMainWindowLabel &&
                                request.method == "POST" &&
                                header(request, "origin") == m_page_origin &&
                                bridge_key_matches(m_key, header(request, kBridgeKeyHeader));
    if (!trusted_caller) {
        return command_not_allowed_message(command);
    }
    const std::string_view service = service_of(command);
    // Commands outside a service need no entry in the permissions.
    if (service.empty()) {
        return std::nullopt;
    }
    if (!m_permissions.services.contains(service)) {
        return plugin_not_found_message(service);
    }
    if (m_permissions.denied_operations.contains(command)) {
        return command_not_allowed_message(command);
    }
    return std::nullopt;
}

void CommandBridge::handle(platform::SchemeRequest request,
                           const platform::SchemeResponder& respond) const {
    // Sent with errors as well, since a script on another origin can read a response, its error
    // text included, only when these headers allow it.
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", m_page_origin},
        {"Vary", "Origin"},
    };
    // Captures by reference, so it may be used only while handle() runs; the dispatch callback
    // below takes copies of `respond` and `cors` instead.
    const auto fail = [&](int status, std::string message) {
        respond({.status = status,
                 .content_type = "text/plain; charset=utf-8",
                 .headers = cors,
                 .body = std::move(message)});
    };
    const auto command = command_from_path(request.path);
    if (!command) {
        // No usable name could be read from the path, hence the gap in the message.
        fail(404, "Command  not found");
        return;
    }
    if (auto refused = refusal(request, *command)) {
        fail(403, std::move(*refused));
        return;
    }
    // The header's presence alone ends the call, whatever its value. This must come before
    // parsing, which would otherwise work on a body that is not the one sent.
    if (request.headers.contains(kStagedBodyHeader)) {
        fail(400, "The body of " + *command + " did not arrive");
        return;
    }
    // A prefix test, so parameters after the media type do no harm. In a binary call the body is
    // payload and the arguments come from the query.
    const bool binary = header(request, "content-type").starts_with("application/octet-stream");
    const bool secret = m_registry.holds_secret(*command);
    std::string text = arguments_text(request, binary);
    auto arguments = CommandArguments::from_body(*command, text);
    // Runs before the error check below, so arguments that fail to parse are wiped too. For a JSON
    // call `text` is a copy of the body, so both are cleared; a binary body is still needed as the
    // call's payload.
    if (secret) {
        wipe(text);
        if (!binary) {
            wipe(request.body);
        }
    }
    if (!arguments) {
        fail(400, arguments.error());
        return;
    }
    CommandCall call{.window_label = request.window_label,
                     .arguments = std::move(arguments).value(),
                     .body = binary ? std::move(request.body) : std::string()};
    // The callback holds a reference to the member, so this bridge must still exist when a command
    // answers. The label is copied because `request` ends with this function.
    const auto& send_bulk = m_send_bulk;
    const std::string label = request.window_label;
    const bool known = m_registry.dispatch(
        std::move(call), [respond, cors, &send_bulk, label, secret](CommandResult result) {
            // Comes first so that a successful secret result never reaches the bulk route or the
            // unflagged responses below. The JSON value is wiped only after dump() has made the
            // response text, which `wipe_body` marks for wiping in turn.
            if (secret && result) {
                respond({.status = 200,
                         .content_type = "application/json",
                         .headers = cors,
                         .body = result.value().dump(),
                         .wipe_body = true});
                wipe_strings(result.value());
                return;
            }
            if (!result) {
                respond({.status = 500,
                         .content_type = "text/plain; charset=utf-8",
                         .headers = cors,
                         .body = result.error()});
                return;
            }
            nlohmann::json& value = result.value();
            if (value.is_binary()) {
                const auto& bytes = value.get_binary();
                if (send_bulk && bytes.size() >= kBulkThreshold) {
                    const auto id = random_nonce();
                    // The note goes out only once the bytes were accepted. If there is no id or
                    // the sender declines, control falls through and the same bytes travel in the
                    // response body.
                    if (id && send_bulk(label, *id, bytes)) {
                        respond({.status = 200,
                                 .content_type = std::string(kBulkContentType),
                                 .headers = cors,
                                 .body = nlohmann::json{{"bulk", *id}}.dump()});
                        return;
                    }
                }
                respond({.status = 200,
                         .content_type = "application/octet-stream",
                         .headers = cors,
                         .body = std::string(bytes.begin(), bytes.end())});
                return;
            }
            // The replace handler turns invalid UTF-8 into U+FFFD; with the default one dump()
            // would throw and the page would get no answer.
            respond({.status = 200,
                     .content_type = "application/json",
                     .headers = cors,
                     .body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        });
    // Relies on dispatch not calling the callback when it returns false; otherwise the request
    // would be answered twice.
    if (!known) {
        fail(404, command_not_found_message(*command));
    }
}

}  // namespace velmo::bridge
