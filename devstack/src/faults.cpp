/*
 * Holds a list of fault rules and carries them out on HTTP answers. add checks a control body and
 * stores it whole as the rule's params; take finds the first rule that fits a request, uses up one
 * of its counts and hands out a copy. delay, redirect, canned and status act in apply_before, the
 * other five kinds in apply_after, which needs the handler's finished body. The mutex guards the
 * list and the id counter; the apply functions work on the copy without it, so their sleeps do not
 * block other requests.
 */
#include "faults.h"

#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace velmo::devstack {
namespace {

// A kind added here also needs a branch in apply_before or apply_after, otherwise its rules are
// accepted and counted down but change nothing beyond the X-Devstack-Fault header.
const std::set<std::string> kKinds = {"delay",        "throttle",     "cut-body",
                                      "wrong-length", "wrong-digest", "content-type",
                                      "redirect",     "status",       "canned"};

// Gives nullopt for an absent key and throws for a present one that is out of range or no integer;
// 3.0, "3" and null all count as no integer. The exception carries the key as its text, which add
// puts into its error message.
std::optional<int64_t> integer(const nlohmann::json& params, const char* key, int64_t low,
                               int64_t high) {
    if (!params.contains(key)) {
        return std::nullopt;
    }
    const auto& value = params.at(key);
    // The type test has to come first, since get on a string would throw a different exception
    // that add does not catch.
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high) {
        throw std::invalid_argument(key);
    }
    return value.get<int64_t>();
}

// Replaces the body with a provider that declares `declared` bytes but writes only the first
// `sent` bytes of `body`, sleeping between chunks when `bytes_per_second` is set; a shorter
// write than declared ends the connection.
void stream_body(httplib::Response& res, std::string body, size_t declared, size_t sent,
                 int64_t bytes_per_second) {
    auto type = res.get_header_value("Content-Type");
    // The provider runs after this function has returned, so the lambda shares ownership of the
    // bytes instead of referring to a local.
    auto shared = std::make_shared<std::string>(std::move(body));
    res.body.clear();
    res.set_content_provider(
        declared, type,
        [shared, sent, bytes_per_second](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= sent) {
                return false;  // cut: the declared length is never reached
            }
            // Never past sent, so the next call with offset == sent meets the cut above. httplib
            // calls again with a higher offset until the declared length is reached.
            size_t chunk = std::min({length, sent - offset, size_t{16 * 1024}});
            if (bytes_per_second > 0) {
                // About a tenth of a second's worth at a time: 1000 bytes per second gives chunks
                // of 100 bytes, each after 100 ms. At 5 per second the division gives 0, and the
                // lower bound of 1 keeps the stream moving, one byte every 200 ms.
                chunk = std::min(chunk,
                                 static_cast<size_t>(std::max<int64_t>(1, bytes_per_second / 10)));
                std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(chunk) *
                                                                      1000 / bytes_per_second));
            }
            const char* start = shared->data() + std::min(offset, shared->size());
            size_t available = shared->size() > offset ? shared->size() - offset : 0;
            return sink.write(start, std::min(chunk, available));
        });
}

}  // namespace

std::variant<FaultRule, std::string> FaultTable::add(const nlohmann::json& body) {
    FaultRule rule;
    rule.kind = body.value("kind", std::string());
    if (!kKinds.contains(rule.kind)) {
        return std::string("未知的故障类型");
    }
    rule.path = body.value("path", std::string());
    if (rule.path.empty() || rule.path.front() != '/') {
        return std::string("path 必须以 / 开头");
    }
    rule.host = body.value("host", std::string());
    rule.method = body.value("method", std::string());
    // The whole body is kept because the apply functions look up their parameters in it by key.
    rule.params = body;
    try {
        // A missing times means one request. The range lets 0 through, so it is refused
        // separately; -1 makes the rule last until clear.
        rule.remaining = static_cast<int>(integer(body, "times", -1, 1000).value_or(1));
        if (rule.remaining == 0) {
            return std::string("times 不能为 0");
        }
        // These calls matter only for the exception they may throw. They run for every kind, so a
        // bad delayMs is refused even in a redirect rule.
        integer(body, "delayMs", 0, 60000);
        integer(body, "bytesPerSecond", 1, 1LL << 30);
        integer(body, "afterBytes", 0, 1LL << 40);
        integer(body, "declaredLength", 0, 1LL << 40);
        integer(body, "retryAfter", 0, 86400);
        if (rule.kind == "status") {
            if (!integer(body, "status", 400, 599)) {
                return std::string("status 故障需要 400 到 599 的状态码");
            }
        }
        if (rule.kind == "redirect") {
            if (!body.contains("location") || !body.at("location").is_string()) {
                return std::string("redirect 故障需要 location");
            }
            // The default is written back into params because apply_before reads status with at,
            // which throws on a missing key.
            auto status = integer(body, "status", 300, 399).value_or(302);
            rule.params["status"] = status;
        }
        if (rule.kind == "canned") {
            if (!body.contains("content") || !body.at("content").is_string()) {
                return std::string("canned 故障需要 content 文本");
            }
            if (body.contains("contentType") && !body.at("contentType").is_string()) {
                return std::string("contentType 必须是文本");
            }
        }
        if (rule.kind == "content-type" && !body.contains("contentType")) {
            return std::string("content-type 故障需要 contentType");
        }
        if (rule.kind == "wrong-length" && !body.contains("declaredLength")) {
            return std::string("wrong-length 故障需要 declaredLength");
        }
        if (rule.kind == "delay" && !body.contains("delayMs")) {
            return std::string("delay 故障需要 delayMs");
        }
        if (rule.kind == "throttle" && !body.contains("bytesPerSecond")) {
            return std::string("throttle 故障需要 bytesPerSecond");
        }
    } catch (const std::invalid_argument& error) {
        return std::string("参数无效：") + error.what();
    }
    std::lock_guard lock(m_mutex);
    // The id is given only after all checks, under the lock, so refused bodies use up no number.
    // clear does not reset the counter, so ids are not reused.
    rule.id = m_next_id++;
    m_rules.push_back(rule);
    return rule;
}

