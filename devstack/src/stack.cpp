/*
 * Wires the local services together and runs them behind a TLS server, a plain HTTP API server and
 * a CONNECT proxy. The constructor creates the services and registers their routes, and run then
 * binds the listeners, publishes their addresses and blocks until a signal arrives. Each request
 * passes CORS handling, then handle, which applies access checks and injected faults and picks a
 * site by host, and then handle_site, which calls the services. Control requests branch off before
 * the faults. Server threads share the services, the fault table and the log, and the ports in
 * m_options become final during run.
 */
#include "stack.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "auth_service.h"
#include "cdn.h"
#include "connect_proxy.h"
#include "content_service.h"
#include "design_service.h"
#include "factory_live.h"
#include "knowledge_service.h"
#include "release_channel.h"

namespace velmo::devstack {
namespace {

constexpr std::string_view kApiRoot = "/app/v1/velmo/";
constexpr std::string_view kHostPageOrigin = "velmo://localhost";
// Applied in run once a listener is bound, to cope with bursts of parallel handshakes.
constexpr int kListenBacklog = 1024;

// Milliseconds are cut, not rounded: 9500 microseconds give ".009Z".
std::string utc_now_text() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(now.tv_usec / 1000));
    return std::string(buffer) + millis;
}

// Gives the Host header without its port and, for names, in lower case, so it can be compared
// directly with the configured hosts: "CDN.Example.test:443" becomes "cdn.example.test". A missing
// header gives an empty string.
std::string request_host(const httplib::Request& req) {
    auto host = req.get_header_value("Host");
    // A bracketed IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:8443"
    // gives "[::1]".
    if (!host.empty() && host.front() == '[') {
        return host.substr(0, host.find(']') + 1);
    }
    host = host.substr(0, host.find(':'));
    for (auto& c : host) {
        // std::tolower is undefined for negative values, which a plain char above 127 can be,
        // hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return host;
}

// Also handed to the auth, content and factory services as their clock.
int64_t unix_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The order matters: the content, design, knowledge and factory services take a reference to
// *m_auth, so it has to exist before them. The callbacks capture `this`, so the object must stay
// at one address while the services live.
Stack::Stack(StackOptions options, ProfileNames names)
    : m_options(std::move(options)), m_names(std::move(names)) {
    auto log = [this](const std::string& line) { log_line(line); };
    m_auth = std::make_unique<AuthService>(m_options.seed_file, log, unix_millis);
    m_auth->register_routes(m_api, m_control);
    m_cdn = std::make_unique<Cdn>(m_options.data_dir, log);
    m_cdn->register_controls(m_control);
    // Worked out per request, because a configured port of 0 is replaced and m_api_origin_plain is
    // filled in only when run binds. Copying either value here would freeze it too early.
    auto origin_of = [this](const httplib::Request& req) {
        return req.local_port == m_options.api.port ? m_api_origin_plain : m_names.app_api_origin;
    };
    m_content =
        std::make_unique<ContentService>(m_options.data_dir, *m_auth, origin_of, unix_millis, log);
    m_content->register_routes(m_api, m_control);
    m_design = std::make_unique<DesignService>(m_names, *m_auth, log);
    m_design->register_routes(m_api, m_control);
    m_knowledge = std::make_unique<KnowledgeService>(m_options.data_dir,
                                                     m_names.document_image_host, *m_auth, log);
    m_knowledge->register_routes(m_api, m_control);
    m_factory = std::make_unique<FactoryLive>(m_options.data_dir, m_names, *m_auth, unix_millis);
    m_factory->register_routes(m_api, m_control);
    m_releases = std::make_unique<ReleaseChannel>(m_options.release_dir, m_options.data_dir,
                                                  m_names.cdn_host, log);
    m_releases->register_routes(m_control);
    m_control.add("POST", "/__devstack/v1/faults",
                  [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                      auto body = read_json_object(req, res);
                      if (!body) {
                          return;
                      }
                      auto added = m_faults.add(*body);
                      // The result is either an error text or the stored rule, so once the string
                      // is ruled out std::get cannot throw.
                      if (auto* error = std::get_if<std::string>(&added)) {
                          send_error(res, 400, "invalid_fault", *error);
                          return;
                      }
                      const auto& rule = std::get<FaultRule>(added);
                      log_line("control: fault " + rule.kind + " on " +
                               (rule.host.empty() ? "*" : rule.host) + rule.path);
                      send_json(res, 201, {{"id", rule.id}, {"remaining", rule.remaining}});
                  });
    m_control.add("GET", "/__devstack/v1/faults",
                  [this](const httplib::Request&, httplib::Response& res, const RouteParams&) {
                      send_json(res, 200, {{"faults", m_faults.list()}});
                  });
    m_control.add("POST", "/__devstack/v1/faults/clear",
                  [this](const httplib::Request&, httplib::Response& res, const RouteParams&) {
                      m_faults.clear();
                      send_json(res, 200, {{"cleared", true}});
                  });
    // Brings the services back to their starting state between tests without restarting the
    // process.
    m_control.add("POST", "/__devstack/v1/reset",
                  [this](const httplib::Request&, httplib::Response& res, const RouteParams&) {
                      reset_all();
                      send_json(res, 200, {{"reset", true}});
                  });
}

// A service that gains state a test can change needs its reset called here, or that state leaks
// into the next test. Faults are cleared as well, so a rule that was not used up cannot hit a
// later test.
void Stack::reset_all() {
    m_auth->reset();
    m_content->reset();
    m_design->reset();
    m_releases->reset();
    m_knowledge->reset();
    m_cdn->reset();
    m_factory->reset();
    m_faults.clear();
    log_line("control: reset");
}

void Stack::handle_control(const httplib::Request& req, httplib::Response& res) {
    // Tests drive this endpoint; a web page must never reach it, so anything a browser
    // would send cross-site (an Origin header) is refused along with non-loopback peers.
    if (!is_loopback_host(req.remote_addr) || req.has_header("Origin")) {
        send_error(res, 403, "forbidden", "控制接口只接受本机测试请求");
        return;
    }
    m_control.dispatch(req, res);
}

// Defined here because destroying a unique_ptr needs the complete service type, and this is where
// the service headers are included.
Stack::~Stack() = default;

void Stack::log_line(const std::string& line) {
    // Requests are handled on many threads; without the lock their lines could mix.
    std::lock_guard lock(m_log_mutex);
    std::cerr << utc_now_text() << ' ' << line << '\n' << std::flush;
}

void Stack::log_request(const httplib::Request& req, const httplib::Response& res, bool tls) {
    // The path only: queries may carry download tickets, which never go to the log.
    std::string host = tls ? request_host(req) : "api:" + std::to_string(m_options.api.port);
    // A streamed response has an empty body, so its size comes from the header. A chunked one,
    // such as the "no-length" package, has neither and is logged as "-".
    std::string size =
        res.body.empty() ? res.get_header_value("Content-Length") : std::to_string(res.body.size());
    log_line(host + ' ' + req.method + ' ' + req.path + ' ' + std::to_string(res.status) + ' ' +
             (size.empty() ? "-" : size));
}

// Runs before routing. An origin that is not listed is not refused here: the request goes on, but
// without these headers a browser keeps the response from the page.
httplib::Server::HandlerResponse Stack::apply_cors(const httplib::Request& req,
                                                   httplib::Response& res) {
    auto origin = req.get_header_value("Origin");
    bool allowed = origin == m_names.dev_server_origin || origin == kHostPageOrigin;
    if (!allowed) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    // The allowed origin is echoed back, so a cache must not reuse the response for another
    // origin.
    res.set_header("Vary", "Origin");
    // Without this list a page's script could read only the few headers that browsers expose by
    // default; ETag and Retry-After are not among them.
    res.set_header("Access-Control-Expose-Headers",
                   "ETag, Last-Modified, Content-Length, Content-Type, Retry-After");
    // Both conditions together identify a preflight; any other OPTIONS request goes on to the
    // routes. The preflight is answered here and does not reach handle, so an injected fault does
    // not affect it.
    if (req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method")) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers",
                       "Authorization, Content-Type, Accept, Cache-Control, If-None-Match, "
                       "If-Modified-Since, Range");
        res.set_header("Access-Control-Max-Age", "600");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// The fallback page for website hosts, reached when no service has claimed the request.
void Stack::serve_website(const std::string& origin, const httplib::Request& req,
                          httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        send_error(res, default_error_for_status(405));
        return;
    }
    auto host = host_of_origin(origin);
    // Paths are compared exactly, trailing slash included: "/about" is served, "/about/" is a 404.
    if (req.path != "/" && req.path != "/editor/design" && req.path != "/dreamer/" &&
        req.path != "/about" && req.path != "/about/company/" && req.path != "/products" &&
        req.path != "/cases") {
        res.status = 404;
        res.set_content(
            "<!doctype html><meta charset=\"utf-8\"><title>404</title><p>页面不存在</p>",
            "text/html; charset=utf-8");
        return;
    }
    // The brand's website refuses to be framed, as the real one does (the client opens it in a
    // window of its own); the others allow the client's pages to frame them.
    if (host == host_of_origin("https://www.velmo.test")) {
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    } else {
        res.set_header("Content-Security-Policy",
                       "frame-ancestors velmo://localhost " + m_names.dev_server_origin);
    }
    // Host and path go into the HTML unescaped. That depends on the path being one of those listed
    // above and the host being one that m_names serves, so looser matching would call for
    // escaping.
    std::string page =
        "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
        host +
        "</title><body style=\"font-family:sans-serif;margin:48px\">"
        "<h1>" +
        host + "</h1><p>VELMO 本地演示站点 · " + req.path + "</p></body></html>";
    res.status = 200;
    res.set_content(page, "text/html; charset=utf-8");
}

// `origin` matters only for websites, where its host selects the content; the API and CDN branches
// ignore it.
void Stack::handle_site(Site site, const std::string& origin, const httplib::Request& req,
                        httplib::Response& res) {
    switch (site) {
        case Site::app_api:
            m_api.dispatch(req, res);
            return;
        case Site::cdn:
            // The release channel is asked first and claims just its manifest and package paths;
            // the CDN answers the rest.
            if (m_releases->handle(req, res)) {
                return;
            }
            m_cdn->handle(req, res);
            return;
        case Site::website:
            // Each service returns true once it has answered, and the || chain stops at the first
            // that does. The plain website page comes last because it answers whatever reaches it.
            if (m_design->handle(host_of_origin(origin), req, res) ||
                m_factory->handle(host_of_origin(origin), req, res) ||
                m_knowledge->handle_picture(host_of_origin(origin), req, res)) {
                return;
            }
            serve_website(origin, req, res);
            return;
    }
}

void Stack::handle(const httplib::Request& req, httplib::Response& res, bool tls) {
    // The loopback check covers the plain port only. Requests over TLS are told apart by host name
    // further down.
    if (!tls && !is_loopback_host(req.remote_addr)) {
        send_error(res, 403, "forbidden", "只接受本机请求");
        return;
    }
    // Control paths exist on the plain port alone; over TLS the same path is treated like any
    // other path of its host. Branching off before the fault lookup keeps a fault on all hosts
    // from blocking the call that clears it.
    if (!tls && req.path.starts_with("/__devstack/")) {
        handle_control(req, res);
        return;
    }
    // The plain API port is the application API; faults aimed at its host apply there too.
    auto host = tls ? request_host(req) : m_names.app_api_host;
    // Looked up once per request, so the same rule serves both the step before the handler and the
    // one after it.
    auto fault = m_faults.take(host, req);
    // True means that the fault has already produced the whole response, so no service sees the
    // request.
    if (fault && FaultTable::apply_before(*fault, res)) {
        return;
    }
    // The plain port leads to the API whatever the Host header says; only TLS requests are routed
    // by name.
    if (!tls) {
        handle_site(Site::app_api, m_api_origin_plain, req, res);
    } else if (host == m_names.app_api_host) {
        handle_site(Site::app_api, m_names.app_api_origin, req, res);
    } else if (host == m_names.cdn_host) {
        handle_site(Site::cdn, "https://" + host, req, res);
    } else if (m_names.serves(host)) {
        handle_site(Site::website, "https://" + host, req, res);
    } else {
        // 421 tells the client that this server does not answer for the host it asked for.
        send_error(res, 421, "misdirected_request", "该主机名不由本地服务提供");
        return;
    }
    // A fault that did not end the request earlier now alters the response the service produced.
    if (fault) {
        FaultTable::apply_after(*fault, res);
    }
}

void Stack::configure(httplib::Server& server, bool tls) {
    // In cpp-httplib a connection keeps its worker thread for as long as it is kept alive, so a
    // small pool could be used up by idle clients. The library takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(96); };
    server.set_payload_max_length(kMaxRequestBody);
    server.set_tcp_nodelay(true);
    // Address reuse, not the library's port sharing: a second stack on the same ports must fail
    // to start, and the connections a stopped stack leaves waiting must not hold its ports.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // An idle connection gives its worker back after 5 seconds. The timeouts below are given as
    // seconds and microseconds.
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(15, 0);
    server.set_write_timeout(60, 0);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return apply_cors(req, res);
    });
    auto handler = [this, tls](const httplib::Request& req, httplib::Response& res) {
        // The type error is caught first because it derives from std::exception; in the other
        // order a wrongly typed field would be reported as a 500.
        try {
            handle(req, res, tls);
        } catch (const nlohmann::json::type_error& error) {
            // A member of the request body had the wrong type (handlers read bodies with
            // typed accessors); that is the caller's mistake, not the server's.
            log_line(std::string("request with a wrongly typed member: ") + error.what());
            // Starting from a fresh response drops anything the handler had already written, so
            // the error body is not mixed with a partial answer.
            res = httplib::Response();
            send_error(res, 400, "invalid_request", "请求字段类型不正确");
        } catch (const std::exception& error) {
            log_line(std::string("handler failure: ") + error.what());
            res = httplib::Response();
            send_error(res, default_error_for_status(500));
        }
    };
    // One catch-all pattern per method, because handle does the real routing by host and path. The
    // library sends HEAD requests to the GET handlers.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Fills in a JSON error only where a failed response has no body. A response marked as
            // a fault keeps its empty body, since that may be the effect wanted, and a 416 is left
            // as it is.
            if (!res.body.empty() || res.has_header("X-Devstack-Fault") || res.status == 416) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            send_error(res, default_error_for_status(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger([this, tls](const httplib::Request& req, const httplib::Response& res) {
        log_request(req, res, tls);
    });
}

// Returns 1 if the certificate cannot be loaded or a listener cannot be bound, and 0 after an
// orderly stop. These failures come before any server thread starts, so there is nothing to join
// on those paths.
int Stack::run() {
    auto cert = m_options.tls_dir / "server.pem";
    auto key = m_options.tls_dir / "server-key.pem";
    httplib::SSLServer tls_server(cert.c_str(), key.c_str());
    if (!tls_server.is_valid()) {
        log_line("cannot load the TLS certificate from " + m_options.tls_dir.string());
        return 1;
    }
    httplib::Server api_server;
    configure(tls_server, true);
    configure(api_server, false);

    // `address` refers into m_options, so a port chosen here is seen by everything that reads the
    // options afterwards.
    auto bind = [this](httplib::Server& server, ListenAddress& address, const char* what) {
        // The system's cpp-httplib is a compiled library that listens with a backlog of 5 whatever
        // its header is told: a burst of parallel handshakes overflows that, and a dropped one
        // is retried only after a second. Its socket is taken as it is made and listened on again
        // with a deep backlog once bound.
        socket_t listener = INVALID_SOCKET;
        server.set_socket_options([&listener](socket_t socket) {
            httplib::default_socket_options(socket);
            listener = socket;
        });
        // Calling listen again on a socket that is already listening just changes its backlog, so
        // this can follow the library's own call.
        const auto deepen_backlog = [&] {
            if (listener != INVALID_SOCKET) {
                ::listen(listener, kListenBacklog);
            }
        };
        // Port 0 lets the system pick a free port, which is then stored in place of the 0. A fixed
        // port that is taken is an error, not a reason to try another.
        if (address.port == 0) {
            int port = server.bind_to_any_port(address.host);
            if (port <= 0) {
                throw std::runtime_error(std::string("cannot bind the ") + what + " listener");
            }
            address.port = static_cast<uint16_t>(port);
        } else if (!server.bind_to_port(address.host, address.port)) {
            throw std::runtime_error(std::string("cannot bind the ") + what + " listener on " +
                                     address.host + ":" + std::to_string(address.port));
        }
        deepen_backlog();
    };
    try {
        bind(tls_server, m_options.https, "TLS");
        bind(api_server, m_options.api, "application API");
    } catch (const std::exception& error) {
        log_line(error.what());
        return 1;
    }
    // Has to follow the bind: with a configured port of 0 and a chosen one of 40123, the origin
    // must end in ":40123". It is set before the server threads start, so they can read it without
    // a lock.
    m_api_origin_plain = "http://" + m_options.api.host + ":" + std::to_string(m_options.api.port);

    // Created after the TLS server is bound, because it is given that server's final address.
    ConnectProxy proxy(m_names, m_options.https,
                       [this](const std::string& line) { log_line(line); });
    try {
        m_options.proxy.port = proxy.bind(m_options.proxy);
    } catch (const std::exception& error) {
        log_line(error.what());
        return 1;
    }

    // listen_after_bind blocks until the server is stopped, so each server gets its own thread.
    // The sockets are already bound, so the addresses printed below are the real ones.
    std::thread tls_thread([&] { tls_server.listen_after_bind(); });
    std::thread api_thread([&] { api_server.listen_after_bind(); });
    proxy.start();

    auto address = [](const ListenAddress& a) { return a.host + ":" + std::to_string(a.port); };
    std::cout << "velmo-devstack ready (pid " << getpid() << ")\n"
              << "  proxy        http://" << address(m_options.proxy)
              << "  (CONNECT to *.test:443)\n"
              << "  app api      http://" << address(m_options.api) << kApiRoot << '\n'
              << "  tls          https://" << address(m_options.https) << "  (behind the proxy)\n"
              << "  control      http://" << address(m_options.api) << "/__devstack/v1/\n"
              << "  data         " << m_options.data_dir.string() << '\n'
              << std::flush;
    // Written last, so whoever waits for the file finds the listeners bound and the chosen ports
    // filled in.
    if (!m_options.ready_file.empty()) {
        nlohmann::json ready = {{"pid", getpid()},
                                {"proxy", "http://" + address(m_options.proxy)},
                                {"api", "http://" + address(m_options.api)},
                                {"https", "https://" + address(m_options.https)},
                                {"httpsPort", m_options.https.port},
                                {"ca", (m_options.tls_dir / "ca.pem").string()}};
        // The file is written under a temporary name in the same folder and then renamed. The
        // rename is atomic, so a reader sees either no new file or the complete JSON.
        auto temporary = m_options.ready_file;
        temporary += ".tmp";
        {
            // The inner scope closes the stream before the rename; otherwise the text could still
            // sit in the buffer when the file appears.
            std::ofstream out(temporary, std::ios::trunc);
            out << ready.dump(2) << '\n';
        }
        std::filesystem::rename(temporary, m_options.ready_file);
    }

    // sigwait requires both signals to be blocked, and threads inherit the mask of the thread that
    // starts them. The caller therefore has to block SIGTERM and SIGINT before calling run, or the
    // default action could end the process and skip the cleanup below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int received = 0;
    sigwait(&signals, &received);
    log_line(std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));

    // The proxy stops first, so no new tunnels head for the TLS server while it shuts down. Each
    // stop makes listen_after_bind return, without which the joins would wait forever.
    proxy.stop();
    tls_server.stop();
    api_server.stop();
    tls_thread.join();
    api_thread.join();
    if (!m_options.ready_file.empty()) {
        // The file may already be gone, and failing to remove it should not turn a normal stop
        // into an error.
        std::error_code ignored;
        std::filesystem::remove(m_options.ready_file, ignored);
    }
    log_line("stopped");
    return 0;
}

}  // namespace velmo::devstack
