#include "platform/gtk/gtk_window.h"

#include <cstdio>

namespace velmo::platform::gtk {
namespace {

GdkRGBA to_rgba(const Color& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Paints the window itself in the page's colour so nothing else shows before the first paint.
void paint_background(GtkWidget* window, const std::string& label, const Color& color) {
    char css[160];
    std::snprintf(css, sizeof css, "window#velmo-%s { background-color: rgba(%d,%d,%d,%.3f); }",
                  label.c_str(), color.red, color.green, color.blue, color.alpha / 255.0);
    gtk_widget_set_name(window, ("velmo-" + label).c_str());
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// No developer tools in any build: drop "Inspect Element" should a menu ever carry it.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* item = items; item != nullptr;) {
        GList* next = item->next;
        auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(menu_item) ==
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            webkit_context_menu_remove(menu, menu_item);
        }
        item = next;
    }
    return FALSE;
}

void add_page_scripts(WebKitUserContentManager* content_manager,
                      const std::vector<PageScript>& scripts) {
    for (const auto& script : scripts) {
        std::vector<const char*> allowed;
        for (const auto& pattern : script.allowed_urls) {
            allowed.push_back(pattern.c_str());
        }
        allowed.push_back(nullptr);
        const char* const* allow_list = script.allowed_urls.empty() ? nullptr : allowed.data();
        WebKitUserScript* user_script =
            script.world.empty()
                ? webkit_user_script_new(
                      script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)
                : webkit_user_script_new_for_world(script.source.c_str(),
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   script.world.c_str(), allow_list, nullptr);
        webkit_user_content_manager_add_script(content_manager, user_script);
        webkit_user_script_unref(user_script);
    }
}

WebKitWebView* create_web_view(WebKitWebContext* context, const WindowSpec& spec, bool automation) {
    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    add_page_scripts(content_manager, spec.scripts);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content_manager,
                                              "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content_manager);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
    return view;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(WebKitWebContext* context, const WindowSpec& spec, bool automation,
                             Destroyed on_destroyed)
    : m_label(spec.label), m_on_destroyed(std::move(on_destroyed)) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.size.width, spec.size.height);
    if (spec.minimum_size) {
        GdkGeometry geometry{};
        geometry.min_width = spec.minimum_size->width;
        geometry.min_height = spec.minimum_size->height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, spec.closable ? TRUE : FALSE);
    gtk_window_set_decorated(window, spec.decorated ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_task_switcher ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(window, spec.skip_task_switcher ? TRUE : FALSE);
    if (!spec.maximizable && !spec.minimizable && !spec.decorated) {
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    }
    gtk_window_set_focus_on_map(window, spec.focused ? TRUE : FALSE);
    if (spec.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    paint_background(m_window, spec.label, spec.background);

    m_view = create_web_view(context, spec, automation);
    const GdkRGBA background = to_rgba(spec.background);
    webkit_web_view_set_background_color(m_view, &background);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

    if (spec.maximized) {
        gtk_window_maximize(window);
    }
    webkit_web_view_load_uri(m_view, spec.url.c_str());
    if (spec.visible) {
        gtk_widget_show_all(m_window);
        if (spec.focused) {
            gtk_window_present(window);
        }
    } else {
        gtk_widget_show(GTK_WIDGET(m_view));
    }
}

GtkWindowImpl::~GtkWindowImpl() {
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    window->m_window = nullptr;
    window->m_view = nullptr;
    if (window->m_on_destroyed) {
        window->m_on_destroyed(window->m_label);
    }
}

Status GtkWindowImpl::require_window() const {
    if (m_window == nullptr) {
        return Error{"the window has been closed"};
    }
    return Status::success();
}

Result<bool> GtkWindowImpl::is_maximized() const {
    if (Status alive = require_window(); !alive) {
        return Error{alive.error()};
    }
    return gtk_window_is_maximized(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> GtkWindowImpl::is_visible() const {
    if (Status alive = require_window(); !alive) {
        return Error{alive.error()};
    }
    return gtk_widget_get_visible(m_window) != FALSE;
}

Status GtkWindowImpl::center() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    GtkWindow* window = GTK_WINDOW(m_window);
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* monitor =
        gtk_widget_get_realized(m_window) != FALSE
            ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(m_window))
            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return Error{"no monitor to centre on"};
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return Status::success();
}

Status GtkWindowImpl::show() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_widget_show_all(m_window);
    return Status::success();
}

Status GtkWindowImpl::focus() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_window_present(GTK_WINDOW(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return Status::success();
}

Status GtkWindowImpl::hide() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_widget_hide(m_window);
    return Status::success();
}

Status GtkWindowImpl::close() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_window_close(GTK_WINDOW(m_window));
    return Status::success();
}

void GtkWindowImpl::deliver_event(const std::string& world, const std::string& name,
                                  const std::string& payload_json) {
    if (m_view == nullptr) {
        return;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    constexpr const char* kBody =
        "if (typeof __velmoDeliverEvent === 'function') __velmoDeliverEvent(name, payload);";
    webkit_web_view_call_async_javascript_function(m_view, kBody, -1,
                                                   g_variant_dict_end(&arguments), world.c_str(),
                                                   nullptr, nullptr, nullptr, nullptr);
}

Status GtkWindowImpl::maximize() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_window_maximize(GTK_WINDOW(m_window));
    return Status::success();
}

}  // namespace velmo::platform::gtk