// Rules are tried in the order they were added, and a request gets at most one. Of two rules on
// the same path the older one is used until its count runs out, then the newer one takes over.
std::optional<FaultRule> FaultTable::take(const std::string& host, const httplib::Request& req) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        const auto& rule = *it;
        if (!rule.host.empty() && rule.host != host) {
            continue;
        }
        if (!rule.method.empty() && rule.method != req.method) {
            continue;
        }
        bool prefix = rule.path.back() == '*';
        bool matches = prefix ? req.path.starts_with(rule.path.substr(0, rule.path.size() - 1))
                              : req.path == rule.path;
        if (!matches) {
            continue;
        }
        // Copy before the erase below, which would leave rule dangling. The copy still shows the
        // count from before this request.
        FaultRule taken = rule;
        // A count of -1 fails the first test and is left as it is.
        if (it->remaining > 0 && --it->remaining == 0) {
            m_rules.erase(it);
        }
        return taken;
    }
    return std::nullopt;
}

nlohmann::json FaultTable::list() {
    std::lock_guard lock(m_mutex);
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& rule : m_rules) {
        auto entry = rule.params;
        // Set after copying params, so these values win over keys of the same name in the control
        // body.
        entry["id"] = rule.id;
        entry["remaining"] = rule.remaining;
        rules.push_back(entry);
    }
    return rules;
}

// A request that has already taken its copy still gets its fault.
void FaultTable::clear() {
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

bool FaultTable::apply_before(const FaultRule& rule, httplib::Response& res) {
    const auto& params = rule.params;
    res.set_header("X-Devstack-Fault", rule.kind);
    if (rule.kind == "delay") {
        // Returning false afterwards lets the handler give its normal answer, only later.
        std::this_thread::sleep_for(std::chrono::milliseconds(params.value("delayMs", int64_t{0})));
        return false;
    }
    if (rule.kind == "redirect") {
        res.status = params.at("status").get<int>();
        res.set_header("Location", params.at("location").get<std::string>());
        res.set_content("", "text/plain");
        return true;
    }
    if (rule.kind == "canned") {
        res.status = 200;
        // The text goes out unparsed, which is what makes malformed JSON possible here.
        res.set_content(
            params.at("content").get<std::string>(),
            params.value("contentType", std::string("application/json; charset=utf-8")));
        return true;
    }
    if (rule.kind == "status") {
        int status = params.at("status").get<int>();
        auto body = params.value("body", std::string("json"));
        // The header is sent with every form of body, while the matching field below appears only
        // in the JSON one.
        if (params.contains("retryAfter")) {
            res.set_header("Retry-After", std::to_string(params.at("retryAfter").get<int64_t>()));
        }
        res.status = status;
        if (body == "json") {
            nlohmann::json error = {
                {"code", params.value("code", std::string("injected_fault"))},
                {"message", params.value("message", std::string("服务暂时不可用，请稍后重试"))}};
            if (params.contains("retryable")) {
                error["retryable"] = params.at("retryable");
            }
            if (params.contains("retryAfter")) {
                error["retryAfterSeconds"] = params.at("retryAfter");
            }
            // With wrapInError the answer is {"error":{"code":...}}, otherwise {"code":...} at the
            // top level.
            res.set_content(params.value("wrapInError", false)
                                ? nlohmann::json{{"error", error}}.dump()
                                : error.dump(),
                            "application/json; charset=utf-8");
        } else if (body == "text") {
            res.set_content("<html><body>upstream error</body></html>", "text/html");
        } else {
            // No body at all: an empty answer with only the status line and headers.
            res.set_content("", "text/plain");
        }
        return true;
    }
    return false;
}

void FaultTable::apply_after(const FaultRule& rule, httplib::Response& res) {
    const auto& params = rule.params;
    if (res.body.empty()) {
        return;  // streamed answers and empty bodies are left alone
    }
    res.set_header("X-Devstack-Fault", rule.kind);
    // Taken before any move of the body, since the calls below still need the original length.
    size_t size = res.body.size();
    if (rule.kind == "content-type") {
        res.set_header("Content-Type", params.at("contentType").get<std::string>());
        auto body = std::move(res.body);
        res.set_content(std::move(body), params.at("contentType").get<std::string>());
    } else if (rule.kind == "wrong-digest") {
        // XOR with a nonzero value is sure to change the byte, and the length stays the same, so
        // only a check of the content notices.
        res.body[size / 2] = static_cast<char>(res.body[size / 2] ^ 0x5a);
    } else if (rule.kind == "cut-body") {
        // Without afterBytes half the body is sent: 50 of 101 bytes, with 101 still declared.
        auto after =
            static_cast<size_t>(params.value("afterBytes", static_cast<int64_t>(size / 2)));
        stream_body(res, std::move(res.body), size, std::min(after, size), 0);
    } else if (rule.kind == "wrong-length") {
        auto declared = static_cast<size_t>(params.at("declaredLength").get<int64_t>());
        // For a body of 100 bytes, declaring 40 sends 40 and looks complete, while declaring 150
        // sends all 100 and then ends the connection.
        stream_body(res, std::move(res.body), declared, std::min(declared, size), 0);
    } else if (rule.kind == "throttle") {
        stream_body(res, std::move(res.body), size, size,
                    params.at("bytesPerSecond").get<int64_t>());
    }
}

}  // namespace velmo::devstack
