#pragma once

// The host's view of the operating system's windowing and web-view services. Everything above
// this interface is platform-neutral; platform/gtk/ implements it with GTK 3 and WebKitGTK 4.1,
// and a macOS implementation (AppKit + WKWebView) can take its place without changes above.
//
// Threading: the application's event loop owns the main thread. Window and web-view objects may
// only be touched there; other threads hop over with post_to_main_thread() (never waits) or
// run_on_main_thread() (waits for the task).

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace velmo::platform {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

struct LogicalSize {
    int width = 0;
    int height = 0;
};

// Which pages a window may show, and so what its web view is given.
enum class PageTrust {
    Interface,  // the host's own pages: receives the command bridge
    Outside,    // pages of outside servers: receives no bridge, only label metadata
};

// A script the web view runs at the start of every document in the window's top frame.
struct PageScript {
    std::string source;
    std::string world;  // "" for the page's own world, else an isolated script world
    std::vector<std::string>
        allowed_urls;  // URL patterns such as "velmo://localhost/*"; empty: all
};

// Where a window's web view keeps cookies, local storage, indexed databases and caches.
struct DefaultDataStore {};    // the application's own store, shared with the main window
struct EphemeralDataStore {};  // in memory only; nothing is written to disk
struct IdentifiedDataStore {   // a persistent store of its own: the same identifier, the same store
    std::array<std::uint8_t, 16> identifier{};
};
using WebDataStore = std::variant<DefaultDataStore, EphemeralDataStore, IdentifiedDataStore>;

// A navigation a window of the host's own pages refused.
enum class RefusedNavigation {
    LeftPageOrigin,  // the top frame was to leave the origin of the window's page
    NewWindow,       // a page asked for a window of its own
};

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;
    LogicalSize size;
    std::optional<LogicalSize> minimum_size;
    bool centred = false;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorated = true;
    bool shadow = true;
    bool skip_task_switcher = false;
    Color background;
    PageTrust trust = PageTrust::Interface;
    std::vector<PageScript> scripts;
    WebDataStore data_store;
    // Interface windows only: the top frame stays on the origin of `url` and no page opens a
    // window; each refusal is reported here (main thread) with the address asked for.
    std::function<void(RefusedNavigation, const std::string& url)> navigation_refused;
};

// Screen geometry in physical pixels (logical pixels times the scale factor).
struct PhysicalPoint {
    int x = 0;
    int y = 0;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct Monitor {
    std::optional<std::string> name;
    PhysicalPoint position;
    PhysicalSize size;
    PhysicalPoint work_area_position;  // the monitor less panels and docks
    PhysicalSize work_area_size;
    double scale_factor = 1.0;
};

enum class Theme { Light, Dark };

// What a window is and how it stands right now, as the window system reports it.
struct WindowFlags {
    bool maximized = false;
    bool minimized = false;
    bool focused = false;
    bool full_screen = false;
    bool visible = false;
    bool decorated = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool enabled = false;
    bool always_on_top = false;
};

// A top-level window with one web view. Main thread only.
//
// The queries and operations below the first group answer an error by default, so a platform
// (or a test double) that cannot answer one says so instead of inventing a value.
class Window {
  public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Status center() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
    virtual Status hide() = 0;
    virtual Status close() = 0;
    virtual Status maximize() = 0;

    virtual Result<std::string> title() const { return unavailable("the title"); }
    virtual Result<WindowFlags> flags() const { return unavailable("the window state"); }
    // The web view's area, and the window with its frame.
    virtual Result<PhysicalSize> inner_size() const { return unavailable("the size"); }
    virtual Result<PhysicalSize> outer_size() const { return unavailable("the size"); }
    virtual Result<PhysicalPoint> inner_position() const { return unavailable("the position"); }
    virtual Result<PhysicalPoint> outer_position() const { return unavailable("the position"); }
    virtual Result<double> scale_factor() const { return unavailable("the scale factor"); }
    virtual Result<std::optional<Monitor>> current_monitor() const {
        return unavailable("the monitors");
    }
    virtual Result<std::optional<Monitor>> primary_monitor() const {
        return unavailable("the monitors");
    }
    virtual Result<std::vector<Monitor>> available_monitors() const {
        return unavailable("the monitors");
    }
    virtual Result<PhysicalPoint> cursor_position() const {
        return unavailable("the cursor position");
    }
    virtual Result<Theme> theme() const { return unavailable("the theme"); }

    virtual Status minimize() { return unavailable("minimizing"); }
    virtual Status unminimize() { return unavailable("restoring"); }
    virtual Status set_title(const std::string&) { return unavailable("setting the title"); }
    // Destroys the window at once. Unlike close(), which asks, no handler can refuse it.
    virtual Status destroy() { return unavailable("destroying"); }
    virtual Status unmaximize() { return unavailable("restoring"); }
    virtual Status set_full_screen(bool) { return unavailable("full screen"); }
    // Moves the window with the pointer, from the primary-button press the web view received
    // last; fails when no such press is still held.
    virtual Status start_dragging() { return unavailable("dragging"); }

