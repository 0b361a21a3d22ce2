#include "config/version_stamp.h"

#include <cstring>

#include "config/version.h"

namespace velmo::config {
namespace {

constexpr std::string_view kSlotPrefix = "velmo-version=";

[[gnu::used]] const char g_version_slot[64] = "velmo-version=" VELMO_VERSION_TEXT;

}  // namespace

std::string_view running_version() {
    const char* slot = g_version_slot;
    // The slot is read as bytes at run time, never folded into a constant: it may be stamped.
    asm("" : "+r"(slot));
    const std::size_t length = ::strnlen(slot, sizeof g_version_slot);
    const std::string_view text(slot, length);
    return text.starts_with(kSlotPrefix) ? text.substr(kSlotPrefix.size()) : kVersion;
}

}  // namespace velmo::config
