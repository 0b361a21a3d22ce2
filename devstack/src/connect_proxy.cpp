/*
 * Accepts TCP connections, reads one CONNECT request from each and, when it names a served host on
 * port 443, relays bytes both ways between the client and one fixed TLS listener. bind must run
 * before start, because it creates the listening socket and the wake pipe that the accept thread
 * polls. That thread hands each admitted client to a detached thread, which parses the request in
 * serve and stays in splice_streams while the tunnel lives. One mutex guards the stopping flag,
 * the active count and the set of open sockets, which stop uses to end blocked threads and wait
 * for the last one.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace velmo::devstack {
namespace {

// Tested before each read of up to 4096 bytes, so a head of exactly 8192 bytes still gets another
// read and the text can reach 12288 bytes.
constexpr size_t kMaxRequestHead = 8 * 1024;
// Limits each wait for more head bytes, not the whole head; a received chunk starts a new ten
// seconds.
constexpr int kHeadTimeoutMs = 10'000;
// Each tunnel is one thread; past this many the proxy answers 503 instead of growing.
constexpr size_t kMaxTunnels = 512;

// The code and message go into the JSON without escaping, so pass only text free of quotes,
// backslashes and control characters. Content-Length counts bytes, which matters for the Chinese
// messages: one such character takes three bytes in UTF-8.
std::string reply(int status, std::string_view reason, std::string_view code,
                  std::string_view message) {
    std::string body =
        "{\"code\":\"" + std::string(code) + "\",\"message\":\"" + std::string(message) + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process. Here it becomes an ordinary false result.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Gives a connected socket that the caller must close, or -1. The host must be a numeric IPv4
// address, since inet_pton resolves no names.
int connect_loopback(const ListenAddress& target) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target.port);
    if (::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One direction of a tunnel: bytes move from a socket into a pipe and from the pipe into the
// other socket with splice(2), so the kernel hands pages along and nothing is copied through
// this process. A larger pipe than the default 64 KiB means fewer calls per megabyte.
class SplicePipe {
  public:
    SplicePipe() {
        // On failure both ends stay at -1, so valid() is false and the destructor closes nothing.
        if (::pipe2(m_fds, O_CLOEXEC) != 0) {
            m_fds[0] = m_fds[1] = -1;
            return;
        }
        ::fcntl(m_fds[1], F_SETPIPE_SZ, kPipeBytes);  // the default size still works
    }
    ~SplicePipe() {
        for (int fd : m_fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // A copy would close the same two descriptors a second time.
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    bool valid() const { return m_fds[0] >= 0; }

    enum class Step { Moved, EndOfStream, Failed };

    // Moves what the readable socket has (up to the pipe's size) on to the other socket.
    Step move(int from, int to) {
        ssize_t got;
        do {
            // The pipe is empty at this point, because the loop below drains it fully before Moved
            // is returned. Its whole capacity is therefore free for the new bytes.
            got = ::splice(from, nullptr, m_fds[1], nullptr, kPipeBytes,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && errno == EAGAIN) {
            return Step::Moved;  // woken without data (a spurious poll result)
        }
        if (got <= 0) {
            return got == 0 ? Step::EndOfStream : Step::Failed;
        }
        auto left = static_cast<size_t>(got);
        // The socket may take less than the pipe holds. With 100000 bytes read and 60000 accepted,
        // left becomes 40000 and the loop goes round again; leaving them behind would delay them
        // until the next read.
        while (left > 0) {
            ssize_t sent = ::splice(m_fds[0], nullptr, to, nullptr, left, SPLICE_F_MOVE);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                return Step::Failed;
            }
            left -= static_cast<size_t>(sent);
        }
        return Step::Moved;
    }

  private:
    static constexpr int kPipeBytes = 1024 * 1024;
    int m_fds[2] = {-1, -1};
};

// Moves bytes both ways until both sides have closed, either side fails, or the tunnel has been
// idle for two minutes.
void splice_streams(int a, int b) {
    // One pipe for each direction: pipes[0] carries a to b and pipes[1] carries b to a, so their
    // bytes never mix.
    std::array<SplicePipe, 2> pipes;
    if (!pipes[0].valid() || !pipes[1].valid()) {
        return;
    }
    std::array<pollfd, 2> fds{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
    std::array<bool, 2> open{true, true};
    while (open[0] || open[1]) {
        // A socket at end of stream stays readable, so a finished direction must drop POLLIN or
        // poll would return at once in every round.
        fds[0].events = open[0] ? POLLIN : 0;
        fds[1].events = open[1] ? POLLIN : 0;
        int ready = ::poll(fds.data(), fds.size(), 120'000);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;  // idle tunnel or error
        }
        for (size_t i = 0; i < 2; ++i) {
            // Hang-ups and errors also go through move, so data still buffered is passed on before
            // the end or the failure is seen.
            if (!open[i] || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            int to = fds[1 - i].fd;
            switch (pipes[i].move(fds[i].fd, to)) {
                case SplicePipe::Step::Moved:
                    break;
                case SplicePipe::Step::EndOfStream:
                    // Half-close: pass the end of stream on, keep the other direction.
                    ::shutdown(to, SHUT_WR);
                    open[i] = false;
                    break;
                case SplicePipe::Step::Failed:
                    return;
            }
        }
    }
}

}  // namespace

// The names are held by reference, so the caller's ProfileNames must outlive the proxy.
ConnectProxy::ConnectProxy(const ProfileNames& names, ListenAddress tls_target, LogLine log)
    : m_names(names), m_target(std::move(tls_target)), m_log(std::move(log)) {}

// The accept thread and the detached tunnel threads use this object, so it may not go away before
// stop has waited for them.
ConnectProxy::~ConnectProxy() {
    stop();
}

// After a throw, descriptors already opened stay in the members, where stop closes them.
uint16_t ConnectProxy::bind(const ListenAddress& address) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw std::runtime_error("proxy: socket failed");
    }
    // Lets a restarted process bind the port while old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_port = htons(address.port);
    std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    if (::inet_pton(AF_INET, host.c_str(), &bind_address.sin_addr) != 1) {
        throw std::runtime_error("proxy: only IPv4 loopback addresses are supported");
    }
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0) {
        throw std::runtime_error("proxy: cannot bind " + host + ":" + std::to_string(address.port) +
                                 ": " + std::strerror(errno));
    }
    if (::listen(m_listener, 128) != 0) {
        throw std::runtime_error("proxy: listen failed");
    }
    // With port 0 the kernel picks the port, so it has to be read back from the socket.
    socklen_t length = sizeof bind_address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bind_address), &length);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("proxy: pipe failed");
    }
    return ntohs(bind_address.sin_port);
}

void ConnectProxy::start() {
    m_acceptor = std::thread([this] { accept_loop(); });
}

// The order matters: set the flag, shut down the sockets, wake and join the acceptor, wait for the
// tunnels, and only then close the descriptors that the acceptor polls. A later call returns at
// once.
void ConnectProxy::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        // Shut down rather than close: blocked calls return, while each number stays reserved
        // until its own thread closes it.
        for (int fd : m_open_sockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    if (m_wake[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(m_wake[1], &byte, 1);
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
    lock.unlock();
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// False means stop has already swept the set. The caller must then close the socket itself,
// because nothing would shut it down and stop would wait for its tunnel.
bool ConnectProxy::register_socket(int fd) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    m_open_sockets.insert(fd);
    return true;
}

// Call this before closing the socket; otherwise the number could be reused and stop would shut
// down an unrelated descriptor.
void ConnectProxy::unregister_socket(int fd) {
    std::lock_guard lock(m_mutex);
    m_open_sockets.erase(fd);
}

void ConnectProxy::accept_loop() {
    std::array<pollfd, 2> fds{pollfd{m_listener, POLLIN, 0}, pollfd{m_wake[0], POLLIN, 0}};
    while (true) {
        int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Tunnelled TLS records are small and must not wait for Nagle's algorithm.
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            // The flag test and the insertion share one lock, so either stop finds this client in
            // the set or this thread sees the flag.
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(client);
                return;
            }
            if (m_active >= kMaxTunnels) {
                auto text = reply(503, "Service Unavailable", "proxy_busy", "本地代理连接数已满");
                send_all(client, text.data(), text.size());
                ::close(client);
                continue;
            }
            // Counted before the thread exists, so stop cannot see zero while a tunnel is being
            // launched.
            ++m_active;
            m_open_sockets.insert(client);
        }
        std::thread([this, client] {
            serve(client);
            unregister_socket(client);
            ::close(client);
            // This must be the thread's last use of the object: once the count is zero and the
            // lock is released, stop can return and the proxy may be destroyed.
            std::lock_guard lock(m_mutex);
            if (--m_active == 0) {
                m_idle.notify_all();
            }
        }).detach();
    }
}

// The client socket stays owned by the calling thread, so every return here simply ends the
// connection.
void ConnectProxy::serve(int client) {
    std::string head;
    std::array<char, 4096> buffer{};
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxRequestHead) {
            auto text =
                reply(431, "Request Header Fields Too Large", "header_too_large", "代理请求头过大");
            send_all(client, text.data(), text.size());
            return;
        }
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, kHeadTimeoutMs) <= 0) {
            return;
        }
        ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer.data(), static_cast<size_t>(got));
    }
    auto head_end = head.find("\r\n\r\n") + 4;
    // One read may bring bytes past the head, such as an early TLS hello. They are kept and sent
    // upstream first.
    std::string rest = head.substr(head_end);
    auto line = std::string_view(head).substr(0, head.find("\r\n"));

    // For "CONNECT shop.test:443 HTTP/1.1" the spaces are at 7 and 21, so the authority is the 13
    // characters between them. A line without spaces becomes the method as a whole and leaves the
    // authority empty.
    auto first_space = line.find(' ');
    auto second_space = line.find(' ', first_space + 1);
    std::string method(line.substr(0, first_space));
    std::string authority =
        first_space == std::string_view::npos
            ? std::string()
            : std::string(line.substr(first_space + 1, second_space - first_space - 1));
    if (method != "CONNECT") {
        m_log("proxy " + method + " refused (only CONNECT is tunnelled)");
        auto text = reply(405, "Method Not Allowed", "method_not_allowed",
                          "本地代理只接受 CONNECT 隧道请求");
        send_all(client, text.data(), text.size());
        return;
    }
    auto colon = authority.rfind(':');
    std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    // A missing port is an empty string and is refused too. The requested host serves only for
    // this test and the log; the connection goes to m_target whatever the name.
    if (port != "443" || !m_names.serves(host)) {
        m_log("proxy CONNECT " + authority + " 403 (not a served name on port 443)");
        auto text = reply(403, "Forbidden", "proxy_target_refused", "本地代理拒绝该目标地址");
        send_all(client, text.data(), text.size());
        return;
    }
    int upstream = connect_loopback(m_target);
    if (upstream < 0) {
        auto text = reply(502, "Bad Gateway", "upstream_unavailable", "本地服务暂时不可用");
        send_all(client, text.data(), text.size());
        return;
    }
    if (!register_socket(upstream)) {
        ::close(upstream);
        return;
    }
    m_log("proxy CONNECT " + authority + " 200");
    static constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
    // Sent only after the upstream connection exists, so a failure could still be answered with
    // 502, and before any upstream byte, since the client expects this reply first.
    bool ok = send_all(client, kEstablished.data(), kEstablished.size());
    if (ok && !rest.empty()) {
        ok = send_all(upstream, rest.data(), rest.size());
    }
    if (ok) {
        splice_streams(client, upstream);
    }
    unregister_socket(upstream);
    ::close(upstream);
}

}  // namespace velmo::devstack
