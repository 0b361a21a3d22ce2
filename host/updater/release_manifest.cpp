/*
 * Turns the release channel's text into checked values: it fills in endpoint templates, parses and
 * orders versions, picks one platform's address and signature from a JSON manifest, and compares a
 * trusted comment with an offer. The version parser is shared by the manifest and the trusted
 * comment check, so a malformed version is refused in both. The functions keep no state and report
 * bad input through their results. The trusted comment check only compares text, so the signature
 * itself has to be verified separately.
 */
#include "updater/release_manifest.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "core/percent_decode.h"
#include "core/url.h"

namespace velmo::updater {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refusing empty text is what rejects "2.11.2-" and "2.11.2-a..b", since split() yields an empty
// part for each.
bool identifier_characters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and empty text gives one empty part. The
// parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(end + 1);
    }
}

std::optional<unsigned long long> numeric(std::string_view text) {
    // No leading zeros in a numeric identifier ("0" itself is fine).
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone are not enough: a number too large for unsigned long long is reported here as
    // an error.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Numeric identifiers have no leading zeros after parsing, so the longer one is larger and equal
// lengths compare as text: "2" ranks below "11" without any conversion. Only the sign of the
// result has meaning.
int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b);
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    }
    return a.compare(b);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted value, so a value that contains `from` is not
    // expanded again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A member of another type, such as a number or null, counts as missing.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    // Copied before `text` is trimmed, so that the error shows the version as it was given.
    const std::string invalid = "invalid version " + std::string(text);
    while (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    // Build metadata goes first because it may hold a dash: in "1.0.0+a-b" that dash would
    // otherwise start a pre-release. Without a "+", find() gives npos and the text stays whole.
    text = text.substr(0, text.find('+'));
    const auto dash = text.find('-');
    // Only the part before the dash is split, so the dots of "2.12.0-rc.1" after the dash do not
    // count towards the three numbers.
    const auto core = split(text.substr(0, dash), '.');
    if (core.size() != 3) {
        return Error{invalid};
    }
    SemanticVersion version;
    const auto major = numeric(core[0]);
    const auto minor = numeric(core[1]);
    const auto patch = numeric(core[2]);
    if (!major || !minor || !patch) {
        return Error{invalid};
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (dash != std::string_view::npos) {
        for (const auto part : split(text.substr(dash + 1), '.')) {
            // An all-digit identifier must also pass numeric(), which refuses "01" and values that
            // overflow. compare_identifiers relies on the missing leading zeros.
            if (!identifier_characters(part) || (all_digits(part) && !numeric(part))) {
                return Error{invalid};
            }
            version.prerelease.emplace_back(part);
        }
    }
    return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    for (const auto& [x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // A version with a pre-release ranks below the same version without one.
    if (a.prerelease.empty() != b.prerelease.empty()) {
        return a.prerelease.empty() ? 1 : -1;
    }
    // The first differing identifier decides. When the shared ones are all equal, the longer list
    // ranks higher, so "alpha" is below "alpha.1".
    const auto common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    if (a.prerelease.size() == b.prerelease.size()) {
        return 0;
    }
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values) {
    std::string text(endpoint);
    using Variable = std::pair<std::string_view, std::string_view>;
    for (const auto& [name, value] :
         {Variable{"target", values.target}, Variable{"arch", values.arch},
          Variable{"current_version", values.current_version},
          Variable{"bundle_type", values.bundle_type}}) {
        // Values go in as they are, without percent-encoding, and an empty value just removes the
        // placeholder.
        replace_all(text, "{{" + std::string(name) + "}}", value);
        replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return text;
}

Result<ReleaseOffer> parse_release_manifest(std::string_view json_text, std::string_view platform,
                                            std::string_view bundle_type) {
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which is not
    // an object and so ends in the error below.
    const auto root = nlohmann::json::parse(json_text, nullptr, false);
    if (!root.is_object()) {
        return Error{"the updater response is not a JSON object"};
    }
    ReleaseOffer offer;
    auto version = text_member(root, "version");
    if (!version) {
        version = text_member(root, "name");
    }
    if (!version) {
        return Error{"the `version` field was not set on the updater response"};
    }
    VELMO_ASSIGN_OR_RETURN(offer.parsed_version, parse_semantic_version(*version));
    offer.version = *version;
    offer.notes = text_member(root, "notes");
    offer.pub_date = text_member(root, "pub_date");

    // The object that `url` and `signature` are both read from, so the two cannot come from
    // different entries. It stays the root when no usable platform entry is found, and a manifest
    // for other platforms then usually fails on the missing `url`.
    const nlohmann::json* source = &root;
    if (const auto platforms = root.find("platforms");
        platforms != root.end() && platforms->is_object()) {
        const std::string typed = std::string(platform) + "-" + std::string(bundle_type);
        // With "deb" the key "linux-x86_64-deb" is tried before "linux-x86_64". An empty bundle
        // type skips the first lookup, whose key would end in a bare dash.
        auto entry = bundle_type.empty() ? platforms->end() : platforms->find(typed);
        if (entry == platforms->end()) {
            entry = platforms->find(std::string(platform));
        }
        if (entry != platforms->end() && entry->is_object()) {
            source = &*entry;
        }
    }
    const auto url = text_member(*source, "url");
    if (!url) {
        return Error{"the `url` field was not set on the updater response"};
    }
    const auto signature = text_member(*source, "signature");
    if (!signature) {
        return Error{"the `signature` field was not set on the updater response"};
    }
    offer.url = *url;
    offer.signature = *signature;
    return offer;
}

Result<std::string> package_file_name(std::string_view url) {
    VELMO_ASSIGN_OR_RETURN(const auto parsed, parse_url(url));
    // An address ending in "/" has an empty last segment and names no file.
    if (parsed.scheme != "https" || parsed.path.empty() || parsed.path.back().empty()) {
        return Error{"the package address is not an HTTPS file address"};
    }
    auto name = percent_decode(parsed.path.back());
    // The slash is looked for after decoding, because "a%2Fb.tar.gz" is one segment in the address
    // but becomes a path with a folder once decoded.
    if (!name || name->empty() || name->find('/') != std::string::npos) {
        return Error{"the package address does not name a file"};
    }
    return *name;
}

Status check_trusted_comment(std::string_view comment, const SemanticVersion& offered,
                             std::string_view file_name) {
    std::optional<std::string_view> file;
    std::optional<std::string_view> version;
    // Fields may come in any order, unknown ones such as "timestamp:" are skipped, and the last of
    // a repeated field counts.
    for (const auto field : split(comment, '\t')) {
        if (field.starts_with("file:")) {
            file = field.substr(5);
        } else if (field.starts_with("version:")) {
            version = field.substr(8);
        }
    }
    if (!file || !version) {
        return Error{"the package signature does not name its file and version"};
    }
    if (*file != file_name) {
        return Error{"the package signature names another file"};
    }
    // Compared by precedence and not as text, so a signed "v2.11.3" matches an offered "2.11.3". A
    // signed version that does not parse counts as another version.
    const auto signed_version = parse_semantic_version(*version);
    if (!signed_version || compare_versions(signed_version.value(), offered) != 0) {
        return Error{"the package signature names another version"};
    }
    return Status::success();
}

}  // namespace velmo::updater
