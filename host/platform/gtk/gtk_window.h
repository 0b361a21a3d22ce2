#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/platform.h"

namespace velmo::platform::gtk {

// A GtkWindow holding one WebKitWebView with a user content manager of its own (so the host can
// tell which window a script message or scheme request came from).
class GtkWindowImpl final : public Window {
  public:
    using Destroyed = std::function<void(const std::string& label)>;

    GtkWindowImpl(WebKitWebContext* context, const WindowSpec& spec, bool automation,
                  Destroyed on_destroyed);
    ~GtkWindowImpl() override;
    GtkWindowImpl(const GtkWindowImpl&) = delete;
    GtkWindowImpl& operator=(const GtkWindowImpl&) = delete;

    const std::string& label() const override { return m_label; }
    Result<bool> is_maximized() const override;
    Result<bool> is_visible() const override;
    Status center() override;
    Status show() override;
    Status focus() override;
    Status hide() override;
    Status close() override;
    Status maximize() override;

    Result<std::string> title() const override;
    Result<WindowFlags> flags() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalSize> outer_size() const override;
    Result<PhysicalPoint> inner_position() const override;
    Result<PhysicalPoint> outer_position() const override;
    Result<double> scale_factor() const override;
    Result<std::optional<Monitor>> current_monitor() const override;
    Result<std::optional<Monitor>> primary_monitor() const override;
    Result<std::vector<Monitor>> available_monitors() const override;
    Result<PhysicalPoint> cursor_position() const override;
    Result<Theme> theme() const override;
    Status minimize() override;
    Status unminimize() override;
    Status set_title(const std::string& title) override;
    Status destroy() override;
    Status unmaximize() override;
    Status set_full_screen(bool full_screen) override;
    Status start_dragging() override;

    // Hands a host event to the page's script world (see Application::emit_event).
    void deliver_event(const std::string& world, const std::string& name,
                       const std::string& payload_json);

    // Reports the window's size and full-screen changes from now on.
    void report_changes(std::function<void(WindowChange)> changed);

    WebKitWebView* web_view() const { return m_view; }
    GtkWindow* gtk_window() const { return m_window != nullptr ? GTK_WINDOW(m_window) : nullptr; }
    bool destroyed() const { return m_window == nullptr; }

  private:
    Status require_window() const;
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    GdkWindowState window_state() const;
    void keep_on_page_origin(const WindowSpec& spec);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event,
                                   const char* failing_uri, GError* error, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    bool leaves_page_origin(const char* uri) const;
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

    // The last primary-button press the web view received: moving the window must start from
    // the real event (its time and root coordinates), and only while that button is held.
    struct ButtonPress {
        guint button = 0;
        int root_x = 0;
        int root_y = 0;
        guint32 time = 0;
        bool held = false;
    };

    std::string m_label;
    bool m_maximizable = true;
    bool m_minimizable = true;
    ButtonPress m_press;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    Destroyed m_on_destroyed;
    std::function<void(WindowChange)> m_changed;
    std::string m_page_origin;
    std::function<void(RefusedNavigation, const std::string&)> m_navigation_refused;
    LogicalSize m_reported_size;
};

}  // namespace velmo::platform::gtk
