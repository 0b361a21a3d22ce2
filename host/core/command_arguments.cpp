#include "core/command_arguments.h"

#include <array>
#include <limits>
#include <set>
#include <vector>

#include "core/json_depth.h"

namespace velmo {
namespace {

using nlohmann::json;

// How a decoder names a JSON value it did not expect ("integer `5`", "string \"a\"", "map").
std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            return "nothing";
    }
    return "unknown value";
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

template <typename Integer>
Result<Integer> decode_integer(const json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
            return Error{"invalid value: " + describe(value) + ", expected " +
                         std::string(expected)};
        }
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
            number > static_cast<std::int64_t>(std::numeric_limits<Integer>::max())) {
            return Error{"invalid value: " + describe(value) + ", expected " +
                         std::string(expected)};
        }
        return static_cast<Integer>(number);
    }
    return Error{invalid_type(value, expected)};
}

// A struct of integer fields, read from an object by name or from an array in field order.
template <std::size_t N>
Result<std::array<std::int64_t, N>> decode_fields(const json& value, std::string_view struct_name,
                                                  const std::array<const char*, N>& names,
                                                  const std::array<bool, N>& is_unsigned) {
    const std::string expected = "struct " + std::string(struct_name);
    const auto decode_field = [&](const json& field, std::size_t i) -> Result<std::int64_t> {
        if (is_unsigned[i]) {
            VELMO_ASSIGN_OR_RETURN(auto number, decode_u32(field));
            return std::int64_t{number};
        }
        VELMO_ASSIGN_OR_RETURN(auto number, decode_i32(field));
        return std::int64_t{number};
    };

    std::array<std::int64_t, N> fields{};
    if (value.is_array()) {
        if (value.size() != N) {
            return Error{"invalid length " + std::to_string(value.size()) + ", expected " +
                         expected + " with " + std::to_string(N) + " elements"};
        }
        for (std::size_t i = 0; i < N; ++i) {
            VELMO_ASSIGN_OR_RETURN(auto field, decode_field(value[i], i));
            fields[i] = field;
        }
        return fields;
    }
    if (!value.is_object()) {
        return Error{invalid_type(value, expected)};
    }
    for (std::size_t i = 0; i < N; ++i) {
        const auto found = value.find(names[i]);
        if (found == value.end()) {
            return Error{std::string("missing field `") + names[i] + "`"};
        }
        VELMO_ASSIGN_OR_RETURN(auto field, decode_field(*found, i));
        fields[i] = field;
    }
    return fields;
}

}  // namespace

Result<std::string> decode_string(const json& value) {
    if (!value.is_string()) {
        return Error{invalid_type(value, "a string")};
    }
    return value.get<std::string>();
}

Result<bool> decode_bool(const json& value) {
    if (!value.is_boolean()) {
        return Error{invalid_type(value, "a boolean")};
    }
    return value.get<bool>();
}

Result<std::int32_t> decode_i32(const json& value) {
    return decode_integer<std::int32_t>(value, "i32");
}

Result<std::int64_t> decode_i64(const json& value) {
    return decode_integer<std::int64_t>(value, "i64");
}

Result<std::uint32_t> decode_u32(const json& value) {
    return decode_integer<std::uint32_t>(value, "u32");
}

Result<PhysicalRect> decode_physical_rect(const json& value) {
    VELMO_ASSIGN_OR_RETURN(auto fields,
                           decode_fields<4>(value, "PhysicalRect", {"x", "y", "width", "height"},
                                            {false, false, true, true}));
    const auto& f = fields;
    return PhysicalRect{static_cast<std::int32_t>(f[0]), static_cast<std::int32_t>(f[1]),
                        static_cast<std::uint32_t>(f[2]), static_cast<std::uint32_t>(f[3])};
}

Result<PhysicalPosition> decode_physical_position(const json& value) {
    VELMO_ASSIGN_OR_RETURN(auto fields,
                           decode_fields<2>(value, "PhysicalPosition", {"x", "y"}, {false, false}));
    const auto& f = fields;
    return PhysicalPosition{static_cast<std::int32_t>(f[0]), static_cast<std::int32_t>(f[1])};
}

CommandArguments::CommandArguments(std::string command, json arguments,
                                   std::map<std::string, std::string, std::less<>> repeated)
    : m_command(std::move(command)),
      m_arguments(std::move(arguments)),
      m_repeated(std::move(repeated)) {}

Result<CommandArguments> CommandArguments::from_json(std::string command, json arguments) {
    if (arguments.is_null()) {
        arguments = json::object();
    }
    if (!arguments.is_object()) {
        return Error{"invalid args for command `" + command +
                     "`: " + invalid_type(arguments, "a map of arguments")};
    }
    return CommandArguments(std::move(command), std::move(arguments), {});
}

Result<CommandArguments> CommandArguments::from_body(std::string command, std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return from_json(std::move(command), json::object());
    }
    if (json_nesting_exceeds(body)) {
        return Error{"invalid args for command `" + command + "`: " + json_nesting_message()};
    }

    // nlohmann keeps the last of repeated keys, so repeats are caught while parsing: one set of
    // seen keys per open object, and the top-level key whose value is being read.
    std::vector<std::set<std::string>> open_objects;
    std::string current_argument;
    std::map<std::string, std::string, std::less<>> repeated;
    const json::parser_callback_t note_repeats = [&](int depth, json::parse_event_t event,
                                                     json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) {
                    open_objects.pop_back();
                }
                break;
            case json::parse_event_t::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                if (depth == 1) {
                    current_argument = key;
                }
                if (!open_objects.empty() && !open_objects.back().insert(key).second) {
                    repeated.emplace(current_argument, "duplicate field `" + key + "`");
                }
                break;
            }
            case json::parse_event_t::array_start:
            case json::parse_event_t::array_end:
            case json::parse_event_t::value:
                break;
        }
        return true;
    };

    json arguments;
    try {
        arguments = json::parse(body.begin(), body.end(), note_repeats);
    } catch (const json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
        std::string_view what = error.what();
        if (const auto tag_end = what.find("] ");
            !what.empty() && what.front() == '[' && tag_end != std::string_view::npos) {
            what.remove_prefix(tag_end + 2);
        }
        return Error{"invalid args for command `" + command + "`: " + std::string(what)};
    }
    if (!arguments.is_object()) {
        return Error{"invalid args for command `" + command +
                     "`: " + invalid_type(arguments, "a map of arguments")};
    }
    return CommandArguments(std::move(command), std::move(arguments), std::move(repeated));
}

const json* CommandArguments::find(std::string_view key) const {
    const auto found = m_arguments.find(key);
    return found == m_arguments.end() ? nullptr : &*found;
}

std::optional<std::string> CommandArguments::repeated_field(std::string_view key) const {
    const auto found = m_repeated.find(key);
    if (found == m_repeated.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string CommandArguments::missing_key_message(std::string_view key) const {
    return "command " + m_command + " missing required key " + std::string(key);
}

Error CommandArguments::argument_error(std::string_view key, std::string_view message) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + m_command +
                 "`: " + std::string(message)};
}

}  // namespace velmo
