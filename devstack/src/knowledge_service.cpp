/*
 * Answers knowledge questions from a list of documents and draws the pictures that the answers
 * refer to. The constructor loads the documents; answers() then checks the caller and the body,
 * lets answer_for() score the documents, and sends the result as JSON or as a chunked stream. A
 * control route arms a named scenario for a number of requests, and take_scenario() counts it down
 * as answers are given. The scenario name and its count are shared between request handlers under
 * m_mutex, while the documents are only read after construction.
 */
#include "knowledge_service.h"

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "knowledge_scenarios.h"
#include "pictures.h"

namespace velmo::devstack {
namespace {

// Section ids as requests name them, mapped to the values in the documents' "section" field. An id
// that is not a key here is rejected by answers().
const std::map<std::string, std::string> kSections = {
    {"brandCredentials", "BRAND_CREDENTIALS"}, {"productMaterials", "PRODUCT_MATERIALS"},
    {"designAcademy", "DESIGN_ACADEMY"},       {"salesEnablement", "SALES_ENABLEMENT"},
    {"storeOperations", "STORE_OPERATIONS"},   {"orderDelivery", "ORDER_DELIVERY"}};

// Unicode scalar values of valid UTF-8 text (the body parser has already checked it).
size_t scalar_count(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        // Counts the bytes that start a character, so a three-byte Chinese character followed by a
        // letter counts as 2, not 4.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

KnowledgeService::KnowledgeService(const std::filesystem::path& data_dir, std::string image_host,
                                   AuthService& auth, LogLine log)
    : m_image_host(std::move(image_host)), m_auth(auth), m_log(std::move(log)) {
    std::ifstream in(data_dir / "api" / "member-documents.json");
    if (!in) {
        throw std::runtime_error("no member documents in " + data_dir.string());
    }
    // Malformed JSON or a missing "documents" member throws as well, so the service does not come
    // up without its data.
    m_documents = nlohmann::json::parse(in).at("documents");
}

// The handlers capture `this`, so the service must outlive their use by both routers.
void KnowledgeService::register_routes(Router& api, Router& control) {
    api.add("POST", "/app/v1/velmo/knowledge/answers",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                answers(req, res);
            });
    control.add("POST", "/__devstack/v1/knowledge/scenario",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    control_scenario(req, res);
                });
}

void KnowledgeService::reset() {
    std::lock_guard lock(m_mutex);
    m_scenario.clear();
    m_scenario_times = 0;
}

// An empty name clears the scenario. A negative `times` keeps it armed until it is cleared or
// replaced, because take_scenario() counts down positive values only.
void KnowledgeService::control_scenario(const httplib::Request& req, httplib::Response& res) {
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    auto name = body->value("name", std::string());
    int times = body->value("times", 1);
    const auto& names = knowledge_scenario_names();
    // Checking here is what lets answers() dereference the result of knowledge_scenario() without
    // a test.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        send_json(res, 400,
                  {{"code", "unknown_scenario"}, {"message", "没有该问答场景"}, {"names", names}});
        return;
    }
    // Name and count must change together, or a request running at the same time could pair the
    // new name with the old count.
    std::lock_guard lock(m_mutex);
    m_scenario = name;
    m_scenario_times = name.empty() ? 0 : times;
    m_log("control: knowledge scenario " + (name.empty() ? std::string("cleared") : name));
    send_json(res, 200, {{"name", name}, {"times", m_scenario_times}});
}

// Returns the scenario for one request and uses up one of its turns, or an empty string if none is
// armed. With a count of 2, two calls get the name and the third gets nothing.
std::string KnowledgeService::take_scenario() {
    std::lock_guard lock(m_mutex);
    if (m_scenario.empty() || m_scenario_times == 0) {
        return {};
    }
    // Copied before the clear below, which would otherwise empty the name about to be returned.
    auto name = m_scenario;
    // The first test keeps a negative count from being decremented, so it does not run out.
    if (m_scenario_times > 0 && --m_scenario_times == 0) {
        m_scenario.clear();
    }
    return name;
}

