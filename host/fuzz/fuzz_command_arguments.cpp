// Feeds arbitrary call bodies to the argument reader. Besides crashes and sanitizer reports it
// checks that a decoded rectangle or position decodes to the same value from both of its forms,
// and that a body without repeated keys reads the same as nlohmann's plain parse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/command_arguments.h"

namespace {

using nlohmann::json;
using velmo::CommandArguments;
using velmo::PhysicalPosition;
using velmo::PhysicalRect;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename T>
void read_both_ways(const CommandArguments& arguments, const char* key) {
    const auto required = arguments.required<T>(key);
    const auto optional = arguments.optional<T>(key);
    check(required.ok() == (optional.ok() && optional.value().has_value()));
    if (!required.ok()) {
        check(required.error().starts_with(std::string("invalid args `") + key +
                                           "` for command `fuzz`: "));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto parsed = CommandArguments::from_body("fuzz", body);
    if (!parsed.ok()) {
        return 0;
    }
    const auto& arguments = parsed.value();
    read_both_ways<std::string>(arguments, "token");
    read_both_ways<bool>(arguments, "flag");
    read_both_ways<std::int32_t>(arguments, "x");
    read_both_ways<std::uint32_t>(arguments, "width");
    read_both_ways<json>(arguments, "sessionScope");

    const auto rect = arguments.required<PhysicalRect>("rect");
    if (rect.ok()) {
        const auto& r = rect.value();
        const json object = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
        const json array = {r.x, r.y, r.width, r.height};
        check(velmo::decode_physical_rect(object).value() == r);
        check(velmo::decode_physical_rect(array).value() == r);
    }
    const auto position = arguments.required<PhysicalPosition>("position");
    if (position.ok()) {
        const auto& p = position.value();
        check(velmo::decode_physical_position(json{{"x", p.x}, {"y", p.y}}).value() == p);
        check(velmo::decode_physical_position(json{p.x, p.y}).value() == p);
    }

    // The repeat-noting parse keeps the same values as a plain parse.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return 0;
    }
    const json plain = json::parse(body, nullptr, /*allow_exceptions=*/false);
    check(!plain.is_discarded() && plain == arguments.values());
    return 0;
}
