// The whole stack in one process: the TLS listener for every .test origin, the CONNECT proxy
// in front of it, the plain-HTTP application API for the development server, and the
// loopback-only control endpoint.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "faults.h"
#include "http_util.h"
#include "stack_config.h"

namespace velmo::devstack {

class AuthService;
class Cdn;
class ContentService;
class DesignService;
class KnowledgeService;
class FactoryLive;
class ReleaseChannel;

enum class Site { app_api, cdn, website };

class Stack {
  public:
    Stack(StackOptions options, ProfileNames names);
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // Binds every listener, prints the addresses, writes the ready file, then serves until
    // SIGTERM or SIGINT arrives (the caller blocks those signals beforehand). Gives the exit
    // status.
    int run();

    void log_line(const std::string& line);

  private:
    void handle(const httplib::Request& req, httplib::Response& res, bool tls);
    void handle_site(Site site, const std::string& origin, const httplib::Request& req,
                     httplib::Response& res);
    httplib::Server::HandlerResponse apply_cors(const httplib::Request& req,
                                                httplib::Response& res);
    void configure(httplib::Server& server, bool tls);
    void log_request(const httplib::Request& req, const httplib::Response& res, bool tls);
    void handle_control(const httplib::Request& req, httplib::Response& res);
    void reset_all();
    void serve_website(const std::string& host, const httplib::Request& req,
                       httplib::Response& res);

    StackOptions m_options;
    ProfileNames m_names;
    std::mutex m_log_mutex;
    std::string m_api_origin_plain;  // http://127.0.0.1:<bound port>
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<Cdn> m_cdn;
    std::unique_ptr<ContentService> m_content;
    std::unique_ptr<DesignService> m_design;
    std::unique_ptr<KnowledgeService> m_knowledge;
    std::unique_ptr<FactoryLive> m_factory;
    std::unique_ptr<ReleaseChannel> m_releases;
    Router m_api;
    Router m_control;
    FaultTable m_faults;
};

}  // namespace velmo::devstack
