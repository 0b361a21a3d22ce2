// Faults that tests inject through the control endpoint. Each rule matches requests by host,
// method and path (exact, or a prefix ending in "*") and changes what the next matching
// request(s) get: a delay, a throttled or cut body, a lying Content-Length, a wrong digest,
// a wrong content type, a redirect, an error status with or without a JSON body, or a success
// with a canned body (malformed JSON, an answer meant for another account).
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http_util.h"

namespace velmo::devstack {

struct FaultRule {
    int id = 0;
    std::string host;    // empty: any host
    std::string method;  // empty: any method
    std::string path;    // exact, or prefix when it ends in "*"
    std::string kind;    // delay, throttle, cut-body, wrong-length, wrong-digest,
                         // content-type, redirect, status, canned
    nlohmann::json params;
    int remaining = 1;  // requests still affected; -1 until cleared
};

class FaultTable {
  public:
    // Validates and adds a rule from a control request body; gives it or an error text.
    std::variant<FaultRule, std::string> add(const nlohmann::json& body);
    // The rule for this request, if any (its count is used up).
    std::optional<FaultRule> take(const std::string& host, const httplib::Request& req);
    nlohmann::json list();
    void clear();

    // Faults applied before the handler runs; true when the answer is complete.
    static bool apply_before(const FaultRule& rule, httplib::Response& res);
    // Faults applied to the handler's answer.
    static void apply_after(const FaultRule& rule, httplib::Response& res);

  private:
    std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    int m_next_id = 1;
};

}  // namespace velmo::devstack
