// The knowledge assistant's answering endpoint: a small deterministic retrieval over the
// document library (the titles, subtitles and sections a dealer can read), an answer in
// markdown that cites the documents found, streamed as server-sent events (metadata,
// progress, delta, completed) or given as one JSON answer.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "auth_service.h"
#include "http_util.h"

namespace velmo::devstack {

class KnowledgeService {
  public:
    using LogLine = std::function<void(const std::string&)>;
    KnowledgeService(const std::filesystem::path& data_dir, AuthService& auth, LogLine log);

    void register_routes(Router& api);

    // The answer for a question (deterministic; exposed for tests of the retrieval).
    nlohmann::json answer_for(const std::string& question, const std::vector<std::string>& sections,
                              const std::string& conversation_id) const;

  private:
    void answers(const httplib::Request& req, httplib::Response& res);

    AuthService& m_auth;
    LogLine m_log;
    nlohmann::json m_documents;  // every document of the library
};

}  // namespace velmo::devstack
