#include "core/command_arguments.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/json_depth.h"

namespace velmo {
namespace {

using nlohmann::json;

CommandArguments arguments(std::string_view body, std::string command = "cmd") {
    auto parsed = CommandArguments::from_body(std::move(command), body);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return std::move(parsed).value();
}

TEST(RequiredArgument, AbsentOrNullGivesTheMissingKeyMessage) {
    for (const auto* body : {R"({})", R"({"token": null})", R"({"tokens": "x"})", ""}) {
        const auto token =
            arguments(body, "secure_refresh_token_set").required<std::string>("token");
        ASSERT_FALSE(token.ok()) << body;
        EXPECT_EQ(token.error(),
                  "invalid args `token` for command `secure_refresh_token_set`: command "
                  "secure_refresh_token_set missing required key token")
            << body;
    }
}

TEST(OptionalArgument, AbsentAndNullAreBothAbsentButAWrongTypeIsAnError) {
    const auto absent = arguments(R"({})").optional<std::string>("sessionScope");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value().has_value());

    const auto null = arguments(R"({"sessionScope": null})").optional<std::string>("sessionScope");
    ASSERT_TRUE(null.ok());
    EXPECT_FALSE(null.value().has_value());

    const auto present = arguments(R"({"portal": "oru"})").optional<std::string>("portal");
    ASSERT_TRUE(present.ok());
    EXPECT_EQ(present.value(), std::optional<std::string>("oru"));

    const auto wrong = arguments(R"({"portal": 7})").optional<std::string>("portal");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `portal` for command `cmd`: invalid type: integer `7`, expected a "
              "string");
}

TEST(ScalarDecoders, GiveSerdeStyleMessages) {
    struct Case {
        const char* value;
        const char* string;
        const char* boolean;
        const char* i32;
        const char* u32;
    };
    // An empty text means the value decodes.
    const Case cases[] = {
        {R"("a\"b")", "", R"(invalid type: string "a\"b", expected a boolean)",
         R"(invalid type: string "a\"b", expected i32)",
         R"(invalid type: string "a\"b", expected u32)"},
        {"true", "invalid type: boolean `true`, expected a string", "",
         "invalid type: boolean `true`, expected i32",
         "invalid type: boolean `true`, expected u32"},
        {"-1", "invalid type: integer `-1`, expected a string",
         "invalid type: integer `-1`, expected a boolean", "",
         "invalid value: integer `-1`, expected u32"},
        {"2147483647", "invalid type: integer `2147483647`, expected a string",
         "invalid type: integer `2147483647`, expected a boolean", "", ""},
        {"2147483648", "invalid type: integer `2147483648`, expected a string",
         "invalid type: integer `2147483648`, expected a boolean",
         "invalid value: integer `2147483648`, expected i32", ""},
        {"-2147483648", "invalid type: integer `-2147483648`, expected a string",
         "invalid type: integer `-2147483648`, expected a boolean", "",
         "invalid value: integer `-2147483648`, expected u32"},
        {"-2147483649", "invalid type: integer `-2147483649`, expected a string",
         "invalid type: integer `-2147483649`, expected a boolean",
         "invalid value: integer `-2147483649`, expected i32",
         "invalid value: integer `-2147483649`, expected u32"},
        {"4294967295", "invalid type: integer `4294967295`, expected a string",
         "invalid type: integer `4294967295`, expected a boolean",
         "invalid value: integer `4294967295`, expected i32", ""},
        {"4294967296", "invalid type: integer `4294967296`, expected a string",
         "invalid type: integer `4294967296`, expected a boolean",
         "invalid value: integer `4294967296`, expected i32",
         "invalid value: integer `4294967296`, expected u32"},
        {"18446744073709551615", "invalid type: integer `18446744073709551615`, expected a string",
         "invalid type: integer `18446744073709551615`, expected a boolean",
         "invalid value: integer `18446744073709551615`, expected i32",
         "invalid value: integer `18446744073709551615`, expected u32"},
        {"10.0", "invalid type: floating point `10.0`, expected a string",
         "invalid type: floating point `10.0`, expected a boolean",
         "invalid type: floating point `10.0`, expected i32",
         "invalid type: floating point `10.0`, expected u32"},
        {"[]", "invalid type: sequence, expected a string",
         "invalid type: sequence, expected a boolean", "invalid type: sequence, expected i32",
         "invalid type: sequence, expected u32"},
        {"{}", "invalid type: map, expected a string", "invalid type: map, expected a boolean",
         "invalid type: map, expected i32", "invalid type: map, expected u32"},
        {"null", "invalid type: null, expected a string", "invalid type: null, expected a boolean",
         "invalid type: null, expected i32", "invalid type: null, expected u32"},
    };
    const auto message = [](const auto& result) {
        return result.ok() ? std::string() : result.error();
    };
    for (const auto& c : cases) {
        const json value = json::parse(c.value);
        EXPECT_EQ(message(decode_string(value)), c.string) << c.value;
        EXPECT_EQ(message(decode_bool(value)), c.boolean) << c.value;
        EXPECT_EQ(message(decode_i32(value)), c.i32) << c.value;
        EXPECT_EQ(message(decode_u32(value)), c.u32) << c.value;
    }
    EXPECT_EQ(decode_i32(json::parse("-2147483648")).value(), -2147483647 - 1);
    EXPECT_EQ(decode_u32(json::parse("4294967295")).value(), 4294967295u);
}