  protected:
    static Error unavailable(const char* what) {
        return Error{std::string(what) + " is not available for this window"};
    }
};

// A request for a page-origin or bridge URL, as the web view made it.
struct SchemeRequest {
    std::string method;
    std::string uri;
    std::string path;                            // percent-encoded, without query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string window_label;  // the window whose web view made the request ("" if unknown)
};

// Bytes lent rather than copied: they stay valid while `owner` lives (no owner for bytes that
// live as long as the process, such as those of the embedded asset table).
struct SharedBytes {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool wipe_body = false;  // the body holds a secret: zero it once the engine has copied it
    std::optional<SharedBytes> shared_body;  // answered instead of `body` when set

    std::string_view body_bytes() const { return shared_body ? shared_body->bytes : body; }
};

// Answers one scheme request. May be called from any thread, exactly once.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A choice of file types in a save dialog: a name and patterns such as "*.mp4".
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct SaveDialogSpec {
    std::string parent_label;  // the window the dialog belongs to; "" for none
    std::string title;
    std::string suggested_name;
    std::vector<FileFilter> filters;
};

// The path the user chose, or nothing when the dialog was cancelled.
using SaveDialogAnswer = std::function<void(std::optional<std::filesystem::path>)>;

class Application {
  public:
    virtual ~Application() = default;

    // Runs `task` on the main thread and returns when it has run. Runs it at once when called
    // on the main thread.
    virtual void run_on_main_thread(const std::function<void()>& task) = 0;

    // Queues `task` for the main thread and returns at once, from any thread (the main thread
    // included: the task then runs later, never inside the caller). Tasks run in the order they
    // were posted. After the event loop has ended they run only while serve_main_thread_until()
    // serves; tasks that never run are destroyed with the application.
    virtual void post_to_main_thread(std::function<void()> task) = 0;

    // The web engine and its version, such as "webkitgtk 2.50.6".
    virtual std::string framework_version() const = 0;

    // Main thread only. Shows a save dialog, which asks before it replaces an existing file,
    // and returns at once; `answer` runs later on the main thread, exactly once.
    virtual void show_save_dialog(const SaveDialogSpec& spec, SaveDialogAnswer answer) = 0;

    // Main thread only. Hands a URL to the system, which opens it with the user's default
    // program (the browser for web pages).
    virtual Status open_url(const std::string& url) = 0;

    // Main thread only. Closes every window, so the event loop ends as it does when the user
    // closes the last one, and once the process exits starts the host again with the same
    // arguments.
    virtual Status restart_after_event_loop() = 0;

    // Main thread only.
    virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;
    virtual Result<Window*> create_window(const WindowSpec& spec) = 0;
    virtual Window* find_window(std::string_view label) = 0;

    // Delivers a host event to the page of window `label` only, as emit_event does.
    virtual void emit_event_to(const std::string& label, const std::string& world,
                               const std::string& name, const std::string& payload_json) = 0;

    // Delivers a host event to every window's page: calls `__velmoDeliverEvent(name, payload)`
    // (payload as JSON text) in script world `world` of each top frame, where defined.
    virtual void emit_event(const std::string& world, const std::string& name,
                            const std::string& payload_json) = 0;

    // Hands `bytes` to the page of window `label` as shared memory, for the bridge world's
    // __velmoBulkArrived(id, buffer). False when this platform or window cannot take it.
    virtual bool send_bulk(const std::string& label, const std::string& id,
                           std::span<const std::uint8_t> bytes) = 0;

    // Runs the event loop until the application quits; returns the exit status.
    virtual int run_event_loop() = 0;

    // After the event loop: keeps answering run_on_main_thread() until `done` or `limit`.
    virtual void serve_main_thread_until(const std::function<bool()>& done,
                                         std::chrono::milliseconds limit) = 0;
};

// Certificates of the local service stack, trusted for its own names only (local profile).
struct LocalStackTrust {
    std::string server_pem;          // the one server certificate the stack presents
    std::vector<std::string> names;  // its names; "*.domain" covers one label below domain
};

// How a window's state changed, as the window system reported it.
enum class WindowChange {
    Resized,            // its inner size
    FullScreenChanged,  // entering or leaving full screen
};

struct ApplicationOptions {
    // Folders of the default web data store (local storage, indexed databases, caches).
    std::filesystem::path data_directory;
    std::filesystem::path cache_directory;
    // Each identified data store lives in "<folder>/<identifier in 32 hex digits>/" of these.
    std::filesystem::path identified_stores_data_directory;
    std::filesystem::path identified_stores_cache_directory;
    // Loopback proxy for every web request (local profile only).
    std::optional<std::string> proxy;
    std::optional<LocalStackTrust> local_stack_trust;
    // Called on the main thread whenever a window's size or full-screen state has changed.
    std::function<void(const std::string& label, WindowChange change)> window_changed;
    // Test-only host: WebKitWebDriver may drive the window `automation_window`, and the URL
    // opener may be replaced. Never set by the shipped host.
    bool automation = false;
    std::string automation_window;
    std::function<Status(const std::string& url)> url_opener;
    // What an automation session reports to the driver.
    std::string application_name;
    std::array<unsigned, 3> version{};
};

// Initialises the platform (the calling thread becomes the main thread) and returns the
// application. Defined by the platform's implementation.
Result<std::unique_ptr<Application>> create_application(ApplicationOptions options);

// The per-user folders for application data and caches.
struct UserFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};
UserFolders user_folders();

}  // namespace velmo::platform