bool KnowledgeService::handle_picture(const std::string& host, const httplib::Request& req,
                                      httplib::Response& res) {
    // False leaves the request to the caller. From here on the result is true, even for a 404,
    // because the response has been filled in.
    if (host != m_image_host) {
        return false;
    }
    static const std::regex kPicture(R"(^/knowledge/([a-z0-9-]{1,64})\.(jpg|png|webp)$)");
    std::smatch match;
    if ((req.method != "GET" && req.method != "HEAD") ||
        !std::regex_match(req.path, match, kPicture)) {
        send_error(res, 404, "not_found", "图片不存在");
        return true;
    }
    // The name picks the scene: "elevation-walnut" is a panel wall in walnut, and so on.
    std::string name = match[1];
    PictureSpec spec;
    spec.seed = stable_hash(name);
    // The material is the part after the last hyphen. Without a hyphen rfind() gives npos, and
    // adding 1 wraps to 0, so the whole name is used.
    spec.material = material_from_name(name.substr(name.rfind('-') + 1));
    spec.composition = name.starts_with("detail") ? Composition::door : Composition::panel;
    spec.width = 960;
    spec.height = 600;
    spec.caption = "VELMO 资料图";
    auto image = render_picture(spec);
    const std::string format = match[2];
    if (format == "png") {
        res.set_content(encode_png(image), "image/png");
    } else if (format == "webp") {
        res.set_content(encode_webp(image, 82), "image/webp");
    } else {
        res.set_content(encode_jpeg(image, 82), "image/jpeg");
    }
    res.set_header("Cache-Control", "public, max-age=86400");
    return true;
}

nlohmann::json KnowledgeService::answer_for(const std::string& question,
                                            const std::vector<std::string>& sections,
                                            const std::string& conversation_id) const {
    // Score each document by the question's characters found in its title and subtitle
    // (Chinese questions have no spaces, so single characters are the practical unit).
    std::vector<std::pair<int, const nlohmann::json*>> scored;
    // A piece size of 1 yields whole characters, as utf8_pieces() extends each piece to the next
    // character start.
    auto characters = utf8_pieces(question, 1);
    for (const auto& document : m_documents) {
        // No sections means no filter, so a request with an empty sectionIds list searches all
        // documents.
        if (!sections.empty() &&
            std::find(sections.begin(), sections.end(),
                      document.at("section").get<std::string>()) == sections.end()) {
            continue;
        }
        std::string haystack = document.at("title").get<std::string>() +
                               document.at("subtitle").get<std::string>() +
                               document.at("typeLabel").get<std::string>();
        int score = 0;
        for (const auto& character : characters) {
            // Single-byte characters are skipped, so Latin letters, digits and spaces do not
            // score, and a question made of them alone finds nothing. A character repeated in the
            // question counts each time.
            if (character.size() > 1 && haystack.find(character) != std::string::npos) {
                ++score;
            }
        }
        if (score > 0) {
            // Points into m_documents, which stays unchanged while the answer is built.
            scored.emplace_back(score, &document);
        }
    }
    // Stable, so documents with equal scores keep their order in the file and the same question
    // cites the same ones.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // An explicit array, so a question without matches gives [] and not null.
    nlohmann::json citations = nlohmann::json::array();
    std::string answer;
    if (scored.empty()) {
        answer = "暂时没有在资料库中找到与“" + question +
                 "”直接相关的内容。可以换一种问法，或在资料中心按分类查找。";
    } else {
        answer = "关于“" + question + "”，资料库中有以下要点：\n\n";
        int index = 0;
        for (const auto& [score, document] : scored) {
            if (index == 3) {
                break;
            }
            ++index;
            // At least 1, because the next line divides by it.
            int pages = std::max(1, document->at("pageCount").get<int>());
            // Spreads the citations over different pages while staying within 1 to `pages`. With 5
            // pages, the citations numbered 1, 2 and 3 point to pages 4, 2 and 5.
            int page = 1 + (index * 3) % pages;
            const auto& title = document->at("title").get_ref<const std::string&>();
            answer += std::to_string(index) + ". **" + title + "**：" +
                      document->at("subtitle").get<std::string>() + "（第 " + std::to_string(page) +
                      " 页）[" + std::to_string(index) + "]\n";
            citations.push_back({{"documentId", document->at("id")},
                                 {"title", title},
                                 {"sectionId", document->at("section")},
                                 {"pageNumber", page},
                                 {"excerpt", document->at("subtitle").get<std::string>() + "。" +
                                                 document->at("typeLabel").get<std::string>() +
                                                 "，共 " + std::to_string(pages) + " 页。"}});
        }
        answer += "\n| 资料 | 页码 |\n| --- | --- |\n";
        for (const auto& citation : citations) {
            answer += "| " + citation.at("title").get<std::string>() + " | " +
                      std::to_string(citation.at("pageNumber").get<int>()) + " |\n";
        }
    }
    return {
        {"answer", answer},
        {"status", "completed"},
        {"conversationId",
         conversation_id.empty() ? "conv-" + sha256_hex(question).substr(0, 12) : conversation_id},
        {"citations", citations},
        {"suggestedQuestions",
         {"门墙柜一体化设计有哪些收口要点？", "上门测量需要准备什么？", "PMMA 高光门板如何保养？"}},
        {"corpusVersion", "2026-08-04-v1"},
        {"requestId", "kq-" + random_token(9)}};
}

