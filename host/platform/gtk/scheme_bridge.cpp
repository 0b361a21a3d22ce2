/*
 * Serves a custom URI scheme in WebKit by turning each request into a SchemeRequest, handing it to
 * the registered handler and turning the handler's SchemeResponse back into a WebKit response. The
 * request is read on arrival: method, URI, headers, body and the label of its view, with a staged
 * body swapped in if one is named and available. A PendingRequest shared by the copies of the
 * responder then keeps the WebKit request until an answer comes. That answer is passed to the main
 * thread, where finish() delivers it.
 */
#include "platform/gtk/scheme_bridge.h"

#include <libsoup/soup.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/ascii.h"
#include "core/staged_bodies.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

namespace velmo::platform::gtk {
namespace {

// One per registered scheme, owned by the web context, which frees it through the destroy function
// given at registration.
struct Registration {
    SchemeHandler handler;
    ViewLabeler label_of;
    StagedBodyTaker take_staged_body;
};

// Holds the WebKit request until it is answered, exactly once, on the main thread.
class PendingRequest {
  public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : m_request(GObjectPtr<WebKitURISchemeRequest>::take_reference(request)) {}

    void finish(SchemeResponse response) {
        // exchange() returns the earlier value, so a second answer, from whichever copy of the
        // responder, stops here.
        if (m_answered.exchange(true)) {
            return;
        }
        // Taken before the body is moved away below: a 5-byte body must be announced as 5, not as
        // the size of a moved-from string.
        const auto size = static_cast<gint64>(response.body_bytes().size());
        GBytes* bytes = response.shared_body ? lend(std::move(*response.shared_body))
                                             : take(std::move(response.body), response.wipe_body);
        const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        const GObjectPtr<WebKitURISchemeResponse> answer(
            webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                              nullptr);
        if (!response.content_type.empty()) {
            webkit_uri_scheme_response_set_content_type(answer.get(),
                                                        response.content_type.c_str());
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // Setting the headers replaces the content type set above; state it among them too.
        if (!response.content_type.empty()) {
            soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
        }
        // The response takes ownership of the headers here, so they are not freed in this method.
        webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
        webkit_uri_scheme_request_finish_with_response(m_request.get(), answer.get());
    }

  private:
    static GBytes* take(std::string body, bool wipe) {
        // A heap string keeps its characters at one address until release runs; a short string
        // stored inline would otherwise move with the object.
        auto* owned = new std::string(std::move(body));
        const GDestroyNotify release = wipe ? +[](gpointer data) {
            auto* text = static_cast<std::string*>(data);
            // Covers the capacity, not just the size, so bytes left behind the current end are
            // cleared too.
            explicit_bzero(text->data(), text->capacity());
            delete text;
        }
                                            : +[](gpointer data) {
                                                  delete static_cast<std::string*>(data);
                                              };
        return g_bytes_new_with_free_func(owned->data(), owned->size(), release, owned);
    }

    // The engine reads the lent bytes in place; the owner is released with the stream.
    static GBytes* lend(SharedBytes shared) {
        // Bytes without an owner are taken as static: nothing keeps them alive or frees them, so
        // they must outlive the engine's use of them.
        if (!shared.owner) {
            return g_bytes_new_static(shared.bytes.data(), shared.bytes.size());
        }
        auto* owner = new std::shared_ptr<const void>(std::move(shared.owner));
        return g_bytes_new_with_free_func(
            shared.bytes.data(), shared.bytes.size(),
            +[](gpointer data) { delete static_cast<std::shared_ptr<const void>*>(data); }, owner);
    }

    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::atomic<bool> m_answered{false};
};

std::string read_body(WebKitURISchemeRequest* request) {
    const GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        return {};
    }
    std::string body;
    char chunk[64 * 1024];
    std::size_t used = 0;
    for (;;) {
        const gssize read =
            g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (read <= 0) {
            break;
        }
        // Tracks the largest read, which is how much of the buffer was ever filled: reads of 65536
        // and 100 bytes give 65536, a single read of 100 gives 100.
        used = std::max(used, static_cast<std::size_t>(read));
        body.append(chunk, static_cast<std::size_t>(read));
    }
    // A call's body may carry a secret; the bridge wipes its own copy, this one goes here.
    explicit_bzero(chunk, used);
    return body;
}

std::map<std::string, std::string> read_headers(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (soup_headers == nullptr) {
        return headers;
    }
    // Names go through ascii_lowercase() for later lookups; if a name occurs twice, the last value
    // replaces the earlier one.
    soup_message_headers_foreach(
        soup_headers,
        [](const char* name, const char* value, gpointer data) {
            (*static_cast<std::map<std::string, std::string>*>(data))[ascii_lowercase(name)] =
                value;
        },
        &headers);
    return headers;
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* registration = static_cast<Registration*>(data);
    SchemeRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.uri = webkit_uri_scheme_request_get_uri(request);
    incoming.path = webkit_uri_scheme_request_get_path(request);
    incoming.headers = read_headers(request);
    incoming.body = read_body(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    incoming.window_label = registration->label_of(view);
    if (const auto staged = incoming.headers.find(kStagedBodyHeader);
        staged != incoming.headers.end()) {
        // If no staged body has arrived, the request goes on with its own body and the header
        // stays in place for the handler to see.
        if (auto body = registration->take_staged_body(view, staged->second)) {
            incoming.body = std::move(*body);
            incoming.headers.erase(staged);
        }
    }

    // Shared because std::function has to be copyable: each copy refers to the same request and
    // the same answered flag.
    auto pending = std::make_shared<PendingRequest>(request);
    SchemeResponder respond = [pending](SchemeResponse response) {
        // The lambda is mutable so that the stored answer can be moved out. When the handler
        // answers on the main thread, finish() runs before respond() returns.
        invoke_on_main([pending, answer = std::move(response)]() mutable {
            pending->finish(std::move(answer));
        });
    };
    registration->handler(std::move(incoming), std::move(respond));
}

}  // namespace

void register_scheme_handler(WebKitWebContext* context, const std::string& scheme,
                             SchemeHandler handler, ViewLabeler label_of,
                             StagedBodyTaker take_staged_body) {
    auto* registration =
        new Registration{std::move(handler), std::move(label_of), std::move(take_staged_body)};
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), handle_request, registration,
        [](gpointer data) { delete static_cast<Registration*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmo::platform::gtk