TEST(PhysicalRectArgument, ObjectAndArrayFormsAreTheSame) {
    const PhysicalRect expected{10, 20, 30, 40};
    for (const auto* body : {
             R"({"rect": {"x": 10, "y": 20, "width": 30, "height": 40}})",
             R"({"rect": {"height": 40, "width": 30, "y": 20, "x": 10}})",
             R"({"rect": {"x": 10, "y": 20, "width": 30, "height": 40, "scale": 2}})",
             R"({"rect": [10, 20, 30, 40]})",
         }) {
        const auto rect = arguments(body).required<PhysicalRect>("rect");
        ASSERT_TRUE(rect.ok()) << body << ": " << rect.error();
        EXPECT_EQ(rect.value(), expected) << body;
    }
    const auto extremes = arguments(R"({"rect": [-2147483648, 2147483647, 0, 4294967295]})")
                              .required<PhysicalRect>("rect");
    ASSERT_TRUE(extremes.ok()) << extremes.error();
    EXPECT_EQ(extremes.value(), (PhysicalRect{-2147483647 - 1, 2147483647, 0, 4294967295u}));
}

TEST(PhysicalRectArgument, MalformedFormsAreArgumentErrors) {
    struct Case {
        const char* body;
        const char* message;
    };
    const std::string prefix = "invalid args `rect` for command `windows_titlebar_set_snap_rect`: ";
    const Case cases[] = {
        {R"({"rect": [10, 20, 30]})",
         "invalid length 3, expected struct PhysicalRect with 4 elements"},
        {R"({"rect": [10, 20, 30, 40, 50]})",
         "invalid length 5, expected struct PhysicalRect with 4 elements"},
        {R"({"rect": []})", "invalid length 0, expected struct PhysicalRect with 4 elements"},
        {R"({"rect": {"x": 10, "y": 20, "height": 40}})", "missing field `width`"},
        {R"({"rect": {"x": 10, "y": 20, "width": 30, "height": 40, "x": 11}})",
         "duplicate field `x`"},
        {R"({"rect": {"x": 10, "y": 20, "width": -30, "height": 40}})",
         "invalid value: integer `-30`, expected u32"},
        {R"({"rect": {"x": "10", "y": 20, "width": 30, "height": 40}})",
         R"(invalid type: string "10", expected i32)"},
        {R"({"rect": [10, 20, 30.5, 40]})", "invalid type: floating point `30.5`, expected u32"},
        {R"({"rect": [10, 20, 30, null]})", "invalid type: null, expected u32"},
        {R"({"rect": "10,20,30,40"})",
         R"(invalid type: string "10,20,30,40", expected struct PhysicalRect)"},
        {R"({"rect": null})", "command windows_titlebar_set_snap_rect missing required key rect"},
        {R"({"rect": [1, 2, 3, 4], "rect": [1, 2, 3, 4]})", "duplicate field `rect`"},
    };
    for (const auto& c : cases) {
        const auto rect =
            arguments(c.body, "windows_titlebar_set_snap_rect").required<PhysicalRect>("rect");
        ASSERT_FALSE(rect.ok()) << c.body;
        EXPECT_EQ(rect.error(), prefix + c.message) << c.body;
    }
}

