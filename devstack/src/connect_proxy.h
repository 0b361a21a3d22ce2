// The loopback CONNECT proxy: the host, libcurl and Chromium reach every .test origin of the
// profile through it. Only CONNECT to a served name on port 443 is tunnelled, always to the
// stack's own TLS listener; everything else is refused.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "stack_config.h"

namespace velmo::devstack {

class ConnectProxy {
  public:
    using LogLine = std::function<void(const std::string&)>;

    ConnectProxy(const ProfileNames& names, ListenAddress tls_target, LogLine log);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // Binds the listening socket; gives the bound port (useful when asked for port 0).
    // Throws std::runtime_error on failure.
    uint16_t bind(const ListenAddress& address);
    void start();
    // Closes the listener and every open tunnel, and waits for their threads.
    void stop();

  private:
    void accept_loop();
    void serve(int client);
    bool register_socket(int fd);
    void unregister_socket(int fd);

    const ProfileNames& m_names;
    ListenAddress m_target;
    LogLine m_log;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::set<int> m_open_sockets;
    size_t m_active = 0;
    bool m_stopping = false;
};

}  // namespace velmo::devstack
