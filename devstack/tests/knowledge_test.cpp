// The knowledge answering endpoint: permission, request validation, the event stream and
// the single JSON answer, and citations that name real documents and pages.
#include <gtest/gtest.h>

#include <sstream>

#include "knowledge_scenarios.h"
#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

// Tests the knowledge answering endpoint and the scripted answers that stand in for it. The
// endpoint tests sign in, post a question through one helper and read the reply either as an event
// stream or as one JSON body. The scenario tests build the scripted bytes directly in the process
// and measure them with two small helpers, because a limit case is useful just when its size is
// exact. The last tests play scenarios and change permissions through the control endpoint, which
// alters shared state, so they reset the stack first.
const std::string kAnswers = std::string(kApi) + "knowledge/answers";

std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

// The flag changes nothing but the Accept header; the URL and the body are the same for both kinds
// of answer.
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
    // A small event stream reader: the last event name seen applies to the data lines after it.
    // For "event: delta" followed by a data line, the name is stored first and then decides where
    // the data goes. The numbers 7 and 6 are the lengths of "event: " and "data: ".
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
    // Stops here on an empty stream, since front() and back() below need at least one name.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "metadata");
    EXPECT_EQ(names.back(), "completed");
    EXPECT_NE(std::find(names.begin(), names.end(), "progress"), names.end());
    // The pieces joined in order must give exactly the final answer, so a client may show the
    // deltas as they arrive without a jump at the end.
    EXPECT_EQ(deltas, completed.at("answer"));
    ASSERT_FALSE(completed.at("citations").empty());
    auto library = stack().get(std::string(kApi) + "content/manifest");  // the stack is up
    EXPECT_EQ(library.status, 200);
    EXPECT_EQ(completed.at("citations")[0].at("documentId"), "velmo-door-catalog");
    // Page numbers count from 1.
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
        // The request writes the section as "orderDelivery" but citations return it as
        // "ORDER_DELIVERY", so the two cannot be compared directly.
        EXPECT_EQ(citation.at("sectionId"), "ORDER_DELIVERY");
    }
    struct Case {
        nlohmann::json body;
        std::string message;
    };
    // A question of spaces and one that is a number get the same message as an empty one. The long
    // question has 1001 * 3 = 3003 characters, and the last case fails on its section and not on
    // its question.
    for (const auto& item : std::vector<Case>{
             {{{"question", "   "}}, "问题不能为空"},
             {{{"question", 42}}, "问题不能为空"},
             {{{"question", std::string(1001 * 3, 'a')}}, "问题内容过长"},
             {{{"question", "手册"}, {"sectionIds", {"everything"}}}, "资料范围无效"}}) {
        // The request asks for a stream, yet a refusal comes as plain JSON with a message, so a
        // client has to look at the status before it reads events.
        auto result = ask(session, item.body, true);
        // The failure text is cut to 80 bytes because one of the questions is thousands of bytes
        // long.
        EXPECT_EQ(result.status, 400) << item.body.dump().substr(0, 80);
        EXPECT_EQ(result.json().at("message"), item.message);
    }
    auto forbidden = ask(stack().sign_in("13800000003"), {{"question", "手册"}}, true);
    EXPECT_EQ(forbidden.status, 403);
}

// ---- Scenarios for the client's tests ----------------------------------------------------------

const nlohmann::json kAnswer = {{"answer", "门墙柜一体化先定完成面。"},
                                {"citations", {{{"documentId", "doc-1"}, {"title", "手册"}}}},
                                {"requestId", "kq-1"}};

// The longest line of a stream (line ends LF, CRLF or CR), in bytes.
size_t longest_line(const std::string& bytes) {
    size_t longest = 0;
    size_t start = 0;
    // The loop goes one past the end so that a last line without a line end counts too; the size
    // is tested first, so that position is not read. In "ab\r\ncde" the lengths found are 2, 0 and
    // 3. The 0 between CR and LF cannot change the maximum, so CRLF needs no special case.
    for (size_t index = 0; index <= bytes.size(); ++index) {
        if (index == bytes.size() || bytes[index] == '\n' || bytes[index] == '\r') {
            longest = std::max(longest, index - start);
            start = index + 1;
        }
    }
    return longest;
}

// The data size of the largest event as a client counts it: each data value's bytes plus one.
size_t largest_event(const std::string& bytes) {
    size_t largest = 0;
    size_t current = 0;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        // A blank line ends an event, so the count starts again. This relies on LF line ends,
        // because with CRLF the blank line would still hold a CR.
        if (line.empty()) {
            current = 0;
        } else if (line.starts_with("data:")) {
            // One space after the colon belongs to the syntax and not to the value. "data: abc"
            // adds 9 - 6 + 1 = 4 and "data:de" adds 7 - 5 + 1 = 3, so an event with both lines
            // counts 7.
            current += line.size() - (line.starts_with("data: ") ? 6 : 5) + 1;
            largest = std::max(largest, current);
        }
    }
    return largest;
}

