/*
 * Sends the portal commands through the command registry to fake windows and checks which windows
 * are created, focused and destroyed, and the exact error texts. `RecordingApplication` forwards
 * window calls to the fake platform and keeps every spec, so a test can inspect store, scripts and
 * number of creations. The fixture runs asynchronous commands inline, so an answer is there as
 * soon as the dispatch returns. The concurrency tests instead hold an open back, on a blocked
 * thread or in a list, to let a sign-out overtake it.
 */
#include "ai_portals/ai_portals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "testing/fake_platform.h"

namespace velmo::ai_portals {
namespace {

using nlohmann::json;
using testing::FakeApplication;

// `api_host` has to agree with the `apiOrigin` in `scope_json`, or the scoped requests below would
// be refused. The dreamer origin returns in an expected start URL with `/dreamer/` added.
const PortalSettings kSettings{
    .origins = {.inspiration_origin = "https://dreamer.oru-design.test",
                .editor_origin = "https://editor.oru-design.test"},
    .api_host = "api.velmo.test",
};

// Only user and credential version vary, so two scopes differ either by account or by version
// alone.
json scope_json(std::int64_t user, std::uint32_t version = 1) {
    return {{"tenantId", 101},
            {"dealerId", 2001},
            {"userId", user},
            {"credentialVersion", version},
            {"apiOrigin", "https://api.velmo.test"}};
}

// Records every window the portals create, with the store and scripts it was given.
class RecordingApplication : public platform::Application {
  public:
    void run_on_main_thread(const std::function<void()>& task) override {
        windows.run_on_main_thread(task);
    }
    void post_to_main_thread(std::function<void()> task) override {
        windows.post_to_main_thread(std::move(task));
    }
    std::string framework_version() const override { return version; }
    void show_save_dialog(const platform::SaveDialogSpec&, platform::SaveDialogAnswer) override {}
    Status open_url(const std::string&) override { return Status::success(); }
    Status restart_after_event_loop() override { return Status::success(); }
    void register_scheme(std::string, platform::SchemeHandler) override {}
    // The spec is kept before the fake makes its window and stays after the window is destroyed.
    // `created` therefore counts every creation so far, while `find_window` tells what is still
    // open.
    Result<platform::Window*> create_window(const platform::WindowSpec& spec) override {
        created.push_back(spec);
        return windows.create_window(spec);
    }
    platform::Window* find_window(std::string_view label) override {
        return windows.find_window(label);
    }
    void emit_event(const std::string&, const std::string&, const std::string&) override {}
    void emit_event_to(const std::string&, const std::string&, const std::string&,
                       const std::string&) override {}
    bool send_bulk(const std::string&, const std::string&, std::span<const std::uint8_t>) override {
        return false;
    }
    int run_event_loop() override { return 0; }
    void serve_main_thread_until(const std::function<bool()>&, std::chrono::milliseconds) override {
    }

    FakeApplication windows;
    std::vector<platform::WindowSpec> created;
    // Read by the `PortalWindows` constructor, so a test that needs another engine must set it
    // before building the portals.
    std::string version = "webkitgtk 2.50.6";
};

// Writes the username into the script source, which lets a test read from the recorded spec
// whether credentials reached the window and whose they were.
std::vector<platform::PageScript> test_scripts(
    const std::optional<OruAutoLoginCredentials>& credentials) {
    return {{credentials ? "signs in as " + credentials->username : "no sign-in", "velmo-oru", {}}};
}

class PortalCommands : public ::testing::Test {
  protected:
    PortalCommands() { register_commands(registry, app, portals); }

    // Reads the answer straight after the dispatch, which works only because the fixture's
    // registry has called back by then; with deferred tasks the optional would still be empty
    // here.
    bridge::CommandResult call(const std::string& command, json arguments = nullptr) {
        auto parsed = CommandArguments::from_json(command, std::move(arguments));
        EXPECT_TRUE(parsed.ok());
        std::optional<bridge::CommandResult> answer;
        registry.dispatch({"main", std::move(parsed).value(), {}},
                          [&](bridge::CommandResult result) { answer = std::move(result); });
        return std::move(*answer);
    }

    bridge::CommandResult open_oru_design(std::int64_t user, bool with_credentials = true) {
        json arguments = {{"portal", "oru-design"}, {"sessionScope", scope_json(user)}};
        if (with_credentials) {
            arguments["credentials"] = {{"username", "velmo-sh-xh-001"}, {"password", "secret"}};
        }
        return call("open_ai_portal", arguments);
    }

