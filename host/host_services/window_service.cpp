/*
 * Turns page commands into calls on the platform window and turns the results into JSON answers. A
 * registered handler goes through on_calling_window, which checks the label argument, moves to the
 * main thread, looks the window up and runs the operation there. Full screen differs: its handler
 * blocks its own thread in a polling loop and returns to the main thread for each look at the
 * state. Changes travel the other way, from report_window_change to the page as events. The
 * handlers keep a reference to the application, so it must stay alive as long as they can be
 * called.
 */
#include "host_services/window_service.h"

#include <chrono>
#include <optional>
#include <thread>

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;
using nlohmann::json;

// nlohmann::json reads a braced list of pairs that start with strings as an object, so 800 by 600
// becomes {"width":800,"height":600} and not a nested array.
json to_json(const platform::PhysicalSize& size) {
    return {{"width", size.width}, {"height", size.height}};
}

json to_json(const platform::PhysicalPoint& point) {
    return {{"x", point.x}, {"y", point.y}};
}

// The name key is present even for a monitor without a name; its value is then null.
json to_json(const platform::Monitor& monitor) {
    return {
        {"name", monitor.name ? json(*monitor.name) : json(nullptr)},
        {"position", to_json(monitor.position)},
        {"size", to_json(monitor.size)},
        {"workArea",
         {{"position", to_json(monitor.work_area_position)},
          {"size", to_json(monitor.work_area_size)}}},
        {"scaleFactor", monitor.scale_factor},
    };
}

// Having no monitor is a successful answer of null, not an error.
json to_json(const std::optional<platform::Monitor>& monitor) {
    return monitor ? to_json(*monitor) : json(nullptr);
}

json to_json(const std::vector<platform::Monitor>& monitors) {
    // Starting from json::array() makes an empty list answer []; a default-constructed json would
    // answer null.
    json list = json::array();
    for (const auto& monitor : monitors) {
        list.push_back(to_json(monitor));
    }
    return list;
}

json to_json(platform::Theme theme) {
    switch (theme) {
        case platform::Theme::Light:
            return "light";
        case platform::Theme::Dark:
            return "dark";
    }
    // Reached only for a value that is neither Light nor Dark.
    return nullptr;
}

// The overloads for plain text and numbers let the answer template treat every result type alike.
json to_json(const std::string& text) {
    return text;
}
json to_json(double value) {
    return value;
}

// Passes an error through unchanged and converts a value with the to_json overload for its type.
// Those overloads must stay above this template: argument-dependent lookup searches the namespaces
// of the argument types, not this one, so an overload added below would not be found.
template <typename T>
CommandResult answer(const Result<T>& result) {
    VELMO_RETURN_IF_ERROR(result);
    return to_json(result.value());
}

// An operation that yields no value answers null on success, which keeps it distinct from an
// error.
CommandResult answer(const Status& status) {
    VELMO_RETURN_IF_ERROR(status);
    return json(nullptr);
}

using Operation = std::function<CommandResult(platform::Window&, const CommandCall&)>;

// Runs `operation` on the main thread against the calling window. A `label` argument, which the
// interface's window module sends, must name that same window: no page acts on another window.
CommandResult on_calling_window(platform::Application& app, const CommandCall& call,
                                const Operation& operation) {
    VELMO_ASSIGN_OR_RETURN(auto label, call.arguments.optional<std::string>("label"));
    // A call without a label is accepted, since the window is looked up by the caller's own label
    // in any case.
    if (label && *label != call.window_label) {
        return Error{"window operations act on the calling window only"};
    }
    // Starts as the error and is overwritten only if the window is found. The task captures this
    // local by reference and the result is read right after the call, so run_on_main_thread has to
    // finish the task before it returns.
    CommandResult result = Error{"the calling window no longer exists"};
    app.run_on_main_thread([&] {
        if (platform::Window* window = app.find_window(call.window_label)) {
            result = operation(*window, call);
        }
    });
    return result;
}

// Reads a fresh set of flags on each call and picks one through the member pointer, so one
// function serves every yes-or-no query.
CommandResult flag(platform::Window& window, bool platform::WindowFlags::*member) {
    VELMO_ASSIGN_OR_RETURN(auto flags, window.flags());
    return json(flags.*member);
}

CommandResult toggle_maximize(platform::Window& window) {
    VELMO_ASSIGN_OR_RETURN(auto flags, window.flags());
    // This test comes before the maximizable one so that a window that is already maximized can be
    // restored even when maximizing is not allowed.
    if (flags.maximized) {
        return answer(window.unmaximize());
    }
    if (!flags.maximizable) {
        return Error{"the window cannot be maximized"};
    }
    return answer(window.maximize());
}

