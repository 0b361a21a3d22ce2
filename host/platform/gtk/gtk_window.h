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

    // Hands a host event to the page's script world (see Application::emit_event).
    void deliver_event(const std::string& world, const std::string& name,
                       const std::string& payload_json);

    WebKitWebView* web_view() const { return m_view; }
    bool destroyed() const { return m_window == nullptr; }

  private:
    Status require_window() const;
    static void on_destroy(GtkWidget* widget, gpointer self);

    std::string m_label;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    Destroyed m_on_destroyed;
};

}  // namespace velmo::platform::gtk