// Every check comes before take_scenario(), so a rejected request does not use up a turn of an
// armed scenario.
void KnowledgeService::answers(const httplib::Request& req, httplib::Response& res) {
    auto caller = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&caller)) {
        send_error(res, *error);
        return;
    }
    const auto& user = std::get<Caller>(caller).account.user;
    // The permission is required only where the account lists permissions. An account without such
    // an array passes on to the body checks.
    if (user.contains("permissions") && user.at("permissions").is_array()) {
        const auto& permissions = user.at("permissions");
        if (std::find(permissions.begin(), permissions.end(), "velmo.knowledge.use") ==
            permissions.end()) {
            send_error(res, 403, "forbidden", "当前账号没有使用 AI 资料问答的权限");
            return;
        }
    }
    auto body = read_json_object(req, res);
    if (!body) {
        return;
    }
    if (!body->contains("question") || !body->at("question").is_string()) {
        send_error(res, 400, "invalid_request", "问题不能为空");
        return;
    }
    auto question = body->at("question").get<std::string>();
    // The limit below is in characters, not bytes: 1000 Chinese characters take 3000 bytes and are
    // accepted.
    auto size = scalar_count(question);
    if (size == 0 || question.find_first_not_of(" \t\r\n") == std::string::npos) {
        send_error(res, 400, "invalid_request", "问题不能为空");
        return;
    }
    if (size > 1000) {
        send_error(res, 400, "invalid_request", "问题内容过长");
        return;
    }
    std::vector<std::string> sections;
    if (body->contains("sectionIds")) {
        if (!body->at("sectionIds").is_array()) {
            send_error(res, 400, "invalid_request", "资料范围无效");
            return;
        }
        for (const auto& id : body->at("sectionIds")) {
            // An entry that is not a string is treated like an unknown id, and one bad entry
            // rejects the whole request.
            auto found = id.is_string() ? kSections.find(id.get<std::string>()) : kSections.end();
            if (found == kSections.end()) {
                send_error(res, 400, "invalid_request", "资料范围无效");
                return;
            }
            sections.push_back(found->second);
        }
    }
    // The history is checked for its shape and for at most 12 entries, but it does not influence
    // the answer.
    if (body->contains("history") &&
        (!body->at("history").is_array() || body->at("history").size() > 12)) {
        send_error(res, 400, "invalid_request", "对话历史格式无效");
        return;
    }
    std::string conversation;
    if (body->contains("conversationId") && body->at("conversationId").is_string()) {
        conversation = body->at("conversationId").get<std::string>();
    }
    auto answer = answer_for(question, sections, conversation);
    m_log("knowledge answer with " + std::to_string(answer.at("citations").size()) + " citations");
    auto scenario = take_scenario();
    bool stream = req.get_header_value("Accept").find("text/event-stream") != std::string::npos;
    // An armed scenario wins over the Accept header, so its reply is played back even to a client
    // that asked for JSON.
    if (scenario.empty() && !stream) {
        send_json(res, 200, answer);
        return;
    }
    auto reply = scenario.empty() ? knowledge_stream(answer)
                                  : *knowledge_scenario(scenario, answer, m_image_host);
    if (!scenario.empty()) {
        m_log("knowledge scenario " + scenario);
    }
    // The provider runs after this method has returned, so the writes and the position live on the
    // heap and are shared with the lambda. Only the writes are moved out, which leaves
    // reply.content_type intact for the call below.
    auto writes = std::make_shared<std::vector<StreamWrite>>(std::move(reply.writes));
    auto next = std::make_shared<size_t>(0);
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        reply.content_type, [writes, next](size_t, httplib::DataSink& sink) {
            // The library calls the provider again and again, and each call sends one write. After
            // the last write, one more call gets here and closes the stream.
            if (*next >= writes->size()) {
                sink.done();
                return true;
            }
            const auto& write = (*writes)[(*next)++];
            if (write.delay_ms > 0) {
                // Sleeps on the thread that serves this response, so a slow scenario occupies it
                // for the sum of its pauses.
                std::this_thread::sleep_for(std::chrono::milliseconds(write.delay_ms));
            }
            // A false result, for example after the client has disconnected, ends the transfer and
            // drops the remaining writes.
            return sink.write(write.bytes.data(), write.bytes.size());
        });
}

}  // namespace velmo::devstack
