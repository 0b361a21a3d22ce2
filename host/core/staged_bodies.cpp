/*
 * Keeps a byte count in step with a queue: bodies join at the back, while expiry and eviction work
 * from the front through one routine that also wipes. put and take purge by age first, so a stale
 * body can neither be taken nor block its id.
 */
#include "core/staged_bodies.h"

#include <string.h>

#include <algorithm>

namespace velmo {
namespace {

void wipe(std::string& body) {
    // explicit_bzero is not optimised away as a dead store, and it must run while size() still
    // covers the bytes.
    explicit_bzero(body.data(), body.size());
    body.clear();
}

}  // namespace

StagedBodies::~StagedBodies() {
    while (!m_entries.empty()) {
        drop_front();
    }
}

bool StagedBodies::put(std::string label, std::string id, std::string body, Clock::time_point now) {
    drop_expired(now);
    const bool held = std::ranges::any_of(
        m_entries, [&](const Entry& entry) { return entry.label == label && entry.id == id; });
    if (held || body.size() > m_limits.max_bytes) {
        wipe(body);
        return false;
    }
    // The body alone fits, so the loop ends at the latest when the queue is empty and m_bytes is
    // 0.
    while (m_bytes + body.size() > m_limits.max_bytes) {
        drop_front();
    }
    m_bytes += body.size();
    m_entries.push_back({std::move(label), std::move(id), std::move(body), now});
    return true;
}

std::optional<std::string> StagedBodies::take(const std::string& label, const std::string& id,
                                              Clock::time_point now) {
    drop_expired(now);
    const auto it = std::ranges::find_if(
        m_entries, [&](const Entry& entry) { return entry.label == label && entry.id == id; });
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    std::string body = std::move(it->body);
    m_bytes -= body.size();
    m_entries.erase(it);
    return body;
}

void StagedBodies::drop_front() {
    m_bytes -= m_entries.front().body.size();
    wipe(m_entries.front().body);
    m_entries.pop_front();
}

void StagedBodies::drop_expired(Clock::time_point now) {
    // Stopping at the first young entry relies on `now` not going backwards between puts.
    while (!m_entries.empty() && now - m_entries.front().arrived > m_limits.max_age) {
        drop_front();
    }
}

}  // namespace velmo
