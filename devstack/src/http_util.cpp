/*
 * Routes requests to handlers and writes their JSON answers, with helpers for dates, hashes and
 * tokens beside that. Router splits a path into segments, tries its routes in the order they were
 * added and answers 404 or 405 itself when none fits. Handlers read bodies through
 * read_json_object, which sends its own error on failure. Errors pass through send_error to
 * send_json, so they share one shape and are not cached. Apart from the router's list of routes,
 * nothing here keeps state between calls.
 */
#include "http_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace velmo::devstack {

void send_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // dump throws on strings that are not valid UTF-8, so text put into body must be valid.
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, const ErrorBody& error) {
    nlohmann::json body = {{"code", error.code}, {"message", error.message}};
    // The field is left out when false, so clients must read its absence as no.
    if (error.retryable) {
        body["retryable"] = true;
    }
    if (error.retry_after_seconds) {
        body["retryAfterSeconds"] = *error.retry_after_seconds;
        res.set_header("Retry-After", std::to_string(*error.retry_after_seconds));
    }
    send_json(res, error.status, body);
}

void send_error(httplib::Response& res, int status, std::string_view code,
                std::string_view message) {
    // The status alone decides retryable here: 503 sets it, 404 does not.
    send_error(res, ErrorBody{status, std::string(code), std::string(message), std::nullopt,
                              status >= 500});
}

ErrorBody default_error_for_status(int status) {
    switch (status) {
        case 400:
            return {400, "bad_request", "请求格式不正确", std::nullopt, false};
        case 404:
            return {404, "not_found", "请求的资源不存在", std::nullopt, false};
        case 405:
            return {405, "method_not_allowed", "请求方法不受支持", std::nullopt, false};
        case 413:
            return {413, "payload_too_large", "请求内容过大", std::nullopt, false};
        case 414:
            return {414, "uri_too_long", "请求地址过长", std::nullopt, false};
        case 416:
            return {416, "range_not_satisfiable", "请求的数据范围无效", std::nullopt, false};
        default:
            break;
    }
    // Statuses without a case keep their number but share a code: 502 becomes internal_error and
    // retryable, 401 becomes request_failed.
    if (status >= 500) {
        return {status, "internal_error", "服务暂时不可用，请稍后重试", std::nullopt, true};
    }
    return {status, "request_failed", "请求无法完成", std::nullopt, false};
}

std::optional<nlohmann::json> read_json_object(const httplib::Request& req,
                                               httplib::Response& res) {
    auto type = req.get_header_value("Content-Type");
    // Parameters after the semicolon are dropped, then spaces and case are evened out:
    // "Application/JSON ; charset=utf-8" ends up as "application/json". Without a semicolon find
    // gives npos and substr keeps the whole value.
    auto media = type.substr(0, type.find(';'));
    while (!media.empty() && media.back() == ' ') {
        media.pop_back();
    }
    for (auto& c : media) {
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (media != "application/json") {
        send_error(res, 415, "unsupported_media_type", "请求内容必须是 JSON");
        return std::nullopt;
    }
    // The last argument turns exceptions off; bad input gives a discarded value instead.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        send_error(res, 400, "invalid_json", "请求内容不是有效的 JSON");
        return std::nullopt;
    }
    // Arrays and plain values are valid JSON but are refused here, since callers look up fields by
    // key.
    if (!body.is_object()) {
        send_error(res, 400, "invalid_request", "请求内容必须是 JSON 对象");
        return std::nullopt;
    }
    return body;
}

std::string bearer_token(const httplib::Request& req) {
    auto value = req.get_header_value("Authorization");
    // "Bearer " is 7 characters long, so a value of that size or less holds no token. The scheme
    // is compared with its case, so "bearer abc" gives an empty result.
    if (value.size() <= 7 || value.compare(0, 7, "Bearer ") != 0) {
        return {};
    }
    auto token = value.substr(7);
    while (!token.empty() && token.front() == ' ') {
        token.erase(0, 1);
    }
    return token;
}

const std::string& RouteParams::at(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end()) {
        // A missing name means that handler and pattern disagree, which is a programming mistake
        // and not a bad request.
        throw std::logic_error("route has no parameter " + std::string(name));
    }
    return found->second;
}

// The views point into path, so its text must outlive them. There is at least one segment: "/"
// gives one empty segment, and "/a/" gives "a" and an empty one, which makes it a different path
// from "/a".
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    while (true) {
        auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return segments;
}

void Router::add(std::string method, std::string_view pattern, RouteHandler handler) {
    Route route{std::move(method), {}, std::move(handler)};
    for (auto segment : split_path(pattern)) {
        // Stored as strings, because the views would dangle once the caller's pattern is gone.
        route.segments.emplace_back(segment);
    }
    m_routes.push_back(std::move(route));
}

