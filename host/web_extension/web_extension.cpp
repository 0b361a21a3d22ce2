// Runs inside every web process of the host. Large binary bodies of the command bridge travel
// as shared memory (a sealed memfd sent along with a WebKit user message) in both directions,
// without the per-8-KiB messages of a custom-scheme response and without cloning the bytes from
// the page's script world into the bridge's:
// - answers: copied in one step into an ArrayBuffer for the page marker (__velmoBulkArrived);
// - call bodies: the page marker hands them to __velmoStageBody, which sends them to the host
//   ahead of the call and answers the id the call then names.
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/hex.h"
#include "platform/linux/huge_pages.h"
#include "platform/linux/sealed_memory.h"

namespace {

constexpr const char* kBulkMessage = "velmo-bulk";
constexpr const char* kBodyMessage = "velmo-body";

WebKitWebExtension* g_extension = nullptr;

// Maps the message's memfd and calls the bridge world's __velmoBulkArrived(id, buffer).
void deliver(WebKitWebPage* page, WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (parameters == nullptr || fds == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)"))) {
        return;
    }
    const char* id = nullptr;
    guint64 size = 0;
    g_variant_get(parameters, "(&st)", &id, &size);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) {
        return;
    }
    void* data =
        size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (size != 0 && data == MAP_FAILED) {
        return;
    }
    // The page's own world: the host's page marker script receives the buffer there. The main-frame
    // getter is deprecated since 2.48 (frames move towards site isolation) but has no replacement
    // in this API generation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    WebKitFrame* main_frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
    JSCContext* context =
        webkit_frame_get_js_context_for_script_world(main_frame, webkit_script_world_get_default());
    // JavaScriptCore keeps array buffer memory in its own cage, so the bytes are copied once into
    // a buffer it allocates (a large one comes unwritten, so huge pages can still back it); the
    // mapping goes right after.
    JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
    JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                  static_cast<double>(size), G_TYPE_NONE);
    g_clear_object(&constructor);
    gsize capacity = 0;
    void* target = buffer != nullptr ? jsc_value_array_buffer_get_data(buffer, &capacity) : nullptr;
    if (size != 0) {
        if (target != nullptr && capacity == size) {
            velmo::platform::prefer_huge_pages(target, size);
            std::memcpy(target, data, size);
        } else {
            g_clear_object(&buffer);
        }
        munmap(data, size);
    }
    JSCValue* arrived = jsc_context_get_value(context, "__velmoBulkArrived");
    if (buffer != nullptr && jsc_value_is_function(arrived)) {
        JSCValue* result = jsc_value_function_call(arrived, G_TYPE_STRING, id, JSC_TYPE_VALUE,
                                                   buffer, G_TYPE_NONE);
        g_clear_object(&result);
    }
    g_clear_object(&arrived);
    g_clear_object(&buffer);
    g_object_unref(context);
}

// 128 random bits as hexadecimal digits; empty when the system has no randomness to give.
std::string random_id() {
    std::array<std::uint8_t, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return {};
    }
    return velmo::lowercase_hex(bytes);
}

// __velmoStageBody(buffer): sends the ArrayBuffer's bytes to the host as shared memory and
// answers the id they are held under, or null. The message and the call that follows share
// the web process's one connection to the host, so the body arrives first.
JSCValue* stage_body(JSCValue* buffer, gpointer page_id) {
    JSCContext* context = jsc_context_get_current();
    WebKitWebPage* page =
        webkit_web_extension_get_page(g_extension, *static_cast<guint64*>(page_id));
    gsize size = 0;
    void* data = page != nullptr && jsc_value_is_array_buffer(buffer)
                     ? jsc_value_array_buffer_get_data(buffer, &size)
                     : nullptr;
    const std::string id = random_id();
    const int fd = data != nullptr && !id.empty()
                       ? velmo::platform::sealed_memory_copy(kBodyMessage, data, size)
                       : -1;
    if (fd < 0) {
        return jsc_value_new_null(context);
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kBodyMessage, g_variant_new("(s)", id.c_str()), fds);
    g_object_unref(fds);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return jsc_value_new_string(context, id.c_str());
}

// Offers __velmoStageBody to the page's own world of each main frame.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (webkit_frame_is_main_frame(frame) == FALSE) {
        return;
    }
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, "__velmoStageBody", G_CALLBACK(stage_body),
        new guint64(webkit_web_page_get_id(page)),
        [](gpointer data) { delete static_cast<guint64*>(data); }, JSC_TYPE_VALUE, 1,
        JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "__velmoStageBody", JSCValuePropertyFlags{},
                                          function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kBulkMessage) != 0) {
        return FALSE;
    }
    deliver(page, message);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
