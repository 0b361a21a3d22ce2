/*
 * Builds a GTK 3 top-level window around one WebKit web view and carries out the host's window
 * operations on it. The constructor sets up the window, connects the signal handlers and starts
 * the page load; after that, public methods act on m_window and the static handlers turn GTK and
 * WebKit signals into state or callbacks. m_window doubles as the "still open" flag: the destroy
 * handler clears it, and require_window() makes operations return an error from then on. GTK works
 * in logical units here, so sizes and positions handed back as physical are multiplied by the
 * integer scale factor.
 */
#include "platform/gtk/gtk_window.h"

#include <cstdio>
#include <string_view>

#include "core/ascii.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/rendering_policy.h"

namespace velmo::platform::gtk {
namespace {

// GDK wants channels from 0 to 1 while Color counts to 255, so an alpha of 128 becomes about
// 0.502.
GdkRGBA to_rgba(const Color& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Paints the window itself in the page's colour so nothing else shows before the first paint.
void paint_background(GtkWidget* window, const std::string& label, const Color& color) {
    char css[160];
    std::snprintf(css, sizeof css, "window#velmo-%s { background-color: rgba(%d,%d,%d,%.3f); }",
                  label.c_str(), color.red, color.green, color.blue, color.alpha / 255.0);
    // The widget name is what the #velmo-... selector in the CSS above matches, so the two
    // prefixes have to stay identical. Including the label keeps the rule specific to this window.
    gtk_widget_set_name(window, ("velmo-" + label).c_str());
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    // The style context takes its own reference to the provider, so the local pointer may drop its
    // one when the function returns.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// No developer tools in any build: drop "Inspect Element" should a menu ever carry it.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* item = items; item != nullptr;) {
        // Removing an item frees its list node, so the successor has to be read before the
        // removal.
        GList* next = item->next;
        auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(menu_item) ==
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            webkit_context_menu_remove(menu, menu_item);
        }
        item = next;
    }
    // FALSE lets WebKit go on and show the menu with the items that remain; TRUE would suppress
    // the menu altogether.
    return FALSE;
}

// Registers each script for the top frame at document start, which means it runs before the page's
// own scripts. Scripts with a world name run isolated from the page's globals, while those with an
// empty name share the page's default world.
void add_page_scripts(WebKitUserContentManager* content_manager,
                      const std::vector<PageScript>& scripts) {
    for (const auto& script : scripts) {
        // Holds borrowed pointers into script.allowed_urls, so it is only valid while that
        // script's strings stay unchanged, which covers the call that creates the user script.
        std::vector<const char*> allowed;
        for (const auto& pattern : script.allowed_urls) {
            allowed.push_back(pattern.c_str());
        }
        // WebKit reads the list up to a null pointer, so the terminator must be the last entry.
        allowed.push_back(nullptr);
        // A null list means "inject on every address". An empty allowed_urls is therefore passed
        // as null and not as a list holding just the terminator.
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
        // The content manager keeps its own reference, so the one obtained at creation is released
        // here.
        webkit_user_script_unref(user_script);
    }
}

// The interface shows how much the web view stores (navigator.storage.estimate); the engine
// ships these features switched off.
void enable_storage_estimates(WebKitSettings* settings) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        // The feature and its identifier belong to the list, so neither may be used after the list
        // is released below the loop.
        const std::string_view identifier = webkit_feature_get_identifier(feature);
        if (identifier == "StorageAPI" || identifier == "StorageAPIEstimate") {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
    }
    webkit_feature_list_unref(features);
#else
    (void)settings;
#endif
}

