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

// A message authentication tag of `message` under `key` (32 bytes of the
// keyed hash; any key length, the longer the better up to 32 bytes).
std::string MessageTag(const std::string& key, const std::string& message);

// Whether two byte strings are equal, in a time that does not depend on
// where they differ.
bool EqualInConstantTime(const std::string& a, const std::string& b);

}  // namespace platform::sys
