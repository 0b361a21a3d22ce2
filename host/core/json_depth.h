#pragma once

// How deeply a JSON text nests arrays and objects, measured before it is parsed. The parser, the
// writer and the code that walks a parsed value recurse once per level, so every JSON the host
// takes from a page or a server is refused above kMaxJsonNesting levels, far below any danger to
// the stack.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

inline constexpr std::size_t kMaxJsonNesting = 128;

// True when `text` opens more than `limit` arrays or objects inside one another. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonNesting);

// The reader's message for a refused text.
std::string json_nesting_message();

}  // namespace velmo