TEST(KnowledgeScenarios, LimitsSitExactlyAtAndOnePastTheirEdges) {
    // Builds a scenario and joins its separate writes into one string. The result is dereferenced
    // at once, so the name must be one that knowledge_scenario knows.
    auto bytes = [](std::string_view name) {
        return joined(*knowledge_scenario(name, kAnswer, "docimg.velmo-ai.test"));
    };
    // The cases come in pairs, one exactly at a limit and one a single byte over it, so that a
    // client which is off by one fails on one of the two.
    EXPECT_EQ(bytes("stream-at-limit").size(), kKnowledgeResponseLimit);
    EXPECT_EQ(bytes("stream-over-limit").size(), kKnowledgeResponseLimit + 1);
    EXPECT_EQ(bytes("json-at-limit").size(), kKnowledgeResponseLimit);
    EXPECT_EQ(bytes("json-over-limit").size(), kKnowledgeResponseLimit + 1);
    // The body is still valid JSON with the original answer, so its size is the one thing a client
    // could object to.
    EXPECT_EQ(nlohmann::json::parse(bytes("json-at-limit")).at("answer"), kAnswer.at("answer"));
    EXPECT_EQ(longest_line(bytes("line-at-limit")), kKnowledgeLineLimit);
    EXPECT_EQ(longest_line(bytes("line-over-limit")), kKnowledgeLineLimit + 1);
    // The bulk is spread over short lines, so that the total size is what gets tested here and not
    // the length of a line.
    EXPECT_LE(longest_line(bytes("stream-at-limit")), 1024U);
    EXPECT_EQ(largest_event(bytes("event-at-limit")), kKnowledgeEventLimit);
    EXPECT_EQ(largest_event(bytes("event-over-limit")), kKnowledgeEventLimit + 1);
    // The line end is part of the search text; without it, a name of 129 letters would also match
    // a search for 128.
    EXPECT_NE(bytes("name-at-limit").find("event: " + std::string(128, 'n') + "\n"),
              std::string::npos);
    EXPECT_NE(bytes("name-over-limit").find("event: " + std::string(129, 'n') + "\n"),
              std::string::npos);
}

TEST(KnowledgeScenarios, SplitWritesCutInsideCharactersAndBetweenCarriageReturnAndLineFeed) {
    auto utf8 = knowledge_scenario("split-utf8", kAnswer, "h");
    ASSERT_GT(utf8->writes.size(), 10U);
    // The last write is left out, as it ends with the stream and not at a cut. Writing index + 1 <
    // size avoids the wrap-around that size - 1 has at zero.
    for (size_t index = 0; index + 1 < utf8->writes.size(); ++index) {
        const auto& bytes = utf8->writes[index].bytes;
        // In UTF-8 the first byte of a multi-byte character has both top bits set, while the
        // following bytes have just the higher one. For E6 89 8B, E6 & C0 is C0 but 89 & C0 is 80.
        // So each cut falls right after a first byte, and a client that decodes write by write
        // would break the character.
        EXPECT_EQ(static_cast<unsigned char>(bytes.back()) & 0xC0, 0xC0) << index;
    }
    auto crlf = knowledge_scenario("split-crlf", kAnswer, "h");
    // Each cut falls between CR and LF. A client that takes the CR as a line end must then ignore
    // the LF that opens the next write, or it sees a blank line and ends the event too early.
    for (size_t index = 0; index + 1 < crlf->writes.size(); ++index) {
        EXPECT_EQ(crlf->writes[index].bytes.back(), '\r');
        EXPECT_EQ(crlf->writes[index + 1].bytes.front(), '\n');
    }
    // Splitting moves the write boundaries and nothing else; the joined bytes equal the ordinary
    // stream.
    EXPECT_EQ(joined(*utf8), joined(knowledge_stream(kAnswer)));
}

