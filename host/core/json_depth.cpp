/*
 * Measures bracket depth in one loop without recursion, so a deeply nested text cannot exhaust the
 * stack while it is being measured.
 */
#include "core/json_depth.h"

namespace velmo {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                // The character after a backslash is skipped, so the quote in "\"[" does not end
                // the string.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // With a limit of 1, "[[" stops here at depth 2, while "[][]" stays at 1.
                if (++depth > limit) {
                    return true;
                }
                break;
            case ']':
            case '}':
                // A stray closer must not wrap the unsigned depth below zero.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

std::string json_nesting_message() {
    return "nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
}

}  // namespace velmo
