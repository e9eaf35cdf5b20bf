#include "platform/db/sha256.h"

#include <sodium.h>

#include <cstdlib>

namespace platform::db {

std::array<uint8_t, 32> Sha256(std::string_view data) {
  static_assert(crypto_hash_sha256_BYTES == 32);
  // The library picks its implementations once; a digest is never made
  // without it.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  std::array<uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size());
  return digest;
}

}  // namespace platform::db