// Creates the view with its scripts already registered, so they are in place for the first page it
// loads. The returned view carries a floating reference, which the caller settles by adding it to
// a container.
WebKitWebView* create_web_view(WebKitWebContext* context, const WindowSpec& spec, bool automation) {
    const GObjectPtr<WebKitUserContentManager> content_manager(webkit_user_content_manager_new());
    add_page_scripts(content_manager.get(), spec.scripts);
    // The context, the content manager and the automation flag can only be given at construction,
    // hence g_object_new with properties and no later setters.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content_manager.get(),
                                              "is-controlled-by-automation", automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    apply_rendering_policy(settings);
    // These two settings are written after the rendering policy, so they hold whatever that call
    // has set.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Storage estimates are switched on for interface pages alone; a view with any other trust
    // keeps the engine's default.
    if (spec.trust == PageTrust::Interface) {
        enable_storage_estimates(settings);
    }
    g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
    return view;
}

}  // namespace

// The order matters in several places: the window exists before the view that goes into it, and
// the signal handlers are connected before the load starts, so that even the first navigation
// passes through them.
GtkWindowImpl::GtkWindowImpl(WebKitWebContext* context, const WindowSpec& spec, bool automation,
                             Destroyed on_destroyed)
    : m_label(spec.label),
      m_maximizable(spec.maximizable),
      m_minimizable(spec.minimizable),
      m_on_destroyed(std::move(on_destroyed)) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.size.width, spec.size.height);
    if (spec.minimum_size) {
        // Only the minimum fields are filled in, and GDK_HINT_MIN_SIZE tells GDK to read just
        // those; the zeroed remainder is ignored.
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
    // The splash-screen hint is given only when the window has no decorations and can be neither
    // maximized nor minimized; any one of the three keeps the normal window type.
    if (!spec.maximizable && !spec.minimizable && !spec.decorated) {
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    }
    gtk_window_set_focus_on_map(window, spec.focused ? TRUE : FALSE);
    if (spec.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    paint_background(m_window, spec.label, spec.background);

    m_view = create_web_view(context, spec, automation);
    // The view gets the same colour as the window behind it, so an area the page has not painted
    // yet looks no different from the window.
    const GdkRGBA background = to_rgba(spec.background);
    webkit_web_view_set_background_color(m_view, &background);
    // Adding the view to the window sinks its floating reference. From here the container owns it,
    // and destroying the window destroys the view too.
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    // The press and release handlers feed m_press, which start_dragging() depends on. They are
    // attached to the view because it fills the window and receives the clicks.
    gtk_widget_add_events(GTK_WIDGET(m_view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), this);

    // The origin handlers are connected only when there is a callback to report to, which is why
    // they can call m_navigation_refused without testing it.
    if (spec.navigation_refused) {
        keep_on_page_origin(spec);
    }

    // Maximizing before the window is shown makes GTK apply the state when it appears, so it does
    // not first show at its default size.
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
        // A hidden window still gets a view that is marked visible. gtk_window_present(), as used
        // in focus(), shows only the window itself, so without this the window could appear with
        // no page in it.
        gtk_widget_show(GTK_WIDGET(m_view));
    }
}

// The handlers are disconnected before the widget is destroyed, because on_destroy would otherwise
// run on an object that is being torn down. As a result the on-destroyed callback is not called
// when the owner deletes this object; it is called only when the window goes first.
GtkWindowImpl::~GtkWindowImpl() {
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(m_window);
    }
}

// Both pointers are cleared before the callback runs, so the callback already sees destroyed() as
// true and a later destructor leaves GTK alone. m_view has to go together with m_window because
// the view dies with its container.
void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    window->m_window = nullptr;
    window->m_view = nullptr;
    if (window->m_on_destroyed) {
        window->m_on_destroyed(window->m_label);
    }
}

// The guard that the public operations run first. GTK can destroy the window while this object
// lives on, and a call after that has to end in an error and not in the use of a null widget.
Status GtkWindowImpl::require_window() const {
    if (m_window == nullptr) {
        return Error{"the window has been closed"};
    }
    return Status::success();
}

