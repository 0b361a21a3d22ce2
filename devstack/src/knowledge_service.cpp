#include "knowledge_service.h"

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace velmo::devstack {
namespace {

const std::map<std::string, std::string> kSections = {
    {"brandCredentials", "BRAND_CREDENTIALS"}, {"productMaterials", "PRODUCT_MATERIALS"},
    {"designAcademy", "DESIGN_ACADEMY"},       {"salesEnablement", "SALES_ENABLEMENT"},
    {"storeOperations", "STORE_OPERATIONS"},   {"orderDelivery", "ORDER_DELIVERY"}};

// Unicode scalar values of valid UTF-8 text (the body parser has already checked it).
size_t scalar_count(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// Splits UTF-8 text into pieces of about `size` bytes without cutting a character.
std::vector<std::string> pieces(const std::string& text, size_t size) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + size);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::string sse(const std::string& event, const nlohmann::json& data) {
    return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace

KnowledgeService::KnowledgeService(const std::filesystem::path& data_dir, AuthService& auth,
                                   LogLine log)
    : m_auth(auth), m_log(std::move(log)) {
    std::ifstream in(data_dir / "api" / "member-documents.json");
    if (!in) {
        throw std::runtime_error("no member documents in " + data_dir.string());
    }
    m_documents = nlohmann::json::parse(in).at("documents");
}

void KnowledgeService::register_routes(Router& api) {
    api.add("POST", "/app/v1/velmo/knowledge/answers",
            [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                answers(req, res);
            });
}

nlohmann::json KnowledgeService::answer_for(const std::string& question,
                                            const std::vector<std::string>& sections,
                                            const std::string& conversation_id) const {
    // Score each document by the question's characters found in its title and subtitle
    // (Chinese questions have no spaces, so single characters are the practical unit).
    std::vector<std::pair<int, const nlohmann::json*>> scored;
    auto characters = pieces(question, 1);
    for (const auto& document : m_documents) {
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
            if (character.size() > 1 && haystack.find(character) != std::string::npos) {
                ++score;
            }
        }
        if (score > 0) {
            scored.emplace_back(score, &document);
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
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
            int pages = std::max(1, document->at("pageCount").get<int>());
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

void KnowledgeService::answers(const httplib::Request& req, httplib::Response& res) {
    auto caller = m_auth.authenticate(req);
    if (auto* error = std::get_if<ErrorBody>(&caller)) {
        send_error(res, *error);
        return;
    }
    const auto& user = std::get<Caller>(caller).account.user;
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
            auto found = id.is_string() ? kSections.find(id.get<std::string>()) : kSections.end();
            if (found == kSections.end()) {
                send_error(res, 400, "invalid_request", "资料范围无效");
                return;
            }
            sections.push_back(found->second);
        }
    }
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
    if (req.get_header_value("Accept").find("text/event-stream") == std::string::npos) {
        send_json(res, 200, answer);
        return;
    }
    // The stream: metadata, two progress stages, the answer in small deltas, completed.
    auto events = std::make_shared<std::vector<std::string>>();
    events->push_back(": stream opened\n\n");
    events->push_back(
        sse("metadata", {{"requestId", answer.at("requestId")}, {"status", "accepted"}}));
    events->push_back(sse("progress", {{"stage", "retrieving"}, {"message", "正在检索专业资料"}}));
    events->push_back(sse("progress", {{"stage", "analyzing"}, {"message", "正在梳理资料要点"}}));
    for (const auto& delta : pieces(answer.at("answer").get<std::string>(), 24)) {
        events->push_back(sse("delta", {{"delta", delta}}));
    }
    events->push_back(sse("completed", answer));
    auto next = std::make_shared<size_t>(0);
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream; charset=utf-8", [events, next](size_t, httplib::DataSink& sink) {
            if (*next >= events->size()) {
                sink.done();
                return true;
            }
            // A short pause between events, as a generating model has.
            if (*next > 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            const auto& event = (*events)[(*next)++];
            return sink.write(event.data(), event.size());
        });
}

}  // namespace velmo::devstack
