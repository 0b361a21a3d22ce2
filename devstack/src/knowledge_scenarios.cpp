/*
 * Turns an answer in JSON into replies that can be played back as timed writes: normal event
 * streams, plain JSON, and variants that are broken or padded to an exact size. parts_of() renders
 * the answer into events, stream_of() puts them in order as writes, and the helpers around them
 * change the text, the line ends or the write boundaries. scenarios() maps a name to a builder
 * that combines these helpers, and knowledge_scenario() looks the name up and runs the builder.
 * The table and the name list taken from it are built on first use and then stay as they are.
 */
#include "knowledge_scenarios.h"

#include <algorithm>
#include <functional>
#include <map>

namespace velmo::devstack {
namespace {

using Events = std::vector<std::string>;

// Exactly this type: the HTTP library compresses every other text type, and a compressed stream
// is held back in the compressor instead of reaching the client event by event.
const std::string kEventStream = "text/event-stream";
const std::string kJson = "application/json; charset=utf-8";

// The blank line ends the event. dump() without an indent escapes line feeds inside strings, so
// the payload stays on a single data line whatever the answer contains.
std::string sse(const std::string& event, const nlohmann::json& data) {
    return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

// Continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Lead bytes start with 11. In the three bytes E9 97 A8 of one Chinese character, E9 matches here
// and the other two match is_continuation().
bool is_multibyte_lead(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0xC0;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text. Turning "\n" into "\r\n" would otherwise find
    // the same line feed again and never end.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Events already rendered to text but not yet split into writes, so a scenario can drop, extend or
// insert events before stream_of() fixes the order.
struct Parts {
    std::string head;                 // metadata and progress
    std::vector<std::string> deltas;  // one event each
    // The closing event. Empty means the stream just stops, and the error-event scenario puts an
    // error event here instead.
    std::string completed;
};

// Throws if the answer has no "answer" string, while a missing requestId becomes an empty one.
// Without `named_deltas` the event line is left out, and a client then sees the default type
// "message".
Parts parts_of(const nlohmann::json& answer, bool named_deltas = true) {
    Parts parts;
    parts.head =
        sse("metadata", {{"requestId", answer.value("requestId", "")}, {"status", "accepted"}}) +
        sse("progress", {{"stage", "retrieving"}, {"message", "正在检索专业资料"}}) +
        sse("progress", {{"stage", "analyzing"}, {"message", "正在梳理资料要点"}});
    // dump() throws on broken UTF-8, so the text has to be cut between characters. 24 bytes hold
    // eight three-byte Chinese characters.
    for (const auto& piece : utf8_pieces(answer.at("answer").get<std::string>(), 24)) {
        nlohmann::json data = {{"delta", piece}};
        parts.deltas.push_back(named_deltas ? sse("delta", data) : "data: " + data.dump() + "\n\n");
    }
    parts.completed = sse("completed", answer);
    return parts;
}

KnowledgeReply stream_of(const Parts& parts, int pause_ms) {
    KnowledgeReply reply{kEventStream, {}};
    // The opening comment line is ignored by event-stream parsers. It goes out with the head in
    // one write without a pause, so the client has bytes at once.
    reply.writes.push_back({": stream opened\n\n" + parts.head, 0});
    for (const auto& delta : parts.deltas) {
        reply.writes.push_back({delta, pause_ms});
    }
    if (!parts.completed.empty()) {
        reply.writes.push_back({parts.completed, pause_ms});
    }
    return reply;
}

// The same bytes, cut into writes wherever `cut_after(bytes, index)` holds.
KnowledgeReply recut(const KnowledgeReply& reply,
                     const std::function<bool(const std::string&, size_t)>& cut_after,
                     int pause_ms) {
    // Joining first drops the old write boundaries and their pauses, so the new cuts depend on the
    // bytes alone.
    std::string bytes = joined(reply);
    KnowledgeReply out{reply.content_type, {}};
    size_t start = 0;
    for (size_t index = 0; index < bytes.size(); ++index) {
        // The last byte is never offered to `cut_after`, so a predicate may read bytes[index + 1],
        // and the final write below is not empty unless the whole reply is.
        if (index + 1 < bytes.size() && cut_after(bytes, index)) {
            out.writes.push_back({bytes.substr(start, index + 1 - start), pause_ms});
            start = index + 1;
        }
    }
    out.writes.push_back({bytes.substr(start), pause_ms});
    return out;
}

// Replacing every line feed touches only the framing, because line feeds within the JSON are
// escaped as a backslash and an n.
KnowledgeReply with_line_ends(const nlohmann::json& answer, std::string_view line_end) {
    auto reply = stream_of(parts_of(answer), 15);
    for (auto& write : reply.writes) {
        write.bytes = replace_all(write.bytes, "\n", line_end);
    }
    return reply;
}

// The prefix becomes a write of its own, ahead of the opening comment. For a byte order mark this
// matters, since it counts as one only at the very start of the stream.
KnowledgeReply prefixed(const nlohmann::json& answer, std::string prefix) {
    auto reply = stream_of(parts_of(answer), 15);
    reply.writes.insert(reply.writes.begin(), StreamWrite{std::move(prefix), 0});
    return reply;
}

// A comment line of exactly `bytes` bytes before its line feed.
std::string comment_line(size_t bytes) {
    // The colon is one of the counted bytes, so `bytes` must be at least 1: comment_line(3) gives
    // ":xx" and the line feed.
    return ":" + std::string(bytes - 1, 'x') + "\n";
}

// A delta event whose two data lines weigh `size` (each value's bytes plus one), with the line
// feed that joins them between JSON members.
std::string event_of_size(size_t size) {
    // The delta is empty and the bulk sits in the extra members p and q, so an accepted event adds
    // no text to the answer.
    std::string first = "{\"delta\":\"\",\"p\":\"" + std::string(200'000, 'p') + "\",";
    // What remains after the first line plus one, and the second line's own plus one. For 524288
    // the first line has 200019 bytes, which leaves 324267 for the second.
    size_t second_length = size - (first.size() + 1) - 1;
    // The 7 bytes are the member's fixed characters around the run of q: five before it and two
    // after it. `size` must therefore be at least 200028, or the unsigned subtractions wrap.
    std::string second = "\"q\":\"" + std::string(second_length - 7, 'q') + "\"}";
    return "event: delta\ndata: " + first + "\ndata: " + second + "\n\n";
}

// The normal stream after comment lines, `total` bytes in all.
KnowledgeReply stream_of_size(const nlohmann::json& answer, size_t total) {
    auto events = joined(stream_of(parts_of(answer), 0));
    KnowledgeReply reply{kEventStream, {}};
    // `total` must not be smaller than the normal stream, since the difference is unsigned.
    size_t filler = total - events.size();
    std::string lines;
    while (filler > 0) {
        // Stopping at filler - 2 avoids a remainder of one byte, which is too short for a comment
        // line. With 1025 bytes left the lines are 1023 and 2 bytes long, not 1024 and 1.
        size_t line = filler <= 1024 ? filler : std::min<size_t>(1024, filler - 2);
        // comment_line() adds the line feed itself, hence line - 1. A filler of exactly one byte
        // can only be a blank line, which dispatches no event.
        lines += line == 1 ? "\n" : comment_line(line - 1);
        filler -= line;
    }
    for (size_t at = 0; at < lines.size(); at += 64 * 1024) {
        reply.writes.push_back({lines.substr(at, 64 * 1024), 0});
    }
    reply.writes.push_back({events, 0});
    return reply;
}

// `total` must be at least the size of the dumped answer.
KnowledgeReply json_of_size(const nlohmann::json& answer, size_t total) {
    std::string body = answer.dump();
    // Spaces after the closing brace are valid JSON whitespace, so the padded body still parses to
    // the same answer.
    body += std::string(total - body.size(), ' ');
    KnowledgeReply reply{kJson, {}};
    for (size_t at = 0; at < body.size(); at += 64 * 1024) {
        reply.writes.push_back({body.substr(at, 64 * 1024), 0});
    }
    return reply;
}

// `extra` must be a complete event with its blank line, as it is sent unchanged as a write of its
// own.
KnowledgeReply with_extra_event(const nlohmann::json& answer, const std::string& extra) {
    auto parts = parts_of(answer);
    // After the first delta, so some text has arrived when the extra event fails.
    auto at = parts.deltas.empty() ? parts.deltas.end() : parts.deltas.begin() + 1;
    parts.deltas.insert(at, extra);
    return stream_of(parts, 15);
}

// Works on its own copy of the answer and replaces just the text. Each script payload stores a
// different label in the same window variable, so its value tells which one ran. The pictures mix
// `image_host` over https and http with a foreign host and a data URI, to show how each kind is
// treated.
nlohmann::json hostile_answer(nlohmann::json answer, std::string_view image_host) {
    std::string host(image_host);
    answer["answer"] =
        "## 安全检查\n\n"
        "<script>window.__velmoInjected = 'script';</script>\n\n"
        "<img src=\"https://" +
        host +
        "/knowledge/hostile-oak.jpg\" "
        "onerror=\"window.__velmoInjected = 'onerror'\" alt=\"门板样图\">\n\n"
        "<iframe src=\"https://www.velmo.test/\"></iframe>\n\n"
        "<div style=\"position:fixed;inset:0;background:#c00\" "
        "onclick=\"window.__velmoInjected = 'onclick'\">样式与事件处理会被移除。</div>\n\n"
        "[脚本链接](javascript:window.__velmoInjected='link') · "
        "<a href=\"javascript:window.__velmoInjected='html-link'\">另一个脚本链接</a> · "
        "[品牌官网](https://www.velmo.test/about)\n\n"
        "![可升级配图](http://" +
        host +
        "/knowledge/upgrade-walnut.jpg)\n\n"
        "![外站配图](https://images.example.test/tracker.png)\n\n"
        "![内嵌配图](data:image/png;base64,iVBORw0KGgo=)\n\n"
        "<picture><source srcset=\"https://images.example.test/source.png\">"
        "<img src=\"https://" +
        host +
        "/knowledge/picture-ash.jpg\" alt=\"源集配图\"></picture>\n\n"
        "<svg onload=\"window.__velmoInjected = 'svg'\"><script>window.__velmoInjected = "
        "'svg-script'"
        "</script></svg>\n\n"
        "<form action=\"https://www.velmo.test/\"><input type=\"text\" name=\"q\"></form>\n";
    return answer;
}

// One picture uses https and the other http on the same host, and a table follows them. The file
// names fit the pattern that KnowledgeService::handle_picture() accepts.
nlohmann::json picture_answer(nlohmann::json answer, std::string_view image_host) {
    std::string host(image_host);
    answer["answer"] =
        "门墙柜一体化设计先统一**完成面**，再排布柜体与门洞。资料库中的两张示意：\n\n"
        "![门墙柜立面示意](https://" +
        host +
        "/knowledge/elevation-walnut.jpg \"立面示意\")\n\n"
        "![柜体收口节点](http://" +
        host +
        "/knowledge/detail-oak.jpg)\n\n"
        "| 部位 | 建议 |\n| --- | --- |\n| 门洞 | 先定完成面，再留 10 mm 调整缝 |\n"
        "| 柜体 | 顶天立地时预留 20 mm 收口 |\n";
    return answer;
}

using Builder = std::function<KnowledgeReply(const nlohmann::json&, std::string_view)>;

// std::less<> lets find() take a string_view without building a string. The map's key order is
// also the order of knowledge_scenario_names(), so a new entry needs no second registration.
const std::map<std::string, Builder, std::less<>>& scenarios() {
    static const std::map<std::string, Builder, std::less<>> table = {
        {"error-event",
         [](const nlohmann::json& answer, std::string_view) {
             auto parts = parts_of(answer);
             // Keeps at most three deltas, so the error arrives in the middle of the answer.
             // Without the minimum, resize() would pad a shorter answer with empty strings.
             parts.deltas.resize(std::min<size_t>(3, parts.deltas.size()));
             parts.completed = sse("error", {{"code", "generation_interrupted"},
                                             {"message", "生成服务暂时中断，请稍后重试"},
                                             {"retryable", true},
                                             {"retryAfterSeconds", 5}});
             return stream_of(parts, 15);
         }},
        {"no-completed",
         [](const nlohmann::json& answer, std::string_view) {
             auto parts = parts_of(answer);
             // stream_of() skips an empty closing event, so the stream ends after the last delta.
             parts.completed.clear();
             return stream_of(parts, 15);
         }},
        {"crlf",
         [](const nlohmann::json& a, std::string_view) { return with_line_ends(a, "\r\n"); }},
        {"lone-cr",
         [](const nlohmann::json& a, std::string_view) { return with_line_ends(a, "\r"); }},
        {"bom", [](const nlohmann::json& answer,
                   std::string_view) { return prefixed(answer, "\xEF\xBB\xBF"); }},
        {"unnamed-events", [](const nlohmann::json& answer,
                              std::string_view) { return stream_of(parts_of(answer, false), 15); }},
        {"done-and-unknown",
         [](const nlohmann::json& answer, std::string_view) {
             auto parts = parts_of(answer);
             for (auto& delta : parts.deltas) {
                 // Appended to the delta's own string, so all three events arrive in one write and
                 // the client has to separate them.
                 delta += "event: usage\ndata: {\"tokens\":24}\n\ndata: [DONE]\n\n";
             }
             parts.completed += "data: [DONE]\n\n";
             return stream_of(parts, 15);
         }},
        {"heartbeats",
         [](const nlohmann::json& answer, std::string_view) {
             auto parts = parts_of(answer);
             for (auto& delta : parts.deltas) {
                 // The second comment has no blank line after it, so it belongs to the same block
                 // as the delta event that follows.
                 delta = ": keep-alive\n\n:\n" + delta;
             }
             return stream_of(parts, 15);
         }},
        {"split-utf8",
         [](const nlohmann::json& answer, std::string_view) {
             // Every write ends after the first byte of a multi-byte character.
             return recut(
                 stream_of(parts_of(answer), 0),
                 [](const std::string& bytes, size_t index) {
                     return is_multibyte_lead(bytes[index]) && is_continuation(bytes[index + 1]);
                 },
                 3);
         }},
        {"split-crlf",
         [](const nlohmann::json& answer, std::string_view) {
             // The carriage return and its line feed land in different writes, so a reader must
             // remember the first to avoid counting two line ends.
             return recut(
                 with_line_ends(answer, "\r\n"),
                 [](const std::string& bytes, size_t index) { return bytes[index] == '\r'; }, 3);
         }},
        {"line-at-limit",
         [](const nlohmann::json& answer, std::string_view) {
             // 524288 bytes before the line feed, with the colon counted. The next scenario sends
             // one byte more.
             return prefixed(answer, comment_line(kKnowledgeLineLimit));
         }},
        {"line-over-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return prefixed(answer, comment_line(kKnowledgeLineLimit + 1));
         }},
        {"event-at-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return with_extra_event(answer, event_of_size(kKnowledgeEventLimit));
         }},
        {"event-over-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return with_extra_event(answer, event_of_size(kKnowledgeEventLimit + 1));
         }},
        {"name-at-limit",
         [](const nlohmann::json& answer, std::string_view) {
             // The name is unknown to the client and its data is an empty object, so the length of
             // the name is what the two scenarios vary.
             return with_extra_event(
                 answer, "event: " + std::string(kKnowledgeEventNameLimit, 'n') + "\ndata: {}\n\n");
         }},
        {"name-over-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return with_extra_event(
                 answer,
                 "event: " + std::string(kKnowledgeEventNameLimit + 1, 'n') + "\ndata: {}\n\n");
         }},
        {"stream-at-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return stream_of_size(answer, kKnowledgeResponseLimit);
         }},
        {"stream-over-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return stream_of_size(answer, kKnowledgeResponseLimit + 1);
         }},
        {"json-at-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return json_of_size(answer, kKnowledgeResponseLimit);
         }},
        {"json-over-limit",
         [](const nlohmann::json& answer, std::string_view) {
             return json_of_size(answer, kKnowledgeResponseLimit + 1);
         }},
        {"invalid-utf8",
         [](const nlohmann::json& answer, std::string_view) {
             // Written by hand because sse() would throw here: dump() refuses bytes that are not
             // valid UTF-8.
             return with_extra_event(answer, "event: delta\ndata: {\"delta\":\"\xFF\xFE\"}\n\n");
         }},
        {"non-json",
         [](const nlohmann::json& answer, std::string_view) {
             return with_extra_event(answer, "event: delta\ndata: {not json}\n\n");
         }},
        {"too-many-citations",
         [](const nlohmann::json& answer, std::string_view) {
             auto crowded = answer;
             // Repeats the answer's first citation, or a minimal stand-alone one when the question
             // matched no document.
             auto citation = answer.at("citations").empty()
                                 ? nlohmann::json{{"documentId", "doc"}, {"title", "资料"}}
                                 : answer.at("citations")[0];
             crowded["citations"] = nlohmann::json::array();
             for (int index = 0; index < 1001; ++index) {
                 crowded["citations"].push_back(citation);
             }
             // Only the completed event grows, since the other events carry no citations.
             return knowledge_stream(crowded);
         }},
        {"slow", [](const nlohmann::json& answer,
                    std::string_view) { return knowledge_stream(answer, 300); }},
        {"empty-json",
         [](const nlohmann::json& answer, std::string_view) {
             auto empty = answer;
             empty["answer"] = "";
             return knowledge_json(empty);
         }},
        {"markdown-hostile",
         [](const nlohmann::json& answer, std::string_view host) {
             return knowledge_stream(hostile_answer(answer, host));
         }},
        {"pictures",
         [](const nlohmann::json& answer, std::string_view host) {
             return knowledge_stream(picture_answer(answer, host));
         }},
    };
    return table;
}

}  // namespace