Result<bool> GtkWindowImpl::is_maximized() const {
    VELMO_RETURN_IF_ERROR(require_window());
    return gtk_window_is_maximized(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> GtkWindowImpl::is_visible() const {
    VELMO_RETURN_IF_ERROR(require_window());
    return gtk_widget_get_visible(m_window) != FALSE;
}

// Places the window in the middle of a monitor's work area, the part not taken by panels. With an
// area at (0, 27) of 1920x1053 and a window of 800x600, it moves to x = 0 + 1120 / 2 = 560 and y =
// 27 + 453 / 2 = 253. All values are logical units, so no scaling is applied.
Status GtkWindowImpl::center() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    GtkWindow* window = GTK_WINDOW(m_window);
    GdkDisplay* display = gtk_widget_get_display(m_window);
    // An unrealized window has no GdkWindow to locate, so the primary monitor stands in for it.
    // The user may have configured no primary monitor, in which case the first one is tried next.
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
    // Presenting raises the window, but keyboard input goes to whichever widget inside has the
    // focus, so the view is given it explicitly.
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

// Asks for closing in the way the title bar's close button does. Success means that the request
// was made: the window may still exist on return, and a delete-event handler can keep it open.
// destroy() is the unconditional variant.
Status GtkWindowImpl::close() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_window_close(GTK_WINDOW(m_window));
    return Status::success();
}

// Calls the page's delivery function in the given script world. Nothing is reported back: events
// for a closed window are dropped, and the script's result is ignored because no completion
// callback is passed.
void GtkWindowImpl::deliver_event(const std::string& world, const std::string& name,
                                  const std::string& payload_json) {
    if (m_view == nullptr) {
        return;
    }
    GVariantDict arguments;
    // Name and payload travel as named arguments and are not pasted into the script text, so
    // quotes or line breaks in them need no escaping. Both arrive as strings, which leaves parsing
    // the payload's JSON to the page's function.
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    // The typeof test makes an event a no-op in a world that has not defined the function, where a
    // plain call would throw.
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

namespace velmo::platform::gtk {
namespace {

// Turns a logical length into device pixels; GTK 3 scale factors are whole numbers, so there is no
// rounding.
int scaled(int logical, int scale) {
    return logical * scale;
}

// Converts one GDK monitor using that monitor's own scale factor: a geometry of 1280x720 at scale
// 2 is described as 2560x1440. The name keeps its default when GDK knows no model.
Monitor describe_monitor(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    Monitor described;
    if (const char* model = gdk_monitor_get_model(monitor); model != nullptr) {
        described.name = model;
    }
    described.position = {scaled(geometry.x, scale), scaled(geometry.y, scale)};
    described.size = {scaled(geometry.width, scale), scaled(geometry.height, scale)};
    described.work_area_position = {scaled(work_area.x, scale), scaled(work_area.y, scale)};
    described.work_area_size = {scaled(work_area.width, scale), scaled(work_area.height, scale)};
    described.scale_factor = scale;
    return described;
}

// Recognizes dark themes by the end of their name, ignoring case: "Adwaita-dark" and
// "Adwaita:dark" match, while "Darkness" does not.
bool ends_with_dark(std::string_view name) {
    const std::string lower = ascii_lowercase(name);
    return lower.ends_with("-dark") || lower.ends_with(":dark");
}

}  // namespace

// Records the primary-button press that a later start_dragging() hands to the window system.
// Presses of other buttons leave the record as it is, so a right click during a held left press
// does not lose it.
gboolean GtkWindowImpl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    if (event->button == GDK_BUTTON_PRIMARY) {
        window->m_press = {.button = event->button,
                           .root_x = static_cast<int>(event->x_root),
                           .root_y = static_cast<int>(event->y_root),
                           .time = event->time,
                           .held = true};
    }
    return FALSE;  // the page still receives the press
}

gboolean GtkWindowImpl::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    // Only the release of the recorded button ends the hold; letting go of another button changes
    // nothing.
    if (event->button == window->m_press.button) {
        window->m_press.held = false;
    }
    return FALSE;
}

// GTK offers no getters for states such as iconified, so they are read from the GdkWindow. Before
// realization there is none, and the result has no flags set. The caller must have checked that
// m_window is not null.
GdkWindowState GtkWindowImpl::window_state() const {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

namespace {

// "scheme://host[:port]" of an absolute address; "" when it has no host.
std::string origin_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return {};
    }
    std::string origin;
    if (const char* host = g_uri_get_host(parsed); host != nullptr && *host != '\0') {
        origin = ascii_lowercase(g_uri_get_scheme(parsed)) + "://" + ascii_lowercase(host);
        // A port of -1 means the address names none. One that is written out stays in the origin,
        // so both sides of a comparison need the same spelling.
        if (const int port = g_uri_get_port(parsed); port != -1) {
            origin += ":" + std::to_string(port);
        }
    }
    g_uri_unref(parsed);
    return origin;
}

}  // namespace

