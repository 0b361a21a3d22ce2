/*
 * Builds the script texts for the design service's window. The sign-in and workspace scripts are
 * joined, and their placeholders are filled with the host names, the logo as a data URI and the
 * credentials as a JSON object or null. A small script with the window's label goes in front, and
 * both are given the same script world.
 */
#include "oru_branding/oru_branding.h"

#include <nlohmann/json.hpp>

#include "oru_branding/logo_bytes.h"
#include "oru_branding/page_script_texts.h"

namespace velmo::oru_branding {
namespace {

// Packs three bytes into 24 bits and writes them as four characters of six bits each. Missing
// bytes count as zero and their characters become "=": the single byte 0x4D gives the indexes 19
// and 16, hence "TQ==".
std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Replaces each occurrence of `placeholder` in `text`, never looking inside what it inserted.
std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view replacement) {
    // The placeholder must not be empty: it would match at position 0 without shortening the text,
    // and the loop would never end.
    std::string out;
    for (;;) {
        const auto at = text.find(placeholder);
        if (at == std::string_view::npos) {
            out.append(text);
            return out;
        }
        out.append(text.substr(0, at));
        out.append(replacement);
        text.remove_prefix(at + placeholder.size());
    }
}

// Quotes and escapes the text for use inside a script. Bytes that are not valid UTF-8 become
// replacement characters instead of throwing, and other non-ASCII characters stay unescaped.
std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string auto_login_config(const std::optional<AutoLogin>& credentials) {
    if (!credentials) {
        return "null";
    }
    const std::string object = "{\"username\":" + json_string(credentials->username) +
                               ",\"password\":" + json_string(credentials->password) + "}";
    // The separators can only occur inside the two string values, where the six-character escape
    // reads back as the same character.
    return replace_all(replace_all(object, "\u2028", "\\u2028"), "\u2029", "\\u2029");
}

std::string logo_data_uri() {
    return "data:image/png;base64," + base64(kLogoPng);
}

std::string assemble(std::string_view sign_in_script, std::string_view workspace_script,
                     const ServiceHosts& hosts, std::string_view logo_data_uri,
                     const std::optional<AutoLogin>& credentials) {
    std::string script(sign_in_script);
    // The line break keeps a line comment at the end of the first script from swallowing the start
    // of the second.
    script += '\n';
    script += workspace_script;
    script = replace_all(script, kSignInHostPlaceholder, hosts.sign_in);
    script = replace_all(script, kEditorHostPlaceholder, hosts.editor);
    script = replace_all(script, kLogoPlaceholder, logo_data_uri);
    return replace_all(script, kAutoLoginPlaceholder, auto_login_config(credentials));
}

std::string script_with_auto_login(const ServiceHosts& hosts,
                                   const std::optional<AutoLogin>& credentials) {
    return assemble(kSignInScript, kWorkspaceScript, hosts, logo_data_uri(), credentials);
}

std::vector<platform::PageScript> page_scripts(std::string_view label, const ServiceHosts& hosts,
                                               const std::optional<AutoLogin>& credentials) {
    const std::string world(kScriptWorld);
    // A property defined with only a value can be neither reassigned nor redefined, and the freeze
    // protects the label inside it.
    const std::string metadata =
        "Object.defineProperty(globalThis, '__VELMO_WINDOW_METADATA__', {value: "
        "Object.freeze({label: " +
        json_string(label) + "})});";
    return {{metadata, world, {}}, {script_with_auto_login(hosts, credentials), world, {}}};
}

}  // namespace velmo::oru_branding
