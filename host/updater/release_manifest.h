#pragma once

// The release channel's rules: the endpoint's template variables, semantic versions, the release
// manifest in its single and multi-platform forms, and what a package's trusted comment must say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velmo::updater {

struct SemanticVersion {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped
};

// "2.11.3", "v2.11.3", "2.12.0-rc.1+build.5"; leading "v" characters are ignored.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order: negative, zero or positive as `a` is lower than, equal to or above `b`.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct EndpointValues {
    std::string_view target;
    std::string_view arch;
    std::string_view current_version;
    std::string_view bundle_type;
};

// Replaces each {{name}} (also in its percent-encoded form %7B%7Bname%7D%7D) by its value.
std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values);

struct ReleaseOffer {
    std::string version;  // as the manifest wrote it
    SemanticVersion parsed_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
};

// The offer of a manifest for this platform ("linux-x86_64", tried after "linux-x86_64-" + the
// package type when there is one).
Result<ReleaseOffer> parse_release_manifest(std::string_view json_text, std::string_view platform,
                                            std::string_view bundle_type);

// The last path segment of a package address, percent-decoded: the name the trusted comment gives.
Result<std::string> package_file_name(std::string_view url);

// A package's trusted comment holds TAB-separated "name:value" fields; the release tooling writes
// "file:" and "version:" fields, which must name the offered package and version, so a validly
// signed older package cannot be replayed under a newer manifest version.
Status check_trusted_comment(std::string_view comment, const SemanticVersion& offered,
                             std::string_view file_name);

}  // namespace velmo::updater
