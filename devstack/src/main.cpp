// velmo-devstack: the brand's servers on loopback, for the demo, development and the tests.
//
//   velmo-devstack [--data DIR] [--ports PLAN] [--ready-file FILE]
//                  [--tls DIR] [--release DIR] [--profile FILE] [--seed FILE]
//   velmo-devstack --print-tls-names [--profile FILE]
//   velmo-devstack --make-release-key DIR
//
// The release folder holds the build's release key and the installed client that update
// packages are made from.
// PLAN is "profile" (the proxy port of the profile, the API on 4096, TLS on any free port),
// "ephemeral" (every listener on a free port; see the ready file) or a list such as
// "proxy=18443,api=4096,https=0". Every listener binds to 127.0.0.1.
#include <signal.h>

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "release_channel.h"
#include "stack.h"

namespace {

using velmo::devstack::ListenAddress;

int usage(const char* error) {
    if (error != nullptr) {
        std::cerr << "velmo-devstack: " << error << '\n';
    }
    std::cerr
        << "usage: velmo-devstack [--data DIR] [--ports profile|ephemeral|proxy=P,api=P,https=P]\n"
           "                      [--ready-file FILE] [--tls DIR] [--release DIR]\n"
           "                      [--profile FILE] [--seed FILE]\n"
           "       velmo-devstack --print-tls-names [--profile FILE]\n"
           "       velmo-devstack --make-release-key DIR\n";
    return 2;
}

bool parse_port(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

bool apply_port_plan(std::string_view plan, velmo::devstack::StackOptions& options,
                     const velmo::devstack::ProfileNames& names) {
    options.proxy = names.proxy;
    options.api = ListenAddress{"127.0.0.1", 4096};
    options.https = ListenAddress{"127.0.0.1", 0};
    if (plan == "profile") {
        return true;
    }
    if (plan == "ephemeral") {
        options.proxy.port = 0;
        options.api.port = 0;
        return true;
    }
    while (!plan.empty()) {
        auto comma = plan.find(',');
        auto item = plan.substr(0, comma);
        auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        auto name = item.substr(0, equals);
        uint16_t port = 0;
        if (!parse_port(item.substr(equals + 1), port)) {
            return false;
        }
        if (name == "proxy") {
            options.proxy.port = port;
        } else if (name == "api") {
            options.api.port = port;
        } else if (name == "https") {
            options.https.port = port;
        } else {
            return false;
        }
        plan = comma == std::string_view::npos ? std::string_view() : plan.substr(comma + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    velmo::devstack::StackOptions options;
    options.data_dir = VELMO_DEVSTACK_DEFAULT_DATA;
    options.tls_dir = VELMO_DEVSTACK_DEFAULT_TLS;
    options.release_dir = VELMO_DEVSTACK_DEFAULT_RELEASE;
    options.profile_file = VELMO_DEVSTACK_DEFAULT_PROFILE;
    options.seed_file = VELMO_DEVSTACK_DEFAULT_SEED;
    std::string plan = "profile";
    bool print_names = false;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::cerr << "velmo-devstack: " << name << " needs a value\n";
                return nullptr;
            }
            return &args[++i];
        };
        const std::string* v = nullptr;
        if (arg == "--print-tls-names") {
            print_names = true;
        } else if (arg == "--make-release-key" && (v = value("--make-release-key"))) {
            std::string error;
            if (!velmo::devstack::make_release_key(*v, error)) {
                std::cerr << "velmo-devstack: " << error << '\n';
                return 1;
            }
            return 0;
        } else if (arg == "--release" && (v = value("--release"))) {
            options.release_dir = *v;
        } else if (arg == "--data" && (v = value("--data"))) {
            options.data_dir = *v;
        } else if (arg == "--tls" && (v = value("--tls"))) {
            options.tls_dir = *v;
        } else if (arg == "--profile" && (v = value("--profile"))) {
            options.profile_file = *v;
        } else if (arg == "--seed" && (v = value("--seed"))) {
            options.seed_file = *v;
        } else if (arg == "--ready-file" && (v = value("--ready-file"))) {
            options.ready_file = *v;
        } else if (arg == "--ports" && (v = value("--ports"))) {
            plan = *v;
        } else if (arg == "--help" || arg == "-h") {
            usage(nullptr);
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    velmo::devstack::ProfileNames names;
    try {
        names = velmo::devstack::load_profile_names(options.profile_file);
    } catch (const std::exception& error) {
        std::cerr << "velmo-devstack: " << error.what() << '\n';
        return 1;
    }
    if (print_names) {
        for (const auto& name : names.certificate_names()) {
            std::cout << name << '\n';
        }
        return 0;
    }
    if (!apply_port_plan(plan, options, names)) {
        return usage("invalid --ports plan");
    }
    if (!std::filesystem::is_directory(options.data_dir)) {
        return usage(("data folder not found: " + options.data_dir.string()).c_str());
    }

    // Signals: SIGTERM and SIGINT are taken by Stack::run with sigwait, so every thread
    // started from here on must have them blocked. A closed peer never kills the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        velmo::devstack::Stack stack(std::move(options), std::move(names));
        return stack.run();
    } catch (const std::exception& error) {
        std::cerr << "velmo-devstack: " << error.what() << '\n';
        return 1;
    }
}
