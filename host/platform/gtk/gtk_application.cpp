/*
 * Runs the host on GTK and WebKitGTK: it owns the windows, the web contexts their pages load in
 * and the main loop that drives them. A new window gets a context chosen by its data store, and
 * signals from its web view lead back here for call bodies sent ahead, certificate errors and
 * closing. Windows are found by label or by view, and destroyed ones are skipped until the next
 * window creation frees them. GTK must be initialised before the application object is built,
 * because its constructor already creates WebKit objects.
 */
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/staged_bodies.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/process_restart.h"
#include "platform/gtk/save_dialog.h"
#include "platform/gtk/scheme_bridge.h"
#include "platform/gtk/system_opener.h"
#include "platform/linux/huge_pages.h"
#include "platform/linux/sealed_memory.h"
#include "platform/platform.h"

namespace velmo::platform::gtk {
namespace {

// Creates `folder` and its missing parents readable by the user only.
bool make_private_folder(const std::filesystem::path& folder) {
    // The mode applies to folders created here; one that already exists counts as success and
    // keeps its own mode.
    return g_mkdir_with_parents(folder.c_str(), 0700) == 0;
}

// Signal handlers and lambdas handed to windows and contexts hold a plain pointer to this object,
// so it must outlive them and stay at one address.
class GtkApplication final : public Application {
  public:
    // The trust is read first because new_context applies the certificate to the context it
    // builds. The extension and automation steps come last because both configure m_context.
    explicit GtkApplication(ApplicationOptions options) : m_options(std::move(options)) {
        if (m_options.local_stack_trust) {
            read_local_stack_trust(*m_options.local_stack_trust);
        }
        m_context =
            new_context(GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
                "base-data-directory", m_options.data_directory.c_str(), "base-cache-directory",
                m_options.cache_directory.c_str(), nullptr)));
        enable_web_extension();
        if (m_options.automation) {
            enable_automation();
        }
    }

    // Clears the windows while the other members still exist, since the callbacks they hold reach
    // back into this object.
    ~GtkApplication() override { m_windows.clear(); }