// Remembers the origin of the window's first address and connects the handlers that hold the top
// frame to it. The origin and the callback are stored first because the handlers read both.
void GtkWindowImpl::keep_on_page_origin(const WindowSpec& spec) {
    m_page_origin = origin_of(spec.url.c_str());
    m_navigation_refused = spec.navigation_refused;
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
}

bool GtkWindowImpl::leaves_page_origin(const char* uri) const {
    return uri != nullptr && origin_of(uri) != m_page_origin;
}

// Navigation actions do not say which frame they load (frames of outside sites the page shows
// must navigate freely); the response decision does, so the top frame is held there.
gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The decision is answered before the callback runs, so nothing the host does in response
        // can delay or alter it. TRUE then tells WebKit that the decision has been dealt with.
        webkit_policy_decision_ignore(decision);
        window->m_navigation_refused(RefusedNavigation::NewWindow, uri != nullptr ? uri : "");
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // FALSE leaves the decision to WebKit's default handling, here and in the cases below
        // where the load is allowed.
        return FALSE;
    }
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Subframes and resources such as images end here, so they may come from any origin.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE) {
        return FALSE;
    }
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!window->leaves_page_origin(uri)) {
        return FALSE;
    }
    // Ignoring the response interrupts the load, which in turn raises "load-failed" for the same
    // address; on_load_failed recognizes that case and does not report it twice.
    webkit_policy_decision_ignore(decision);
    window->m_navigation_refused(RefusedNavigation::LeftPageOrigin, uri);
    return TRUE;
}

// A top-frame load off the origin that never got a response (no such host, no connection)
// shows no error page: the interface stays, and the address is reported as refused. Loads the
// policy above stopped were reported there.
gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                       GError* error, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    if (!window->leaves_page_origin(failing_uri)) {
        // A failed load within the page's own origin keeps WebKit's usual error page.
        return FALSE;
    }
    // Two errors count as already handled: the interruption caused by an ignored decision and a
    // cancelled load. Any other error, such as a host that cannot be resolved, is reported below.
    const bool stopped_here =
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) != FALSE ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) != FALSE;
    if (!stopped_here) {
        window->m_navigation_refused(RefusedNavigation::LeftPageOrigin, failing_uri);
    }
    // TRUE suppresses the default error page, whether or not the failure was reported.
    return TRUE;
}

// Answers requests for a new web view, such as window.open(). Returning no widget refuses the
// view, and the address is reported as a new-window attempt, or as "" when there is none.
GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<GtkWindowImpl*>(self)->m_navigation_refused(RefusedNavigation::NewWindow,
                                                            uri != nullptr ? uri : "");
    return nullptr;
}

// Call this once and with a non-empty function: each call connects both handlers again, and they
// invoke m_changed without testing it. The callback is stored before the signals are connected for
// the same reason. On a closed window the call does nothing.
void GtkWindowImpl::report_changes(std::function<void(WindowChange)> changed) {
    if (m_window == nullptr) {
        return;
    }
    m_changed = std::move(changed);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    const LogicalSize size{event->width, event->height};
    // GTK sends configure events for moves as well as for size changes, so the size is compared
    // with the last one reported. Going from 800x600 to 801x600 is reported; moving the window at
    // 800x600 is not.
    if (size.width != window->m_reported_size.width ||
        size.height != window->m_reported_size.height) {
        // Stored before the callback runs, so a configure event raised from within it with the
        // same size is not reported again.
        window->m_reported_size = size;
        window->m_changed(WindowChange::Resized);
    }
    return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // changed_mask says which states flipped, not their new values. A listener learns that full
    // screen was entered or left and has to read flags() to find out which.
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        static_cast<GtkWindowImpl*>(self)->m_changed(WindowChange::FullScreenChanged);
    }
    return FALSE;
}