    // Declaration order matters: `portals` refers to `app`, and the registered handlers refer to
    // both, so the registry comes last and is destroyed first. The constructor body registers the
    // commands once all three exist.
    RecordingApplication app;
    PortalWindows portals{app, kSettings, test_scripts};
    // Runs an asynchronous command at once on the calling thread.
    bridge::CommandRegistry registry{[](std::function<void()> task) { task(); }};
};

// Users 7, 8 and 7 again: each open finds a window of another scope and replaces it, hence three
// creations. The first and third must share an identifier, so that a returning account finds its
// own data.
TEST_F(PortalCommands, EachAccountReopensItsOwnStore) {
    ASSERT_TRUE(open_oru_design(7).ok());
    ASSERT_TRUE(open_oru_design(8).ok());
    ASSERT_TRUE(open_oru_design(7).ok());

    ASSERT_EQ(app.created.size(), 3u);
    // `std::get` throws if the spec holds the ephemeral store, so this also proves that each
    // scoped window got an identified one.
    const auto store = [&](std::size_t i) {
        return std::get<platform::IdentifiedDataStore>(app.created[i].data_store).identifier;
    };
    EXPECT_NE(store(0), store(1));
    EXPECT_EQ(store(0), store(2));
    EXPECT_EQ(app.created[0].scripts[0].source, "signs in as velmo-sh-xh-001");
    EXPECT_EQ(app.created[0].label, "ai-oru-design");
    EXPECT_TRUE(app.created[0].maximized);
    EXPECT_EQ(app.created[0].background.red, 23);
    EXPECT_EQ(app.created[0].trust, platform::PageTrust::Outside);
}

// The second open carries an equal scope and takes the focus path, so nothing is created. The call
// list fixes the order of the steps in `focus_window` and shows that the first open made none of
// those calls.
TEST_F(PortalCommands, SameScopeOnlyFocusesTheWindow) {
    ASSERT_TRUE(open_oru_design(7).ok());
    ASSERT_TRUE(open_oru_design(7).ok());
    EXPECT_EQ(app.created.size(), 1u);
    auto* window = static_cast<testing::FakeWindow*>(app.find_window("ai-oru-design"));
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"unminimize", "show", "maximize", "set_title", "focus"}));
    EXPECT_EQ(window->current_title, "奥设计");
}

TEST_F(PortalCommands, UnscopedPortalWindowsKeepNothing) {
    ASSERT_TRUE(call("open_ai_portal", {{"portal", "dreamer"}}).ok());
    // Finds the first dreamer window and focuses it, which is why three opens leave two specs.
    ASSERT_TRUE(call("open_ai_portal", {{"portal", "dreamer"}}).ok());
    ASSERT_TRUE(call("open_ai_portal", {{"portal", "oru-design"}}).ok());
    ASSERT_EQ(app.created.size(), 2u);
    EXPECT_EQ(app.created[0].url, "https://dreamer.oru-design.test/dreamer/");
    EXPECT_TRUE(app.created[0].scripts.empty());
    for (const auto& spec : app.created) {
        EXPECT_TRUE(std::holds_alternative<platform::EphemeralDataStore>(spec.data_store))
            << spec.label;
    }
    EXPECT_EQ(app.created[1].scripts[0].source, "no sign-in");
}

// The window is recorded with version 1 and asked for with version 0, which still counts as the
// same account.
TEST_F(PortalCommands, FocusExistingComparesTheAccountNotTheVersion) {
    ASSERT_TRUE(open_oru_design(7).ok());
    auto focused = call("focus_existing_oru_portal", {{"sessionScope", scope_json(7, 0)}});
    ASSERT_TRUE(focused.ok()) << focused.error();
    EXPECT_EQ(focused.value(), true);

    // User 8 does not match, so the window of user 7 is destroyed. The answer is a plain false,
    // not an error, and no window takes its place.
    auto other = call("focus_existing_oru_portal", {{"sessionScope", scope_json(8, 0)}});
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value(), false);
    EXPECT_EQ(app.find_window("ai-oru-design"), nullptr);
    EXPECT_FALSE(portals.recorded_scope());
}

TEST_F(PortalCommands, SignOutClosesBothPortals) {
    ASSERT_TRUE(open_oru_design(7).ok());
    ASSERT_TRUE(call("open_ai_portal", {{"portal", "dreamer"}}).ok());
    ASSERT_TRUE(call("close_authenticated_ai_portals").ok());
    EXPECT_EQ(app.find_window("ai-oru-design"), nullptr);
    EXPECT_EQ(app.find_window("ai-dreamer"), nullptr);
    EXPECT_FALSE(portals.recorded_scope());
    // Both windows are already gone; closing again must still succeed.
    EXPECT_TRUE(call("close_oru_portal").ok());
}

