// How the knowledge endpoint answers: the normal event stream of an answer, and the named
// scenarios tests ask for through the control endpoint (broken and edge-case streams, limits
// at and one past their edges, hostile markdown, pictures). Pure: a scenario is a list of
// writes, each sent after a pause, that the service plays back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::devstack {

struct StreamWrite {
    std::string bytes;
    int delay_ms = 0;  // pause before this write
};

struct KnowledgeReply {
    std::string content_type;
    std::vector<StreamWrite> writes;
};

inline constexpr size_t kKnowledgeLineLimit = 512 * 1024;
inline constexpr size_t kKnowledgeEventLimit = 512 * 1024;
inline constexpr size_t kKnowledgeEventNameLimit = 128;
inline constexpr size_t kKnowledgeResponseLimit = 8 * 1024 * 1024;

// The normal stream: metadata, two progress stages, the answer in small deltas, completed.
KnowledgeReply knowledge_stream(const nlohmann::json& answer, int delta_pause_ms = 15);
KnowledgeReply knowledge_json(const nlohmann::json& answer);

// Every scenario name, in a stable order.
const std::vector<std::string>& knowledge_scenario_names();

// The reply of a named scenario for this answer, or nothing for an unknown name.
// `image_host` is the document-analysis service's picture host.
std::optional<KnowledgeReply> knowledge_scenario(std::string_view name,
                                                 const nlohmann::json& answer,
                                                 std::string_view image_host);

// The bytes of a reply, all writes joined (for tests).
std::string joined(const KnowledgeReply& reply);

// UTF-8 text in pieces of about `size` bytes, never cutting a character.
std::vector<std::string> utf8_pieces(const std::string& text, size_t size);

}  // namespace velmo::devstack
