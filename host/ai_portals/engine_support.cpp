/*
 * Takes an engine name and version apart to decide whether that engine can isolate data stores.
 * The prefix is matched first, then major and minor are read in turn from the front of one
 * shrinking view, so the two reads must stay in this order. Text that fails to parse counts as not
 * isolating.
 */
#include "ai_portals/engine_support.h"

#include <charconv>
#include <utility>

namespace velmo::ai_portals {
namespace {

constexpr std::string_view kEngine = "webkitgtk ";
constexpr std::pair<unsigned, unsigned> kFirstIsolatingVersion{2, 32};

// Reads "<digits>" followed by `end` (or the end of the text) from the front of `text`.
bool read_component(std::string_view& text, char end, unsigned& value) {
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || rest == text.data()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
    // Ending right after the digits is accepted, so "2.50" needs no patch number.
    if (text.empty()) {
        return true;
    }
    if (text.front() != end) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool engine_isolates_stores(std::string_view framework_version) {
    if (!framework_version.starts_with(kEngine)) {
        return false;
    }
    std::string_view version = framework_version.substr(kEngine.size());
    unsigned major = 0;
    unsigned minor = 0;
    if (!read_component(version, '.', major) || !read_component(version, '.', minor)) {
        return false;
    }
    // Pairs compare major first: 2.50 passes, 2.30 fails, and 3.0 passes although its minor is
    // below 32.
    return std::pair{major, minor} >= kFirstIsolatingVersion;
}

}  // namespace velmo::ai_portals