TEST_F(PortalCommands, RequestErrors) {
    const json credentials = {{"username", "u"}, {"password", "p"}};
    // Each request breaks one rule and is paired with its full message. The username with an
    // embedded NUL is built with an explicit length of 3, since a plain C string would end after
    // `a`. The last case passes an array of two numbers where a scope is expected, so its error
    // comes from decoding and names the argument and the command.
    const std::pair<json, const char*> cases[] = {
        {{{"portal", "sketch"}}, "未知的 AI 设计平台"},
        {{{"portal", "oru-design"},
          {"credentials", {{"username", " \t"}, {"password", "p"}}},
          {"sessionScope", scope_json(7)}},
         "奥设计账号格式无效"},
        {{{"portal", "oru-design"},
          {"credentials", {{"username", "u"}, {"password", std::string(513, 'p')}}},
          {"sessionScope", scope_json(7)}},
         "奥设计账号格式无效"},
        {{{"portal", "oru-design"},
          {"credentials", {{"username", std::string("a\0b", 3)}, {"password", "p"}}},
          {"sessionScope", scope_json(7)}},
         "奥设计账号格式无效"},
        {{{"portal", "dreamer"}, {"credentials", credentials}}, "该设计平台不接受奥设计账号"},
        {{{"portal", "oru-design"}, {"credentials", credentials}}, "奥设计自动登录缺少会话范围"},
        {{{"portal", "dreamer"}, {"sessionScope", scope_json(7)}},
         "该设计平台不接受奥设计会话范围"},
        {{{"portal", "oru-design"}, {"sessionScope", scope_json(0)}}, "奥设计会话范围无效"},
        {{{"portal", "oru-design"},
          {"credentials", credentials},
          {"sessionScope", scope_json(7, 0)}},
         "奥设计自动登录缺少凭据版本"},
        {{{"portal", "oru-design"}, {"sessionScope", {1, 2}}},
         "invalid args `sessionScope` for command `open_ai_portal`: invalid length 2, expected "
         "struct OruSessionScope with 5 elements"},
    };
    // The request is printed on failure, because all cases share these assertions.
    for (const auto& [arguments, message] : cases) {
        const auto answer = call("open_ai_portal", arguments);
        ASSERT_FALSE(answer.ok()) << arguments.dump();
        EXPECT_EQ(answer.error(), message) << arguments.dump();
    }
    // The refusals all came before window creation; a recorded spec would mean that one of them
    // had slipped past the check.
    EXPECT_TRUE(app.created.empty());
    // An explicit null is answered like a missing key.
    EXPECT_EQ(call("focus_existing_oru_portal", {{"sessionScope", nullptr}}).error(),
              "invalid args `sessionScope` for command `focus_existing_oru_portal`: command "
              "focus_existing_oru_portal missing required key sessionScope");
}

// Calls `check` directly, since the refusal needs no window. With the older engine version a
// scoped request fails, while both portals still pass without a scope because they then use an
// ephemeral store.
TEST(PortalEngine, AnEngineWithoutIsolatedStoresRefusesOnlyScopedCalls) {
    RecordingApplication app;
    app.version = "webkitgtk 2.28.4";
    PortalWindows portals(app, kSettings, test_scripts);
    OruSessionScope scope{101, 2001, 7, 1, "https://api.velmo.test"};
    const auto scoped = portals.check({"oru-design", std::nullopt, scope});
    ASSERT_FALSE(scoped.ok());
    EXPECT_EQ(scoped.error(), "当前系统版本不支持安全隔离奥设计账号，请升级系统后使用");
    EXPECT_TRUE(portals.check({"oru-design", std::nullopt, std::nullopt}).ok());
    EXPECT_TRUE(portals.check({"dreamer", std::nullopt, std::nullopt}).ok());
}

