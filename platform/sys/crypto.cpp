/*
 * Wraps libsodium for random bytes, password hashes, keyed tags and comparison. The functions that
 * need the library started do so themselves, so callers have no setup call to make.
 */
#include "platform/sys/crypto.h"

#include <sodium.h>

#include <cstdlib>

namespace platform::sys {
namespace {

bool SodiumReady() {
  // Runs once and keeps the outcome, even a failure; sodium_init gives 1 when already started,
  // hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

void RandomBytes(void* buffer, std::size_t size) {
  if (sodium_init() < 0) std::abort();
  randombytes_buf(buffer, size);
}

bool HashPassword(const std::string& password, std::string& hash) {
  if (!SodiumReady()) return false;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  // Reached only on success, so a failure leaves the caller's hash unchanged.
  hash = out;
  return true;
}

bool VerifyPassword(const std::string& stored, const std::string& entry) {
  if (!SodiumReady()) return false;
  return crypto_pwhash_str_verify(stored.c_str(), entry.data(), entry.size()) == 0;
}

std::string MessageTag(const std::string& key, const std::string& message) {
  if (sodium_init() < 0) std::abort();
  unsigned char tag[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  // The multi-part form takes a key length; the one-call form expects exactly 32 bytes.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, tag);
  // The tag is raw bytes and may contain zeros, so its length is passed.
  return std::string(reinterpret_cast<const char*>(tag), sizeof tag);
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
  // sodium_memcmp reads the same count from both.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::sys