// Asks for full screen on or off, then waits on this (runtime) thread until the window system
// reports that state, so a query right after the answer sees it.
CommandResult set_full_screen_and_wait(platform::Application& app, const CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto value, call.arguments.required<bool>("value"));
    const auto asked =
        on_calling_window(app, call, [value](platform::Window& w, const CommandCall&) {
            return answer(w.set_full_screen(value));
        });
    // A refused request ends here, without any waiting.
    VELMO_RETURN_IF_ERROR(asked);
    // The steady clock keeps the bound true when the system time is changed. Counting starts after
    // the request has been accepted.
    const auto deadline = std::chrono::steady_clock::now() + kFullScreenBound;
    for (;;) {
        const auto state =
            on_calling_window(app, call, [](platform::Window& w, const CommandCall&) {
                return flag(w, &platform::WindowFlags::full_screen);
            });
        // A window that closes during the wait ends the loop with that lookup error instead of
        // running to the deadline.
        VELMO_RETURN_IF_ERROR(state);
        // The state is compared before the deadline is looked at, so a change seen in the last
        // pass still counts as success. A window already in the wanted state answers in the first
        // pass, without sleeping.
        if (state.value() == json(value)) {
            return json(nullptr);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{std::string("the window system did not ") + (value ? "enter" : "leave") +
                         " full screen within " + std::to_string(kFullScreenBound.count()) + " ms"};
        }
        // The pause leaves the main thread free between looks. With a bound of 3000 ms and 15 ms
        // pauses there are at most about 200 of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

}  // namespace

void report_window_change(platform::Application& app, const std::string& world,
                          const std::string& label, platform::WindowChange change) {
    // A window that has gone by now has no page to tell, so the change is dropped.
    platform::Window* window = app.find_window(label);
    if (window == nullptr) {
        return;
    }
    // The event carries the state read now, not one stored with the change, so it may already
    // reflect a later change. If the read fails, no event is sent.
    switch (change) {
        case platform::WindowChange::Resized:
            if (const auto size = window->inner_size(); size) {
                app.emit_event_to(label, world, std::string(kResizedEvent),
                                  to_json(size.value()).dump());
            }
            return;
        case platform::WindowChange::FullScreenChanged:
            if (const auto flags = window->flags(); flags) {
                app.emit_event_to(label, world, std::string(kFullScreenChangedEvent),
                                  json{{"fullScreen", flags.value().full_screen}}.dump());
            }
            return;
    }
}

void register_window_service(bridge::CommandRegistry& registry, platform::Application& app) {
    // The handler outlives this function, so it owns the operation by move and refers to the
    // application object itself, not to anything local. The name "title" becomes the command
    // "plugin:window|title".
    const auto add = [&registry, &app](const char* name, Operation operation) {
        registry.add_synchronous(std::string("plugin:window|") + name,
                                 [&app, operation = std::move(operation)](const CommandCall& call) {
                                     return on_calling_window(app, call, operation);
                                 });
    };
    // The member pointer is captured by value, because the handler is called after this helper has
    // gone.
    const auto add_flag = [&add](const char* name, bool platform::WindowFlags::*member) {
        add(name, [member](platform::Window& window, const CommandCall&) {
            return flag(window, member);
        });
    };

    add("title", [](platform::Window& w, const CommandCall&) { return answer(w.title()); });
    add("inner_size",
        [](platform::Window& w, const CommandCall&) { return answer(w.inner_size()); });
    add("outer_size",
        [](platform::Window& w, const CommandCall&) { return answer(w.outer_size()); });
    add("inner_position",
        [](platform::Window& w, const CommandCall&) { return answer(w.inner_position()); });
    add("outer_position",
        [](platform::Window& w, const CommandCall&) { return answer(w.outer_position()); });
    add("scale_factor",
        [](platform::Window& w, const CommandCall&) { return answer(w.scale_factor()); });
    add("current_monitor",
        [](platform::Window& w, const CommandCall&) { return answer(w.current_monitor()); });
    add("primary_monitor",
        [](platform::Window& w, const CommandCall&) { return answer(w.primary_monitor()); });
    add("available_monitors",
        [](platform::Window& w, const CommandCall&) { return answer(w.available_monitors()); });
    add("cursor_position",
        [](platform::Window& w, const CommandCall&) { return answer(w.cursor_position()); });
    add("theme", [](platform::Window& w, const CommandCall&) { return answer(w.theme()); });

    using Flags = platform::WindowFlags;
    add_flag("is_maximized", &Flags::maximized);
    add_flag("is_minimized", &Flags::minimized);
    add_flag("is_focused", &Flags::focused);
    add_flag("is_fullscreen", &Flags::full_screen);
    add_flag("is_visible", &Flags::visible);
    add_flag("is_decorated", &Flags::decorated);
    add_flag("is_resizable", &Flags::resizable);
    add_flag("is_maximizable", &Flags::maximizable);
    add_flag("is_minimizable", &Flags::minimizable);
    add_flag("is_closable", &Flags::closable);
    add_flag("is_enabled", &Flags::enabled);
    add_flag("is_always_on_top", &Flags::always_on_top);

    add("minimize", [](platform::Window& w, const CommandCall&) { return answer(w.minimize()); });
    add("toggle_maximize",
        [](platform::Window& w, const CommandCall&) { return toggle_maximize(w); });
    // The maximize toggle of a double click on a drag region.
    add("internal_toggle_maximize",
        [](platform::Window& w, const CommandCall&) { return toggle_maximize(w); });
    add("close", [](platform::Window& w, const CommandCall&) { return answer(w.close()); });
    add("start_dragging",
        [](platform::Window& w, const CommandCall&) { return answer(w.start_dragging()); });
    // Registered as asynchronous because it may wait for the whole bound. Waiting on the main
    // thread would hold up the very tasks that request and read the state.
    registry.add_asynchronous("plugin:window|set_fullscreen", [&app](const CommandCall& call) {
        return set_full_screen_and_wait(app, call);
    });
}

}  // namespace velmo::host_services
