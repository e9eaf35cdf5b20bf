/*
 * Reads the encryption settings from the registry over a copy of the built-in defaults. Each value
 * goes through QueryValue, which finds its bytes, and ReadFixed, which takes them if the length is
 * exact. Values with a further rule are read into a local copy first and taken over after the
 * check, so a bad one leaves its default in force.
 */
#include "docfiles/crypt_settings.h"

#include <cstring>
#include <string>

#include "platform/registry/registry.h"

namespace {

constexpr char kSettingsKey[] = "Software\\Veltrasoft\\Quillfile7\\Encryption";

// The raw bytes of one value, looked up for the user first and then for the
// machine. A string value is taken without its terminating zero.
bool QueryValue(const char* name, std::string& data) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this call yields just the type and the size.
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && (type == REG_BINARY || type == REG_SZ)) {
      data.assign(size, '\0');
      rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      data.resize(size);
      // A 24-character text stored with its zero has 25 bytes and would fail the exact length test
      // in ReadFixed.
      if (type == REG_SZ && !data.empty() && data.back() == '\0') data.pop_back();
    } else {
      // A value of another type was queried with success, so the code must be replaced or it would
      // count as found.
      rc = ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS) return true;
  }
  return false;
}

// Copies a value of exactly the array's size in bytes; anything else keeps
// the default.
template <typename T, std::size_t N>
void ReadFixed(const char* name, std::array<T, N>& out) {
  std::string data;
  if (!QueryValue(name, data) || data.size() != sizeof(T) * N) return;
  // Multi-byte words are stored little-endian.
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) {
      // The bytes 78 56 34 12 become 0x12345678, whatever the byte order of the machine.
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i * sizeof(T) + b]))
           << (8 * b);
    }
    out[i] = static_cast<T>(v);
  }
}

// 24 values, all below 24 and none repeated, must cover every number from 0 to 23.
bool IsPermutation(const std::array<std::uint8_t, 24>& p) {
  bool seen[24] = {};
  for (std::uint8_t v : p) {
    if (v >= 24 || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

}  // namespace

DocumentCryptSettings ReadDocumentCryptSettings() {
  DocumentCryptSettings s = DefaultDocumentCryptSettings();
  ReadFixed("KeyText", s.m_keyText);
  ReadFixed("CheckText", s.m_checkText);

  LegacyCryptParams& legacy = s.m_legacy;
  std::array<std::uint8_t, 24> permutation = legacy.m_permutation;
  ReadFixed("LegacyPermutation", permutation);
  if (IsPermutation(permutation)) legacy.m_permutation = permutation;
  ReadFixed("LegacyXorValues", legacy.m_xorValues);
  ReadFixed("LegacyAndValues", legacy.m_andValues);
  ReadFixed("LegacyAddends", legacy.m_addends);
  std::array<std::uint8_t, 3> kept = legacy.m_keptPair;
  ReadFixed("LegacyKeptPairs", kept);
  // Repeats are allowed here; the range alone matters.
  if (kept[0] < 3 && kept[1] < 3 && kept[2] < 3) legacy.m_keptPair = kept;
  // ReadFixed takes arrays, so the single word travels in an array of one, preset to the default.
  std::array<std::uint64_t, 1> start = {legacy.m_streamStart};
  ReadFixed("LegacyStreamStart", start);
  legacy.m_streamStart = start[0];
  ReadFixed("LegacyStreamSteps", legacy.m_streamSteps);
  return s;
}