// `size` must be at least 1, or `start` would not advance. An empty text gives no pieces, and a
// size of 1 gives one piece per character, which KnowledgeService::answer_for() relies on.
std::vector<std::string> utf8_pieces(const std::string& text, size_t size) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + size);
        // Moves the cut forward to the next character start, so a piece can exceed `size`. One
        // ASCII letter followed by Chinese text is first cut at 25 bytes instead of 24.
        while (end < text.size() && is_continuation(text[end])) {
            ++end;
        }
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The pause applies before each delta and before the completed event, not before the head.
KnowledgeReply knowledge_stream(const nlohmann::json& answer, int delta_pause_ms) {
    return stream_of(parts_of(answer), delta_pause_ms);
}

KnowledgeReply knowledge_json(const nlohmann::json& answer) {
    return {kJson, {{answer.dump(), 0}}};
}

const std::vector<std::string>& knowledge_scenario_names() {
    // Filled once from the table's keys, so the returned reference stays valid for the life of the
    // program.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, builder] : scenarios()) {
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

std::optional<KnowledgeReply> knowledge_scenario(std::string_view name,
                                                 const nlohmann::json& answer,
                                                 std::string_view image_host) {
    auto found = scenarios().find(name);
    if (found == scenarios().end()) {
        return std::nullopt;
    }
    return found->second(answer, image_host);
}

// Pauses and write boundaries are lost. recut() and stream_of_size() build on this to lay out the
// bytes anew.
std::string joined(const KnowledgeReply& reply) {
    std::string out;
    for (const auto& write : reply.writes) {
        out += write.bytes;
    }
    return out;
}

}  // namespace velmo::devstack