Result<std::string> GtkWindowImpl::title() const {
    VELMO_RETURN_IF_ERROR(require_window());
    const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
    return std::string(title != nullptr ? title : "");
}

// Takes a snapshot from three sources: GTK properties, the GdkWindow state for what GTK does not
// expose, and the two members kept from the specification. Until the window is realized, the
// values based on the GdkWindow state read as false.
Result<WindowFlags> GtkWindowImpl::flags() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GtkWindow* window = GTK_WINDOW(m_window);
    const GdkWindowState state = window_state();
    const bool resizable = gtk_window_get_resizable(window) != FALSE;
    return WindowFlags{
        .maximized = gtk_window_is_maximized(window) != FALSE,
        .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
        .focused = gtk_window_is_active(window) != FALSE,
        .full_screen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
        .visible = gtk_widget_get_visible(m_window) != FALSE,
        .decorated = gtk_window_get_decorated(window) != FALSE,
        .resizable = resizable,
        .maximizable = m_maximizable && resizable,
        .minimizable = m_minimizable,
        .closable = gtk_window_get_deletable(window) != FALSE,
        .enabled = gtk_widget_get_sensitive(m_window) != FALSE,
        .always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0,
    };
}

Result<double> GtkWindowImpl::scale_factor() const {
    VELMO_RETURN_IF_ERROR(require_window());
    return static_cast<double>(gtk_widget_get_scale_factor(m_window));
}

// Measures the window without the window manager's frame. At scale 2, a logical 400x300 is
// returned as 800x600.
Result<PhysicalSize> GtkWindowImpl::inner_size() const {
    VELMO_RETURN_IF_ERROR(require_window());
    const int scale = gtk_widget_get_scale_factor(m_window);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return PhysicalSize{scaled(width, scale), scaled(height, scale)};
}

Result<PhysicalSize> GtkWindowImpl::outer_size() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    if (gdk_window == nullptr) {
        return inner_size();  // not on screen yet: no frame around it
    }
    const int scale = gtk_widget_get_scale_factor(m_window);
    GdkRectangle frame{};
    // Frame extents include the border and title bar that the window manager adds, which
    // gtk_window_get_size() leaves out.
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalSize{scaled(frame.width, scale), scaled(frame.height, scale)};
}

Result<PhysicalPoint> GtkWindowImpl::inner_position() const {
    VELMO_RETURN_IF_ERROR(require_window());
    const int scale = gtk_widget_get_scale_factor(m_window);
    int x = 0;
    int y = 0;
    // The GdkWindow's origin is the content's corner in root coordinates. Before realization, the
    // position GTK holds for the window is the nearest available answer.
    if (GdkWindow* gdk_window = gtk_widget_get_window(m_window); gdk_window != nullptr) {
        gdk_window_get_origin(gdk_window, &x, &y);
    } else {
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    }
    return PhysicalPoint{scaled(x, scale), scaled(y, scale)};
}

Result<PhysicalPoint> GtkWindowImpl::outer_position() const {
    VELMO_RETURN_IF_ERROR(require_window());
    const int scale = gtk_widget_get_scale_factor(m_window);
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    // Without a GdkWindow there are no frame extents to ask for, so this gives the same position
    // as inner_position() does in that state.
    if (gdk_window == nullptr) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
        return PhysicalPoint{scaled(x, scale), scaled(y, scale)};
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalPoint{scaled(frame.x, scale), scaled(frame.y, scale)};
}

// Finds the monitor by the realized GdkWindow, or by the window's position when there is none yet.
// Having no monitor is a successful but empty result; an error is returned only for a closed
// window.
Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk_window = gtk_widget_get_window(m_window); gdk_window != nullptr) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (monitor == nullptr) {
        return std::optional<Monitor>();
    }
    return std::optional<Monitor>(describe_monitor(monitor));
}