TEST(KnowledgeScenarios, TheControlPlaysANamedScenarioForTheNextAnswers) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000001");
    auto unknown = stack().control("knowledge/scenario", {{"name", "nonsense"}});
    EXPECT_EQ(unknown.status, 400);
    // The refusal lists the known names, so a mistyped one is easy to correct.
    EXPECT_FALSE(unknown.json().at("names").empty());

    ASSERT_EQ(stack().control("knowledge/scenario", {{"name", "lone-cr"}, {"times", 2}}).status,
              200);
    // The count of 2 covers exactly these two questions, and the third below gets the normal
    // answer again. With lone CR line ends the whole body holds no LF, so a reader that splits on
    // LF alone would find no event.
    for (int round = 0; round < 2; ++round) {
        auto played = ask(session, {{"question", "手册"}}, true);
        EXPECT_EQ(played.body.find('\n'), std::string::npos);
        EXPECT_NE(played.body.find("event: completed\r"), std::string::npos);
    }
    auto normal = ask(session, {{"question", "手册"}}, true);
    EXPECT_NE(normal.body.find("event: completed\n"), std::string::npos);

    // A compressed stream would sit in the compressor instead of reaching the client event by
    // event, so streams go out uncompressed even to a client that accepts gzip.
    RequestOptions gzip;
    gzip.method = "POST";
    gzip.body = nlohmann::json({{"question", "手册"}}).dump();
    gzip.headers = {"Content-Type: application/json", bearer(session), "Accept: text/event-stream",
                    "Accept-Encoding: gzip, br"};
    auto plain = stack().request(kAnswers, gzip);
    EXPECT_EQ(plain.header("content-encoding"), "");
    EXPECT_EQ(plain.header("content-type"), "text/event-stream");

    ASSERT_EQ(stack().control("knowledge/scenario", {{"name", "empty-json"}}).status, 200);
    // A stream was asked for but the scenario sends JSON, so a client has to go by the
    // Content-Type it receives. The empty answer is still a success.
    auto empty = ask(session, {{"question", "手册"}}, true);
    EXPECT_TRUE(empty.header("content-type").starts_with("application/json"));
    EXPECT_EQ(empty.json().at("answer"), "");
}

TEST(KnowledgeScenarios, HostileMarkdownAndPicturesOnTheImageHost) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000001");
    ASSERT_EQ(stack().control("knowledge/scenario", {{"name", "markdown-hostile"}}).status, 200);
    auto hostile = ask(session, {{"question", "手册"}}, false);
    // The risky markup must arrive unchanged, because the scenario exists to test how a client
    // renders it; filtering on the server would leave nothing to test.
    for (const char* piece : {"<script>", "onerror=", "<iframe", "javascript:", "data:image",
                              "http://docimg.velmo-ai.test/", "images.example.test"}) {
        EXPECT_NE(hostile.body.find(piece), std::string::npos) << piece;
    }
    auto picture = stack().get("https://docimg.velmo-ai.test/knowledge/elevation-walnut.jpg");
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("content-type"), "image/jpeg");
    // A JPEG file starts with these three bytes, so this checks the content as well as the
    // declared type.
    EXPECT_EQ(picture.body.substr(0, 3), "\xFF\xD8\xFF");
    // Pictures are served just below /knowledge/; a path that climbs out of it or starts elsewhere
    // gives 404.
    EXPECT_EQ(stack().get("https://docimg.velmo-ai.test/knowledge/../x.jpg").status, 404);
    EXPECT_EQ(stack().get("https://docimg.velmo-ai.test/other/a.jpg").status, 404);
}

TEST(Accounts, PermissionsCanBeSetForTests) {
    ASSERT_EQ(stack().control("reset").status, 200);
    auto session = stack().sign_in("13800000001");
    // Asks for the account afresh on each call with the same session, so a change of permissions
    // must show without a new sign-in.
    auto me = [&] {
        RequestOptions options;
        options.headers = {bearer(session)};
        return stack().request(std::string(kApi) + "auth/me", options).json();
    };
    auto set = stack().control(
        "accounts/permissions",
        {{"mobile", "13800000001"}, {"permissions", {"velmo.app.access", "velmo.knowledge.use"}}});
    ASSERT_EQ(set.status, 200);
    EXPECT_EQ(me().at("permissions"), nlohmann::json({"velmo.app.access", "velmo.knowledge.use"}));
    EXPECT_EQ(ask(session, {{"question", "手册"}}, false).status, 200);

    stack().control("accounts/permissions",
                    {{"mobile", "13800000001"}, {"permissions", nlohmann::json::array()}});
    // An empty list takes the right to ask away, and the session that worked a moment ago now gets
    // 403.
    EXPECT_EQ(ask(session, {{"question", "手册"}}, false).status, 403);
    // Null is not the same as an empty list: it removes the field from the account answer
    // altogether, which lets a client be tested against an answer without it.
    stack().control("accounts/permissions", {{"mobile", "13800000001"}, {"permissions", nullptr}});
    EXPECT_FALSE(me().contains("permissions"));
    EXPECT_EQ(stack()
                  .control("accounts/permissions", {{"mobile", "13800000001"}, {"permissions", 7}})
                  .status,
              400);
    // An unknown mobile number gives 404, even though the request leaves out the permissions.
    EXPECT_EQ(stack().control("accounts/permissions", {{"mobile", "13999999999"}}).status, 404);
}

}  // namespace
}  // namespace velmo::devstack::testing