    // Runs the task directly when this thread already owns the main context; queueing it and then
    // waiting would block the very thread that has to run it. Other threads queue the task and
    // wait until it has finished.
    void run_on_main_thread(const std::function<void()>& task) override {
        if (g_main_context_is_owner(g_main_context_default()) != FALSE) {
            task();
            return;
        }
        std::promise<void> done;
        // Capturing by reference works because the caller stays in this function until the promise
        // is set.
        invoke_on_main([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    void post_to_main_thread(std::function<void()> task) override { post_on_main(std::move(task)); }

    std::string framework_version() const override {
        return "webkitgtk " + std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }

    void show_save_dialog(const SaveDialogSpec& spec, SaveDialogAnswer answer) override {
        // An unknown or destroyed label gives a null window, and the cast passes null through, so
        // the dialog is then requested without a parent.
        auto* parent = dynamic_cast<GtkWindowImpl*>(find_window(spec.parent_label));
        gtk::show_save_dialog(parent != nullptr ? parent->gtk_window() : nullptr, spec,
                              std::move(answer));
    }

    Status open_url(const std::string& url) override {
        return m_options.url_opener ? m_options.url_opener(url) : open_with_default_program(url);
    }

    // The gtk:: prefix matters: the bare name would find this member and call itself without end.
    Status restart_after_event_loop() override { return gtk::restart_after_event_loop(); }

    // The handler is registered on the default context. The first lambda tells it which window is
    // calling; the second claims a body that on_user_message stored earlier under the same label
    // and id.
    void register_scheme(std::string scheme, SchemeHandler handler) override {
        register_scheme_handler(
            m_context.get(), scheme, std::move(handler),
            [this](WebKitWebView* view) { return label_of(view); },
            [this](WebKitWebView* view, const std::string& id) {
                return m_staged_bodies.take(label_of(view), id, StagedBodies::Clock::now());
            });
    }

    // The returned pointer is borrowed: m_windows owns the window. A label can be used again once
    // its window is destroyed, because find_window skips destroyed windows.
    Result<Window*> create_window(const WindowSpec& spec) override {
        if (find_window(spec.label) != nullptr) {
            return Error{"a window labelled " + spec.label + " already exists"};
        }
        auto context = context_for(spec.data_store);
        if (!context) {
            return Error{context.error()};
        }
        // Destroyed windows are freed here and not in forget_window, so a window reporting its own
        // end is not deleted by that report. Pointers returned earlier for such windows dangle
        // from this point on.
        std::erase_if(m_windows, [](const auto& window) { return window->destroyed(); });
        auto window = std::make_unique<GtkWindowImpl>(
            context.value(), spec, m_options.automation,
            [this](const std::string& label) { forget_window(label); });
        Window* raw = window.get();
        if (m_options.window_changed) {
            // The label is copied into the callback because spec is only a reference and may be
            // gone when a change is reported.
            window->report_changes([this, label = spec.label](WindowChange change) {
                m_options.window_changed(label, change);
            });
        }
        if (m_web_extension) {
            g_signal_connect(window->web_view(), "user-message-received",
                             G_CALLBACK(on_user_message), this);
        }
        // on_tls_error compares against m_stack_certificate, so it is connected only when there is
        // one.
        if (m_stack_certificate) {
            g_signal_connect(window->web_view(), "load-failed-with-tls-errors",
                             G_CALLBACK(on_tls_error), this);
        }
        // The page's window.close() and the end of an automation session close the window.
        g_signal_connect(window->web_view(), "close",
                         G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                             // For a view that is not inside a window, GTK returns the topmost
                             // widget instead, hence the type check. gtk_window_close then acts
                             // like the user's close button, so a delete-event handler can still
                             // refuse.
                             GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
                             if (GTK_IS_WINDOW(toplevel)) {
                                 gtk_window_close(GTK_WINDOW(toplevel));
                             }
                         }),
                         nullptr);
        m_windows.push_back(std::move(window));
        return raw;
    }

    Window* find_window(std::string_view label) override {
        for (const auto& window : m_windows) {
            if (window->label() == label && !window->destroyed()) {
                return window.get();
            }
        }
        return nullptr;
    }

    // Sends bytes to a window's page as a sealed memory file, with a message naming the id and the
    // size. True means the message was handed to the web view, not that the page has read it;
    // false means nothing was sent.
    bool send_bulk(const std::string& label, const std::string& id,
                   std::span<const std::uint8_t> bytes) override {
        if (!m_web_extension) {
            return false;
        }
        // The copy is made on the calling thread, before the switch to the main thread, so a large
        // answer called from a worker does not hold up the user interface.
        const int fd = sealed_memory_copy("velmo-bulk", bytes.data(), bytes.size());
        if (fd < 0) {
            return false;
        }
        bool sent = false;
        run_on_main_thread([&] {
            auto* window = dynamic_cast<GtkWindowImpl*>(find_window(label));
            if (window == nullptr || window->web_view() == nullptr) {
                return;
            }
            const GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
            // Appending duplicates the descriptor, so the list has its own and the original is
            // still ours to close below, whether or not the message went out.
            sent = g_unix_fd_list_append(fds.get(), fd, nullptr) >= 0;
            if (sent) {
                WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
                    "velmo-bulk", g_variant_new("(st)", id.c_str(), guint64{bytes.size()}),
                    fds.get());
                // The new message starts with a floating reference that this call takes over, so
                // it is not released here. No callback is given, so a reply or a failure goes
                // unnoticed.
                webkit_web_view_send_message_to_page(window->web_view(), message, nullptr, nullptr,
                                                     nullptr);
            }
        });
        close(fd);
        return sent;
    }

    void emit_event(const std::string& world, const std::string& name,
                    const std::string& payload_json) override {
        for (const auto& window : m_windows) {
            if (!window->destroyed()) {
                window->deliver_event(world, name, payload_json);
            }
        }
    }

    void emit_event_to(const std::string& label, const std::string& world, const std::string& name,
                       const std::string& payload_json) override {
        if (auto* window = dynamic_cast<GtkWindowImpl*>(find_window(label)); window != nullptr) {
            window->deliver_event(world, name, payload_json);
        }
    }