Result<std::optional<Monitor>> GtkWindowImpl::primary_monitor() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(m_window));
    // GDK returns null when no primary monitor is configured, which is passed on as an empty value
    // and not as an error.
    if (monitor == nullptr) {
        return std::optional<Monitor>();
    }
    return std::optional<Monitor>(describe_monitor(monitor));
}

// Lists the monitors in GDK's index order, the same order from which center() takes its fallback
// at index 0.
Result<std::vector<Monitor>> GtkWindowImpl::available_monitors() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GdkDisplay* display = gtk_widget_get_display(m_window);
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor != nullptr) {
            monitors.push_back(describe_monitor(monitor));
        }
    }
    return monitors;
}

Result<PhysicalPoint> GtkWindowImpl::cursor_position() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return Error{"the display has no pointer"};
    }
    int x = 0;
    int y = 0;
    // The pointer position comes in logical root coordinates and is scaled by this window's
    // factor, not by that of the monitor under the pointer.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return PhysicalPoint{scaled(x, scale), scaled(y, scale)};
}

// Either sign is enough for a dark result: the application's dark preference or a dark theme name.
// "Adwaita-dark" with the preference off still gives Theme::Dark.
Result<Theme> GtkWindowImpl::theme() const {
    VELMO_RETURN_IF_ERROR(require_window());
    GtkSettings* settings = gtk_widget_get_settings(m_window);
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    const bool dark = prefer_dark != FALSE || (theme_name != nullptr && ends_with_dark(theme_name));
    // g_object_get() hands over a copy of the string, which the caller has to free; g_free()
    // accepts null when no name was set.
    g_free(theme_name);
    return dark ? Theme::Dark : Theme::Light;
}

Status GtkWindowImpl::minimize() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    // GTK has no "minimizable" property to enforce this, so the limit from the specification is
    // applied here.
    if (!m_minimizable) {
        return Error{"the window cannot be minimized"};
    }
    gtk_window_iconify(GTK_WINDOW(m_window));
    return Status::success();
}

Status GtkWindowImpl::unminimize() {
    VELMO_RETURN_IF_ERROR(require_window());
    gtk_window_deiconify(GTK_WINDOW(m_window));
    return Status::success();
}

Status GtkWindowImpl::set_title(const std::string& title) {
    VELMO_RETURN_IF_ERROR(require_window());
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    return Status::success();
}

// Unlike close(), this asks nobody. The "destroy" signal is emitted during the call, so the
// on-destroyed callback has run and m_window is null by the time it returns.
Status GtkWindowImpl::destroy() {
    VELMO_RETURN_IF_ERROR(require_window());
    gtk_widget_destroy(m_window);  // the "destroy" handler forgets the window
    return Status::success();
}

Status GtkWindowImpl::unmaximize() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    gtk_window_unmaximize(GTK_WINDOW(m_window));
    return Status::success();
}

// Sends a request to the window manager; the actual change arrives later as a window-state event,
// which on_window_state reports if report_changes() was called.
Status GtkWindowImpl::set_full_screen(bool full_screen) {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    if (full_screen) {
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
    }
    return Status::success();
}

// Hands the move over to the window system, starting from the recorded press. It has to be called
// while the primary button is still down in the view; otherwise it returns an error.
Status GtkWindowImpl::start_dragging() {
    if (Status alive = require_window(); !alive) {
        return alive;
    }
    if (!m_press.held) {
        return Error{"no primary button press to move the window with"};
    }
    // The window system matches the move to the user's click by button, root coordinates and
    // timestamp, so these must be the original event's values and not the current ones.
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_press.button),
                               m_press.root_x, m_press.root_y, m_press.time);
    // The view may not see the release that ends the move, so the record is cleared here. A second
    // call then needs a new press.
    m_press.held = false;  // the window system owns the pointer until the button is released
    return Status::success();
}

}  // namespace velmo::platform::gtk