// params may be partly filled even when the result is false, so callers pass a fresh one for each
// route.
bool Router::match(const Route& route, const std::vector<std::string_view>& path,
                   RouteParams& params) {
    for (size_t i = 0; i < route.segments.size(); ++i) {
        const auto& segment = route.segments[i];
        if (segment == "*") {
            std::string rest;
            for (size_t j = i; j < path.size(); ++j) {
                if (j > i) {
                    rest += '/';
                }
                rest += path[j];
            }
            params.rest = std::move(rest);
            return true;
        }
        if (i >= path.size()) {
            return false;
        }
        // "{}" is too short to be a parameter and counts as a literal.
        if (segment.size() > 2 && segment.front() == '{' && segment.back() == '}') {
            // "/users/" therefore does not fit "/users/{id}".
            if (path[i].empty()) {
                return false;
            }
            params.values[segment.substr(1, segment.size() - 2)] = std::string(path[i]);
            continue;
        }
        if (segment != path[i]) {
            return false;
        }
    }
    // The loop covers only the route's segments; a longer path is turned away here.
    return route.segments.size() == path.size();
}

bool Router::knows_path(std::string_view path) const {
    auto segments = split_path(path);
    for (const auto& route : m_routes) {
        RouteParams params;
        if (match(route, segments, params)) {
            return true;
        }
    }
    return false;
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res) const {
    auto segments = split_path(req.path);
    std::string allowed;
    // HEAD runs the GET handler, so a route registered under HEAD itself is not reached. The
    // reference keeps the temporary string alive until the end of the function.
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    // The first route that fits path and method wins, so literal routes must be added before
    // "{name}" or "*" routes that cover the same path.
    for (const auto& route : m_routes) {
        RouteParams params;
        if (!match(route, segments, params)) {
            continue;
        }
        if (route.method == method) {
            route.handler(req, res, params);
            return;
        }
        // Collects the methods of routes that fit the path only, each once, as in "GET, POST". If
        // it stays empty the path is unknown and the answer is 404.
        if (allowed.find(route.method) == std::string::npos) {
            allowed += allowed.empty() ? route.method : ", " + route.method;
        }
    }
    if (!allowed.empty()) {
        res.set_header("Allow", allowed);
        send_error(res, default_error_for_status(405));
        return;
    }
    send_error(res, default_error_for_status(404));
}

// etag must come with its quotes, as the items in the header have them. The header W/"a", "b" hits
// for both "a" and "b".
bool if_none_match_hits(const httplib::Request& req, std::string_view etag) {
    if (!req.has_header("If-None-Match")) {
        return false;
    }
    auto header = req.get_header_value("If-None-Match");
    if (header == "*") {
        return true;
    }
    std::string_view rest = header;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (item.starts_with("W/")) {
            item.remove_prefix(2);  // weak comparison for If-None-Match
        }
        if (item == etag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::string iso_time(int64_t unix_millis) {
    // The rest of the division is dropped, so 1500 gives 1970-01-01T00:00:01Z. http_date takes
    // seconds, not milliseconds.
    std::time_t seconds = static_cast<std::time_t>(unix_millis / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string http_date(int64_t unix_seconds) {
    std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&time, &tm);
    std::array<char, 64> buffer{};
    // %a and %b follow the C locale of the process; HTTP needs the English names, so LC_TIME must
    // stay at "C".
    std::strftime(buffer.data(), buffer.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer.data();
}

std::optional<int64_t> parse_http_date(std::string_view text) {
    std::tm tm{};
    std::string copy(text);
    // strptime needs a terminated string, hence the copy. It stops at the first character it
    // cannot use, so the check below also refuses text after "GMT".
    const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return static_cast<int64_t>(timegm(&tm));
}

std::string sha256_hex(std::string_view data) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        // High half first, so the byte 0xab becomes "ab" and the whole digest 64 characters.
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
    }
    return out;
}

std::string random_token(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // RAND_bytes gives 1 only on success; throwing keeps a predictable token from being handed
    // out.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        throw std::runtime_error("the system random source failed");
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : raw) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // At most 5 bits are left over from the byte before, so no more than 13 count at a time;
        // older ones shift out of buffer harmlessly and the mask hides the rest.
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3f];
        }
    }
    // Left-over bits are filled up with zeros on the right, without "=" padding: 16 bytes are 128
    // bits, giving 21 full characters and one more for the last 2 bits.
    if (bits > 0) {
        out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
    }
    return out;
}

}  // namespace velmo::devstack
