/*
 * Adds the newline before writing, so line and ending share one buffer, then resumes after partial
 * writes and gives up silently on an error.
 */
#include "app/diagnostics.h"

#include <unistd.h>

#include <string>

namespace velmo {

void write_diagnostic(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (result <= 0) {
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace velmo
