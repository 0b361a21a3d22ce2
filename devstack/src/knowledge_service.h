// The knowledge assistant's answering endpoint: a small deterministic retrieval over the
// document library (the titles, subtitles and sections a dealer can read), an answer in
// markdown that cites the documents found, streamed as server-sent events (metadata,
// progress, delta, completed) or given as one JSON answer. Tests may make it play a named
// scenario instead (knowledge_scenarios.h). It also serves the pictures of the
// document-analysis service's image host that answers show.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "auth_service.h"
#include "http_util.h"

namespace velmo::devstack {

class KnowledgeService {
  public:
    using LogLine = std::function<void(const std::string&)>;
    KnowledgeService(const std::filesystem::path& data_dir, std::string image_host,
                     AuthService& auth, LogLine log);

    void register_routes(Router& api, Router& control);
    // Pictures of the image host ("/knowledge/<name>.jpg|png|webp"); false for other hosts.
    bool handle_picture(const std::string& host, const httplib::Request& req,
                        httplib::Response& res);
    void reset();

    // The answer for a question (deterministic; exposed for tests of the retrieval).
    nlohmann::json answer_for(const std::string& question, const std::vector<std::string>& sections,
                              const std::string& conversation_id) const;

  private:
    void answers(const httplib::Request& req, httplib::Response& res);
    void control_scenario(const httplib::Request& req, httplib::Response& res);
    // The scenario the next answer plays, if one is set (uses up one of its times).
    std::string take_scenario();

    std::string m_image_host;
    AuthService& m_auth;
    LogLine m_log;
    nlohmann::json m_documents;  // every document of the library
    std::mutex m_mutex;
    std::string m_scenario;
    int m_scenario_times = 0;  // -1: until cleared
};

}  // namespace velmo::devstack