TEST(PositionArgument, ReadsObjectsAndPairs) {
    const auto object =
        arguments(R"({"position": {"x": -5, "y": 7}})").required<PhysicalPosition>("position");
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(object.value(), (PhysicalPosition{-5, 7}));
    const auto pair = arguments(R"({"position": [-5, 7]})").required<PhysicalPosition>("position");
    ASSERT_TRUE(pair.ok()) << pair.error();
    EXPECT_EQ(pair.value(), (PhysicalPosition{-5, 7}));

    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {R"({"position": [1]})",
         "invalid length 1, expected struct PhysicalPosition with 2 elements"},
        {R"({"position": [1, 2, 3]})",
         "invalid length 3, expected struct PhysicalPosition with 2 elements"},
        {R"({"position": {"x": 1}})", "missing field `y`"},
        {R"({"position": {"x": 1, "y": 2, "y": 2}})", "duplicate field `y`"},
        {R"({"position": {"x": 1, "y": 2147483648}})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"position": true})", "invalid type: boolean `true`, expected struct PhysicalPosition"},
    };
    for (const auto& c : cases) {
        const auto position = arguments(c.body, "windows_titlebar_show_system_menu")
                                  .required<PhysicalPosition>("position");
        ASSERT_FALSE(position.ok()) << c.body;
        EXPECT_EQ(position.error(), std::string("invalid args `position` for command "
                                                "`windows_titlebar_show_system_menu`: ") +
                                        c.message)
            << c.body;
    }
}

TEST(RepeatedKeys, OnlyPoisonTheArgumentThatHoldsThem) {
    const auto args =
        arguments(R"({"scope": {"tenant": {"id": 1, "id": 2}}, "portal": "oru", "portal": "x"})");
    const auto scope = args.optional<json>("scope");
    ASSERT_FALSE(scope.ok());
    EXPECT_EQ(scope.error(), "invalid args `scope` for command `cmd`: duplicate field `id`");
    EXPECT_FALSE(args.required<std::string>("portal").ok());

    // The same key in sibling objects is not a repeat.
    const auto siblings = arguments(R"({"a": [{"x": 1}, {"x": 2}], "b": {"x": {"x": 3}}})");
    EXPECT_TRUE(siblings.required<json>("a").ok());
    EXPECT_TRUE(siblings.required<json>("b").ok());
}

TEST(ArgumentsBody, MustBeOneJsonObject) {
    for (const auto* body :
         {"[1, 2]", "\"text\"", "{\"a\": ", "{\"a\": 1} x", "{\"a\": \"\xff\"}", "{'a': 1}"}) {
        const auto parsed = CommandArguments::from_body("cmd", body);
        ASSERT_FALSE(parsed.ok()) << body;
        EXPECT_EQ(parsed.error().rfind("invalid args for command `cmd`: ", 0), 0u)
            << parsed.error();
    }
    EXPECT_TRUE(CommandArguments::from_body("cmd", " \n").ok());
    EXPECT_TRUE(CommandArguments::from_json("cmd", nullptr).ok());
    EXPECT_FALSE(CommandArguments::from_json("cmd", json::array()).ok());
}

// A body whose "payload" nests `levels` arrays and objects in all (the outer object included).
std::string nested_body(std::size_t levels) {
    std::string body = R"({"payload": )";
    for (std::size_t i = 1; i < levels; ++i) {
        body += i % 2 == 0 ? R"({"k": )" : "[";
    }
    body += "1";
    for (std::size_t i = levels - 1; i >= 1; --i) {
        body += i % 2 == 0 ? "}" : "]";
    }
    return body + "}";
}

TEST(ArgumentsBody, NestingIsLimited) {
    const auto at_limit = CommandArguments::from_body("plugin:event|emit", nested_body(128));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_TRUE(at_limit.value().required<json>("payload").ok());

    for (const std::size_t levels : {129u, 50'000u}) {
        const auto past = CommandArguments::from_body("plugin:event|emit", nested_body(levels));
        ASSERT_FALSE(past.ok()) << levels;
        EXPECT_EQ(past.error(),
                  "invalid args for command `plugin:event|emit`: nesting deeper than 128 levels");
    }
}

TEST(JsonNesting, BracketsInsideStringsDoNotCount) {
    // [text, limit, exceeds]
    const std::tuple<std::string, std::size_t, bool> cases[] = {
        {R"([[1]])", 2, false},
        {R"([[[1]]])", 2, true},
        {R"(["[[[[", "\"[[["])", 1, false},
        {R"({"a": "}}", "b": [1]})", 2, false},
        {R"({"a": "}}", "b": [[1]]})", 2, true},
        {R"({"a\\": [[]]})", 2, true},
        {"]]]][[", 2, false},
    };
    for (const auto& [text, limit, exceeds] : cases) {
        EXPECT_EQ(json_nesting_exceeds(text, limit), exceeds) << text;
    }
}

}  // namespace
}  // namespace velmo
