#pragma once

// The argument reader of the command registry: decodes the camel-case arguments of a bridge call
// into native values, with the registry's exact error texts.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velmo {

// A rectangle in physical pixels. On the bridge: {x, y, width, height} or [x, y, width, height].
struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A point in physical pixels. On the bridge: {x, y} or [x, y].
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// Decoders: each turns one JSON value into a native value or gives the decoder's message
// ("invalid type: null, expected a string", "missing field `width`", ...).
Result<std::string> decode_string(const nlohmann::json& value);
Result<bool> decode_bool(const nlohmann::json& value);
Result<std::int32_t> decode_i32(const nlohmann::json& value);
Result<std::int64_t> decode_i64(const nlohmann::json& value);
Result<std::uint32_t> decode_u32(const nlohmann::json& value);
Result<PhysicalRect> decode_physical_rect(const nlohmann::json& value);
Result<PhysicalPosition> decode_physical_position(const nlohmann::json& value);

// Selects the decoder for a type, so that CommandArguments::required<T> reads naturally.
template <typename T>
struct ArgumentDecoder;
template <>
struct ArgumentDecoder<std::string> {
    static Result<std::string> decode(const nlohmann::json& v) { return decode_string(v); }
};
template <>
struct ArgumentDecoder<bool> {
    static Result<bool> decode(const nlohmann::json& v) { return decode_bool(v); }
};
template <>
struct ArgumentDecoder<std::int32_t> {
    static Result<std::int32_t> decode(const nlohmann::json& v) { return decode_i32(v); }
};
template <>
struct ArgumentDecoder<std::uint32_t> {
    static Result<std::uint32_t> decode(const nlohmann::json& v) { return decode_u32(v); }
};
template <>
struct ArgumentDecoder<PhysicalRect> {
    static Result<PhysicalRect> decode(const nlohmann::json& v) { return decode_physical_rect(v); }
};
template <>
struct ArgumentDecoder<PhysicalPosition> {
    static Result<PhysicalPosition> decode(const nlohmann::json& v) {
        return decode_physical_position(v);
    }
};
template <>
struct ArgumentDecoder<nlohmann::json> {
    static Result<nlohmann::json> decode(const nlohmann::json& v) { return v; }
};

// The arguments of one call to one command.
class CommandArguments {
  public:
    // From an already parsed value: an object, or null for a call without arguments.
    static Result<CommandArguments> from_json(std::string command, nlohmann::json arguments);

    // From the raw JSON text of a call's body (empty text means no arguments). A key repeated in
    // any object is remembered: reading the argument that contains it is an argument error.
    static Result<CommandArguments> from_body(std::string command, std::string_view body);

    const std::string& command() const { return m_command; }
    const nlohmann::json& values() const { return m_arguments; }
    // For zeroing the arguments once a call that carried a secret is over.
    nlohmann::json& mutable_values() { return m_arguments; }

    // An argument that must be present and not null.
    template <typename T>
    Result<T> required(std::string_view key) const {
        const nlohmann::json* value = find(key);
        if (auto problem = repeated_field(key)) {
            return argument_error(key, *problem);
        }
        if (value == nullptr || value->is_null()) {
            return argument_error(key, missing_key_message(key));
        }
        auto decoded = ArgumentDecoder<T>::decode(*value);
        if (!decoded.ok()) {
            return argument_error(key, decoded.error());
        }
        return std::move(decoded).value();
    }

    // An argument that may be absent; an absent key and null both give nothing.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const nlohmann::json* value = find(key);
        if (auto problem = repeated_field(key)) {
            return argument_error(key, *problem);
        }
        if (value == nullptr || value->is_null()) {
            return std::optional<T>{};
        }
        auto decoded = ArgumentDecoder<T>::decode(*value);
        if (!decoded.ok()) {
            return argument_error(key, decoded.error());
        }
        return std::optional<T>{std::move(decoded).value()};
    }

  private:
    CommandArguments(std::string command, nlohmann::json arguments,
                     std::map<std::string, std::string, std::less<>> repeated);

    const nlohmann::json* find(std::string_view key) const;
    std::optional<std::string> repeated_field(std::string_view key) const;
    std::string missing_key_message(std::string_view key) const;
    Error argument_error(std::string_view key, std::string_view message) const;

    std::string m_command;
    nlohmann::json m_arguments;
    // Top-level key → the decoder message for a key repeated inside its value.
    std::map<std::string, std::string, std::less<>> m_repeated;
};

}  // namespace velmo
