#pragma once

#include <string>
#include <string_view>

namespace velmo::assets {

// The MIME type of an asset, from its file name and, where the name says nothing, its content.
std::string mime_type_for(std::string_view path, std::string_view content);

}  // namespace velmo::assets
