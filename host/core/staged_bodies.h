#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace velmo {

// The request header of a bridge call whose binary body was staged: the id it is held under.
// The platform replaces it by the body when the body has arrived, so a call that still names
// one has lost its body.
inline constexpr const char* kStagedBodyHeader = "x-velmo-staged-body";

// Bodies of bridge calls that reach the host ahead of their call, by another way than the
// call's request (shared memory from the web process). Each is held for the window that sent it
// under an id the call names, and taken at most once. Bodies nobody takes are dropped once they
// are older than `max_age`, and the oldest go first when the held bytes would pass `max_bytes`.
// Dropped bodies are wiped: a call's body may carry a secret.
class StagedBodies {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t max_bytes;
        Clock::duration max_age;
    };

    explicit StagedBodies(Limits limits) : m_limits(limits) {}
    ~StagedBodies();
    StagedBodies(const StagedBodies&) = delete;
    StagedBodies& operator=(const StagedBodies&) = delete;

    // False (and the body wiped) when it alone is larger than the limit or the id is held.
    bool put(std::string label, std::string id, std::string body, Clock::time_point now);
    std::optional<std::string> take(const std::string& label, const std::string& id,
                                    Clock::time_point now);

    std::size_t held_bytes() const { return m_bytes; }

  private:
    struct Entry {
        std::string label;
        std::string id;
        std::string body;
        Clock::time_point arrived;
    };

    void drop_front();
    void drop_expired(Clock::time_point now);

    Limits m_limits;
    std::deque<Entry> m_entries;  // in order of arrival
    std::size_t m_bytes = 0;
};

}  // namespace velmo
