// The knowledge answering endpoint: permission, request validation, the event stream and
// the single JSON answer, and citations that name real documents and pages.
#include <gtest/gtest.h>

#include <sstream>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

const std::string kAnswers = std::string(kApi) + "knowledge/answers";

std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

HttpResult ask(const nlohmann::json& session, const nlohmann::json& body, bool stream) {
    RequestOptions options;
    options.method = "POST";
    options.body = body.dump();
    options.headers = {
        "Content-Type: application/json", bearer(session),
        std::string("Accept: ") + (stream ? "text/event-stream" : "application/json")};
    return stack().request(kAnswers, options);
}

TEST(Knowledge, StreamsProgressDeltasAndACompletedAnswer) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000001");
    auto result = ask(session, {{"question", "木门产品手册在哪里看"}, {"locale", "zh-CN"}}, true);
    ASSERT_EQ(result.status, 200) << result.body;
    EXPECT_TRUE(result.header("content-type").starts_with("text/event-stream"));
    std::istringstream lines(result.body);
    std::string line;
    std::string event;
    std::string deltas;
    std::vector<std::string> names;
    nlohmann::json completed;
    while (std::getline(lines, line)) {
        if (line.starts_with("event: ")) {
            event = line.substr(7);
            names.push_back(event);
        } else if (line.starts_with("data: ")) {
            auto data = nlohmann::json::parse(line.substr(6));
            if (event == "delta") {
                deltas += data.at("delta").get<std::string>();
            } else if (event == "completed") {
                completed = data;
            }
        }
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "metadata");
    EXPECT_EQ(names.back(), "completed");
    EXPECT_NE(std::find(names.begin(), names.end(), "progress"), names.end());
    EXPECT_EQ(deltas, completed.at("answer"));
    ASSERT_FALSE(completed.at("citations").empty());
    auto library = stack().get(std::string(kApi) + "content/manifest");  // the stack is up
    EXPECT_EQ(library.status, 200);
    EXPECT_EQ(completed.at("citations")[0].at("documentId"), "velmo-door-catalog");
    EXPECT_GE(completed.at("citations")[0].at("pageNumber").get<int>(), 1);
    EXPECT_FALSE(completed.at("suggestedQuestions").empty());
}

TEST(Knowledge, JsonAnswerAndRequestRules) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000004");
    auto json = ask(session, {{"question", "安装手册"}, {"sectionIds", {"orderDelivery"}}}, false);
    ASSERT_EQ(json.status, 200);
    const nlohmann::json answer = json.json();
    for (const auto& citation : answer.at("citations")) {
        EXPECT_EQ(citation.at("sectionId"), "ORDER_DELIVERY");
    }
    struct Case {
        nlohmann::json body;
        std::string message;
    };
    for (const auto& item : std::vector<Case>{
             {{{"question", "   "}}, "问题不能为空"},
             {{{"question", 42}}, "问题不能为空"},
             {{{"question", std::string(1001 * 3, 'a')}}, "问题内容过长"},
             {{{"question", "手册"}, {"sectionIds", {"everything"}}}, "资料范围无效"}}) {
        auto result = ask(session, item.body, true);
        EXPECT_EQ(result.status, 400) << item.body.dump().substr(0, 80);
        EXPECT_EQ(result.json().at("message"), item.message);
    }
    auto forbidden = ask(stack().sign_in("13800000003"), {{"question", "手册"}}, true);
    EXPECT_EQ(forbidden.status, 403);
}

}  // namespace
}  // namespace velmo::devstack::testing
