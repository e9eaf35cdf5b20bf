// Random bytes from the system's generator and password hashes
// ("$argon2..." strings with their salt and costs).
#pragma once

#include <cstddef>
#include <string>

namespace platform::sys {

// Fills `buffer` with random bytes fit for secrets; ends the program when
// the generator cannot be set up, as no secret could be made.
void RandomBytes(void* buffer, std::size_t size);

// The hash of `password` for storing; false when none can be made.
bool HashPassword(const std::string& password, std::string& hash);

// Whether `entry` matches a stored "$argon2" hash.
bool VerifyPassword(const std::string& stored, const std::string& entry);

}  // namespace platform::sys
