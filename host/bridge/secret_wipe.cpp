#include "bridge/secret_wipe.h"

#include <sodium.h>

namespace velmo::bridge {

void wipe(std::string& text) {
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

void wipe_strings(nlohmann::json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& element : value) {
            wipe_strings(element);
        }
    }
}

}  // namespace velmo::bridge
