// SHA-256, for the salted digest under which a database file keeps its
// password.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::db {

std::array<uint8_t, 32> Sha256(std::string_view data);

}  // namespace platform::db
