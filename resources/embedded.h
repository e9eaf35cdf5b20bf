// The picture files embedded in the resources library.
#pragma once

#include <span>
#include <string_view>

namespace resources {

// The bytes of an embedded file by its name ("demo_app.png"); empty when
// there is none.
std::span<const unsigned char> FindEmbeddedFile(std::string_view name);

}  // namespace resources
