// Runs inside every web process of the host. It receives large binary answers of the command
// bridge as shared memory (a sealed memfd sent along with a user message) and copies them in one
// step into an ArrayBuffer for the main window's page marker (__velmoBulkArrived), without the
// per-8-KiB messages of a custom-scheme response.
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kBulkMessage = "velmo-bulk";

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
        size == 0 ? nullptr : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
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
    // a buffer it allocates; the mapping goes right after.
    JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
    JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                  static_cast<double>(size), G_TYPE_NONE);
    g_clear_object(&constructor);
    gsize capacity = 0;
    void* target = buffer != nullptr ? jsc_value_array_buffer_get_data(buffer, &capacity) : nullptr;
    if (size != 0) {
        if (target != nullptr && capacity == size) {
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
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