// A main thread like the real one: other threads queue their window work and wait for it.
class QueuedMainThread : public RecordingApplication {
  public:
    // Called on the main thread, the task runs at once: queueing it and waiting would block the
    // very thread that has to serve the queue.
    void run_on_main_thread(const std::function<void()>& task) override {
        if (std::this_thread::get_id() == m_main) {
            task();
            return;
        }
        std::promise<void> done;
        {
            const std::lock_guard lock(m_lock);
            // Captures `task` and `done` by reference; the wait below keeps this frame alive until
            // the main thread has run the task.
            m_queue.push_back([&] {
                task();
                done.set_value();
            });
        }
        m_queued.notify_one();
        done.get_future().wait();
    }
    // Runs queued work on the main thread until `finished` is ready or the time is up.
    bool serve_until(std::future<bridge::CommandResult>& finished, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            std::unique_lock lock(m_lock);
            if (!m_queued.wait_until(lock, deadline, [&] { return !m_queue.empty(); })) {
                return finished.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            }
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            // Released before the task runs, so other threads can queue work meanwhile and the
            // task itself may use this class without locking twice.
            lock.unlock();
            task();
        }
        return true;
    }
    bool has_queued_work() {
        const std::lock_guard lock(m_lock);
        return !m_queue.empty();
    }

  private:
    // The thread that constructs the object counts as the main thread, so tests must build it on
    // the thread that later calls `serve_until`.
    std::thread::id m_main = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_queue;
};

TEST(PortalConcurrency, SignOutDuringAnOpenNeitherFreezesNorLeavesAWindow) {
    QueuedMainThread app;
    PortalWindows portals(app, kSettings, test_scripts);
    std::vector<std::thread> tasks;
    // Gives every asynchronous command a thread of its own, so the open can block while the test
    // thread carries on; the threads are joined further down.
    bridge::CommandRegistry registry(
        [&](std::function<void()> task) { tasks.emplace_back(std::move(task)); });
    register_commands(registry, app, portals);

    std::promise<bridge::CommandResult> opened;
    auto open_answer = opened.get_future();
    auto arguments = CommandArguments::from_json(
        "open_ai_portal", {{"portal", "oru-design"}, {"sessionScope", scope_json(7)}});
    registry.dispatch({"main", std::move(arguments).value(), {}},
                      [&](bridge::CommandResult result) { opened.set_value(std::move(result)); });
    // The open now waits for the main thread; the main thread takes the sign-out first.
    while (!app.has_queued_work()) {
        std::this_thread::yield();
    }
    auto close = CommandArguments::from_json("close_authenticated_ai_portals", nullptr);
    std::optional<bridge::CommandResult> closed;
    // The sign-out is a synchronous command dispatched on the main thread, so it finishes here
    // while the open is still waiting in the queue. If the open held a lock that the sign-out
    // needed, this call would hang.
    registry.dispatch({"main", std::move(close).value(), {}},
                      [&](bridge::CommandResult result) { closed = std::move(result); });
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->ok());

    // Only now does the open's window work run. The sign-out has already raised its mark, so
    // `open` sees the lower receipt number and refuses.
    ASSERT_TRUE(app.serve_until(open_answer, std::chrono::seconds(10)));
    for (auto& task : tasks) {
        task.join();
    }
    // The open began before the sign-out: it shows nothing after it.
    const auto answer = open_answer.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "已退出登录，设计窗口未打开");
    EXPECT_EQ(app.find_window("ai-oru-design"), nullptr);
    EXPECT_FALSE(portals.recorded_scope());
}

// Unlike in the test above, the open has not even been decoded or checked when the sign-out runs.
// Its place in the order comes from being dispatched first, so starting late must not make it look
// newer.
TEST(PortalConcurrency, AnOpenReceivedBeforeASignOutShowsNothingEvenIfItStartsAfter) {
    RecordingApplication app;
    PortalWindows portals(app, kSettings, test_scripts);
    std::vector<std::function<void()>> waiting;  // the runtime has not started the open yet
    bridge::CommandRegistry registry(
        [&](std::function<void()> task) { waiting.push_back(std::move(task)); });
    register_commands(registry, app, portals);

    std::optional<bridge::CommandResult> opened;
    registry.dispatch(
        {"main",
         CommandArguments::from_json("open_ai_portal", {{"portal", "dreamer"}}).value(),
         {}},
        [&](bridge::CommandResult result) { opened = std::move(result); });
    std::optional<bridge::CommandResult> closed;
    registry.dispatch(
        {"main",
         CommandArguments::from_json("close_authenticated_ai_portals", nullptr).value(),
         {}},
        [&](bridge::CommandResult result) { closed = std::move(result); });
    ASSERT_TRUE(closed && closed->ok());

    ASSERT_EQ(waiting.size(), 1u);
    // Starts the held open after the sign-out has completed; the task runs inline, so its answer
    // is there on the next line.
    waiting.front()();
    ASSERT_TRUE(opened.has_value());
    ASSERT_FALSE(opened->ok());
    EXPECT_EQ(opened->error(), "已退出登录，设计窗口未打开");
    // The request was for the dreamer portal, which shows that the refusal is not limited to 奥设计.
    EXPECT_TRUE(app.created.empty());
}

}  // namespace
}  // namespace velmo::ai_portals