    // m_loop is set only while the loop runs; forget_window uses that to tell whether there is a
    // loop to quit.
    int run_event_loop() override {
        m_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_loop);
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
        return 0;
    }

    // Turns the main loop by hand on the calling thread. It returns the same way on success and on
    // timeout, so a caller that cares must ask `done` again. If `done` is already true, no event
    // is dispatched. The limit is checked between iterations, so one slow handler can overrun it.
    void serve_main_thread_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // The iteration does not block, so the deadline keeps being checked; the pause of 2
            // ms, taken only when nothing was dispatched, avoids a busy loop.
            if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
                g_usleep(2000);
            }
        }
    }

  private:
    // A web context over `data_manager` with this application's proxy and certificate rules.
    GObjectPtr<WebKitWebContext> new_context(GObjectPtr<WebKitWebsiteDataManager> data_manager) {
        if (m_options.proxy) {
            // Loopback stays direct: the development server and the local API are not behind it.
            const char* const direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
            WebKitNetworkProxySettings* proxy =
                webkit_network_proxy_settings_new(m_options.proxy->c_str(), direct);
            webkit_website_data_manager_set_network_proxy_settings(
                data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
            webkit_network_proxy_settings_free(proxy);
        }
        // The context takes its own reference to the data manager, so the one held by the
        // parameter can be dropped on return.
        GObjectPtr<WebKitWebContext> context(
            webkit_web_context_new_with_website_data_manager(data_manager.get()));
        // Every context made by this class passes through here, so a stack host is accepted
        // whichever data store a window uses.
        allow_local_stack(context.get());
        return context;
    }

    // Gives the context for a window's data store as a borrowed pointer; the members keep
    // ownership. Of the three kinds only the identified store can fail, when its folders cannot be
    // created.
    Result<WebKitWebContext*> context_for(const WebDataStore& store) {
        if (std::holds_alternative<EphemeralDataStore>(store)) {
            // A store in memory lasts only while a window uses it: once the last such window
            // has gone, the next one starts with nothing (no sign-in carried over).
            if (!m_ephemeral_context || !in_use(m_ephemeral_context.get())) {
                m_ephemeral_context = new_context(GObjectPtr<WebKitWebsiteDataManager>(
                    webkit_website_data_manager_new_ephemeral()));
            }
            return m_ephemeral_context.get();
        }
        if (const auto* identified = std::get_if<IdentifiedDataStore>(&store)) {
            return identified_context(identified->identifier);
        }
        return m_context.get();
    }

    // Destroyed windows are ruled out before their view is asked for its context, so a window that
    // is gone does not keep the in-memory store alive.
    bool in_use(WebKitWebContext* context) const {
        for (const auto& window : m_windows) {
            if (!window->destroyed() &&
                webkit_web_view_get_context(window->web_view()) == context) {
                return true;
            }
        }
        return false;
    }

    // One context per identifier, with its own persistent data, caches and cookies.
    Result<WebKitWebContext*> identified_context(const std::array<std::uint8_t, 16>& identifier) {
        // Sixteen bytes become 32 hex digits, used both as map key and folder name: 00 11 22 ...
        // ff gives "00112233445566778899aabbccddeeff".
        const std::string name = lowercase_hex(identifier);
        if (const auto found = m_identified_contexts.find(name);
            found != m_identified_contexts.end()) {
            // Windows with the same identifier share one context, and so one sign-in, and no
            // second data manager opens the same folders.
            return found->second.get();
        }
        const auto data = m_options.identified_stores_data_directory / name;
        const auto cache = m_options.identified_stores_cache_directory / name;
        // The folders are made before WebKit is given the paths, so they start out with the
        // private mode. On failure nothing enters the map, and a later window tries again.
        if (!make_private_folder(data) || !make_private_folder(cache)) {
            return Error{"cannot create the folders of web data store " + name};
        }
        GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        // WebKit keeps cookies in memory unless told otherwise, so without this call a sign-in
        // would not survive a restart, even though the other data has a folder.
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data_manager.get()),
            (data / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        auto context = new_context(std::move(data_manager));
        // Taken before the move empties `context`. The move passes on the reference and leaves the
        // object in place, so the pointer stays valid.
        WebKitWebContext* raw = context.get();
        m_identified_contexts.emplace(name, std::move(context));
        return raw;
    }

    // Empty when no live window has this view; on_user_message drops a body in that case.
    std::string label_of(WebKitWebView* view) const {
        for (const auto& window : m_windows) {
            if (window->web_view() == view && !window->destroyed()) {
                return window->label();
            }
        }
        return {};
    }

    // The framework's default: the process ends when its last window has gone.
    void forget_window(const std::string&) {
        // Asks each window instead of counting them, because destroyed ones remain in the list
        // until the next create_window.
        for (const auto& window : m_windows) {
            if (!window->destroyed()) {
                return;
            }
        }
        if (m_loop != nullptr) {
            g_main_loop_quit(m_loop);
        }
    }

    // Every named host of the stack accepts exactly the stack's certificate. A host under one of
    // its wildcard names is accepted when a page load meets exactly that certificate there.
    void read_local_stack_trust(const LocalStackTrust& trust) {
        // The length -1 means the text is null-terminated. If it does not parse, the pointer stays
        // null and the later trust steps are skipped: no host is allowed and on_tls_error is not
        // connected.
        m_stack_certificate.reset(
            g_tls_certificate_new_from_pem(trust.server_pem.c_str(), -1, nullptr));
        for (const auto& name : trust.names) {
            if (name.starts_with("*.")) {
                // Drops the star but keeps the dot: "*.shop.test" becomes ".shop.test". Without
                // the dot, "myshop.test" would match as well.
                m_stack_wildcard_domains.push_back(name.substr(1));
            } else {
                m_stack_names.push_back(name);
            }
        }
    }

    void allow_local_stack(WebKitWebContext* context) const {
        if (!m_stack_certificate) {
            return;
        }
        // Only exact names can be allowed ahead of time, since WebKit takes one host per call;
        // wildcard names wait for on_tls_error.
        for (const auto& name : m_stack_names) {
            webkit_web_context_allow_tls_certificate_for_host(context, m_stack_certificate.get(),
                                                              name.c_str());
        }
    }

    // Handles a page load that failed on its certificate. FALSE leaves the failure to WebKit's own
    // error handling; TRUE means the host has been allowed and the load started again.
    static gboolean on_tls_error(WebKitWebView* view, const char* failing_uri,
                                 GTlsCertificate* certificate, GTlsCertificateFlags,
                                 gpointer data) {
        auto* self = static_cast<GtkApplication*>(data);
        GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
        if (uri == nullptr) {
            return FALSE;
        }
        // Copied before the next line frees the URI that owns the text. A URI without a host gives
        // an empty string, which matches no suffix.
        const std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
        g_uri_unref(uri);
        const bool one_label_below =
            std::ranges::any_of(self->m_stack_wildcard_domains, [&](const std::string& suffix) {
                // The first dot must be where the suffix starts. With ".shop.test" (10
                // characters), "a.shop.test" has 11 and its first dot at 1 = 11 - 10, so it
                // matches; "b.a.shop.test" has 13 and its first dot at 1, not 3, so it does not.
                return host.size() > suffix.size() && host.ends_with(suffix) &&
                       host.find('.') == host.size() - suffix.size();
            });
        // Both conditions are needed: a matching name with another certificate is refused, and so
        // is the stack's certificate on a foreign name.
        if (!one_label_below ||
            g_tls_certificate_is_same(certificate, self->m_stack_certificate.get()) == FALSE) {
            return FALSE;
        }
        // The permission must be in place before the reload, or the load would fail in the same
        // way again. It covers just this host in this view's context.
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                          certificate, host.c_str());
        webkit_web_view_load_uri(view, failing_uri);
        return TRUE;
    }

    // Large bridge answers travel as shared memory to the extension beside the executable.
    void enable_web_extension() {
        char executable[4096];
        // readlink does not terminate the text, so one byte is kept back for the zero written
        // below. If it fails, m_web_extension stays false and send_bulk refuses.
        const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (length <= 0) {
            return;
        }
        executable[length] = '\0';
        gchar* folder = g_path_get_dirname(executable);
        gchar* extensions = g_build_filename(folder, "web-extensions", nullptr);
        gchar* library = g_build_filename(extensions, "libvelmo_web_extension.so", nullptr);
        m_web_extension = g_file_test(library, G_FILE_TEST_IS_REGULAR) != FALSE;
        if (m_web_extension) {
            // This must happen before the context starts a web process; the constructor runs it
            // while no window exists.
            webkit_web_context_set_web_extensions_directory(m_context.get(), extensions);
        }
        g_free(library);
        g_free(extensions);
        g_free(folder);
    }

    // A call's body sent ahead by the web-process extension: a sealed memfd and the id the call
    // will name. It is held for the view's window; other messages are not ours.
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message,
                                    gpointer data) {
        // FALSE lets other handlers see a message with another name. From here on the message is
        // ours, so even a malformed one is answered with TRUE and dropped.
        if (g_strcmp0(webkit_user_message_get_name(message), "velmo-body") != 0) {
            return FALSE;
        }
        auto* self = static_cast<GtkApplication*>(data);
        GVariant* parameters = webkit_user_message_get_parameters(message);
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        const std::string label = self->label_of(view);
        if (parameters == nullptr || fds == nullptr || label.empty() ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
            return TRUE;
        }
        // GLib hands out a duplicate of the descriptor, which is why it is closed here once the
        // bytes have been read.
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        if (fd < 0) {
            return TRUE;
        }
        auto body = read_sealed_memory(fd, kMaxStagedBytes);
        close(fd);
        if (body) {
            const char* id = nullptr;
            // "&s" borrows the text from the variant without copying, so there is nothing to free
            // and it is valid only while the message lives.
            g_variant_get(parameters, "(&s)", &id);
            self->m_staged_bodies.put(label, id, std::move(*body), StagedBodies::Clock::now());
        }
        return TRUE;
    }

    // The bytes of a memfd that can no longer shrink (so a mapping of it stays whole), at most
    // `limit` of them; nothing otherwise.
    static std::optional<std::string> read_sealed_memory(int fd, std::size_t limit) {
        struct stat status {};
        if (fstat(fd, &status) != 0 || (fcntl(fd, F_GET_SEALS) & F_SEAL_SHRINK) == 0 ||
            status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > limit) {
            return std::nullopt;
        }
        const auto size = static_cast<std::size_t>(status.st_size);
        // mmap refuses a length of zero, so an empty body is answered before mapping.
        if (size == 0) {
            return std::string();
        }
        // MAP_POPULATE brings the pages in up front, sparing the copy below a fault on each one.
        void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data == MAP_FAILED) {
            return std::nullopt;
        }
        std::string body;
        // Reserving fixes the buffer first, so the huge page request covers the memory that append
        // writes into, and comes before the copy touches it.
        body.reserve(size);
        prefer_huge_pages(body.data(), size);
        body.append(static_cast<const char*>(data), size);
        munmap(data, size);
        return body;
    }

    void enable_automation() {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        // The session exists only once a driver connects, so its details and its view handler are
        // set up in this signal.
        g_signal_connect(
            m_context.get(), "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                auto* self = static_cast<GtkApplication*>(data);
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, self->m_options.application_name.c_str());
                webkit_application_info_set_version(info, self->m_options.version[0],
                                                    self->m_options.version[1],
                                                    self->m_options.version[2]);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(
                    session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                        return static_cast<GtkApplication*>(app)->automation_view();
                    }),
                    self);
            }),
            this);
    }

    // The driver's first browsing context is the main window's page.
    WebKitWebView* automation_view() {
        // Gives the driver an existing page and creates none; without a live window of that label
        // the driver gets null.
        for (const auto& window : m_windows) {
            if (window->label() == m_options.automation_window && !window->destroyed()) {
                return window->web_view();
            }
        }
        return nullptr;
    }

    ApplicationOptions m_options;
    GObjectPtr<WebKitWebContext> m_context;
    // Empty until the first in-memory window, and replaced only when no live window uses it.
    GObjectPtr<WebKitWebContext> m_ephemeral_context;
    // Keyed by the identifier in hex. Entries are not removed, so a context lasts as long as the
    // application, even with no window open.
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_identified_contexts;
    GObjectPtr<GTlsCertificate> m_stack_certificate;
    bool m_web_extension = false;
    // Bodies of calls sent ahead as shared memory; what nobody claims goes after a minute.
    static constexpr std::size_t kMaxStagedBytes = std::size_t{1} << 30;
    // The same 1 GiB is the cap for one body in read_sealed_memory and the budget given to the
    // store.
    StagedBodies m_staged_bodies{
        {.max_bytes = kMaxStagedBytes, .max_age = std::chrono::minutes(1)}};
    std::vector<std::string> m_stack_names;
    // Each keeps its leading dot, as on_tls_error expects.
    std::vector<std::string> m_stack_wildcard_domains;
    GMainLoop* m_loop = nullptr;
    // Declared last, so it would also be destroyed first among the members.
    std::vector<std::unique_ptr<GtkWindowImpl>> m_windows;
};

}  // namespace
}  // namespace velmo::platform::gtk

namespace velmo::platform {

Result<std::unique_ptr<Application>> create_application(ApplicationOptions options) {
    // The variables are removed before any WebKit object exists, so they cannot take effect in
    // this process or in the web processes it starts.
    if (!options.automation) {
        // WebKit opens a remote inspector when these are set; the shipped host never offers one.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // Reports a missing display as an error; plain gtk_init would end the process.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return Error{"cannot open a display"};
    }
    return std::unique_ptr<Application>(new gtk::GtkApplication(std::move(options)));
}

// GLib follows XDG_DATA_HOME and XDG_CACHE_HOME, falling back to .local/share and .cache in the
// home folder.
UserFolders user_folders() {
    return {.data = g_get_user_data_dir(), .cache = g_get_user_cache_dir()};
}

}  // namespace velmo::platform
