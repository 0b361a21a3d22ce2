/*
 * Replaces the platform's windows and application in tests, with no window system behind them:
 * calls are noted in public fields that a test reads, and failure texts set by a test turn window
 * calls into errors. The application owns its windows by label and hands out plain pointers and
 * references to them. Work for the main thread runs at once on the calling thread under a
 * recursive mutex, while posted work waits in a queue until the test drains it. Events are
 * appended under that same mutex.
 */
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmo::testing {

// A window that records what was done to it and fails where told to.
class FakeWindow final : public platform::Window {
  public:
    explicit FakeWindow(std::string label, bool starts_maximized = false)
        : maximized(starts_maximized), m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    // Queries are not added to calls, so a test can compare the list with the exact actions it
    // expects. A non-empty fail_is_maximized becomes the error.
    Result<bool> is_maximized() const override {
        if (!fail_is_maximized.empty()) {
            return Error{fail_is_maximized};
        }
        return maximized;
    }
    Result<bool> is_visible() const override { return visible; }
    Status center() override { return record("center", fail_center); }
    // A failed show leaves visible as it was: a hidden window stays hidden and a shown one stays
    // shown. hide mirrors this, clearing visible only when it succeeds.
    Status show() override {
        Status status = record("show", fail_show);
        visible = visible || status.ok();
        return status;
    }
    Status focus() override { return record("focus", fail_focus); }
    Status hide() override {
        Status status = record("hide", fail_hide);
        visible = visible && !status.ok();
        return status;
    }
    Status close() override { return record("close", fail_close); }
    // Only the call is recorded; maximized keeps the value the test or the constructor gave it.
    Status maximize() override { return record("maximize", {}); }
    Status unminimize() override { return record("unminimize", {}); }
    Status set_title(const std::string& title) override {
        current_title = title;
        return record("set_title", {});
    }
    // Sets a flag and frees nothing, so a test can still inspect the window through its reference,
    // while find_window no longer returns it.
    Status destroy() override {
        destroyed = true;
        return record("destroy", {});
    }

    // Calls in the order they were made, including those that failed.
    std::vector<std::string> calls;
    bool maximized;
    bool visible = false;
    bool destroyed = false;
    std::string current_title;
    // An empty text means success; any other text is returned as the error of the matching call
    // until the test clears it.
    std::string fail_is_maximized, fail_center, fail_show, fail_focus, fail_hide, fail_close;

  private:
    // Notes the call before looking at the failure, so an attempt that fails is still visible in
    // calls.
    Status record(const char* call, const std::string& failure) {
        calls.emplace_back(call);
        if (!failure.empty()) {
            return Error{failure};
        }
        return Status::success();
    }

    std::string m_label;
};

// An application whose "main thread" is whichever thread calls it, serialised by a mutex.
class FakeApplication final : public platform::Application {
  public:
    // The window lives on the heap, so the reference stays valid while other windows are added.
    // Adding the same label again destroys the earlier window and invalidates references to it, as
    // remove_window does.
    FakeWindow& add_window(const std::string& label, bool maximized = false) {
        auto window = std::make_unique<FakeWindow>(label, maximized);
        FakeWindow& raw = *window;
        m_windows[label] = std::move(window);
        return raw;
    }
    void remove_window(const std::string& label) { m_windows.erase(label); }

    void run_on_main_thread(const std::function<void()>& task) override {
        // The mutex is recursive, so a task may itself call run_on_main_thread or emit events
        // without blocking on its own thread.
        const std::lock_guard lock(m_main_thread);
        ++main_thread_hops;
        task();
    }
    // Posted tasks wait until the test runs them with run_posted_tasks().
    void post_to_main_thread(std::function<void()> task) override {
        const std::lock_guard lock(m_posted_lock);
        m_posted.push_back(std::move(task));
    }
    // Runs the posted tasks in order, also those they post; returns how many ran.
    int run_posted_tasks() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                // The queue lock covers only taking the task out. Were it held while the task ran,
                // a task that posts another would lock a non-recursive mutex twice on one thread.
                const std::lock_guard lock(m_posted_lock);
                if (m_posted.empty()) {
                    return ran;
                }
                task = std::move(m_posted.front());
                m_posted.pop_front();
            }
            // Goes through the main-thread path, so each posted task also adds one to
            // main_thread_hops. The loop ends only when the queue is empty; a task that always
            // posts another would keep it running.
            run_on_main_thread(task);
            ++ran;
        }
    }
    std::string framework_version() const override { return "fake 1.0"; }
    // Nothing answers the dialog here. The test takes the stored answer from save_dialogs and
    // calls it when the user's choice should arrive.
    void show_save_dialog(const platform::SaveDialogSpec& spec,
                          platform::SaveDialogAnswer answer) override {
        save_dialogs.push_back({spec, std::move(answer)});
    }
    Status open_url(const std::string& url) override {
        opened_urls.push_back(url);
        return Status::success();
    }
    Status restart_after_event_loop() override {
        ++restarts;
        return Status::success();
    }
    void register_scheme(std::string, platform::SchemeHandler) override {}
    Result<platform::Window*> create_window(const platform::WindowSpec& spec) override {
        // Only the label and the maximized state are taken from the spec, and creation never
        // fails.
        return static_cast<platform::Window*>(&add_window(spec.label, spec.maximized));
    }
    platform::Window* find_window(std::string_view label) override {
        const auto it = m_windows.find(std::string(label));
        // A destroyed window is treated as absent although the map still owns it.
        return it == m_windows.end() || it->second->destroyed ? nullptr : it->second.get();
    }
    void emit_event(const std::string& world, const std::string& name,
                    const std::string& payload_json) override {
        const std::lock_guard lock(m_main_thread);
        events.push_back({world, name, payload_json, ""});
    }
    void emit_event_to(const std::string& label, const std::string& world, const std::string& name,
                       const std::string& payload_json) override {
        const std::lock_guard lock(m_main_thread);
        events.push_back({world, name, payload_json, label});
    }
    bool send_bulk(const std::string&, const std::string&, std::span<const std::uint8_t>) override {
        // Reports that the bulk data was not sent.
        return false;
    }
    int run_event_loop() override { return 0; }
    void serve_main_thread_until(const std::function<bool()>&, std::chrono::milliseconds) override {
    }

    struct EmittedEvent {
        std::string world, name, payload;
        std::string label;  // "" for an event to every window
    };
    std::vector<EmittedEvent> events;

    // Each save dialog shown, with the answer a test gives in the user's place.
    struct SaveDialog {
        platform::SaveDialogSpec spec;
        platform::SaveDialogAnswer answer;
    };
    std::vector<SaveDialog> save_dialogs;
    std::vector<std::string> opened_urls;
    int restarts = 0;

    // Counts tasks run through run_on_main_thread; emitting an event takes the same lock but is
    // not counted. It is atomic so that a test can read it without that lock.
    std::atomic<int> main_thread_hops{0};

  private:
    std::recursive_mutex m_main_thread;
    std::mutex m_posted_lock;
    std::deque<std::function<void()>> m_posted;
    std::map<std::string, std::unique_ptr<FakeWindow>> m_windows;
};

}  // namespace velmo::testing
