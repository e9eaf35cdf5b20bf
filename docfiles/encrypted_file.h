// Password encryption of document files. A locked file is the whole plain
// file enciphered with Blowfish behind a 56-byte header; the viewer, the
// import and the thumbnail pane decrypt it into a work file before use.
// Files of the older format are decrypted but never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docfiles/progress_sink.h"
#include "platform/win/wintypes.h"

// The current format's 24-byte tag (18 characters and 6 blanks, no zero).
constexpr char ENCRYPTION_TAG[] = "VLT_qX7_encryption      ";
// The older format's 19-byte tag (with its one trailing blank).
constexpr char OLD_ENCRYPTION_TAG[] = "VLT_qX5_encryption ";

// Files are processed in chunks of this size (a multiple of 8 and of 24).
constexpr std::size_t CRYPT_CHUNK_SIZE = 240000;

// The first 56 bytes of a current-format file.
struct EncryptedFileHeader {
  static constexpr std::size_t kSize = 56;

  std::array<std::uint8_t, 24> m_tag{};    // ENCRYPTION_TAG
  std::array<std::uint8_t, 24> m_check{};  // the check text enciphered with the file's key
  std::uint64_t m_plainLength = 0;         // little-endian on disk

  void ToBytes(std::uint8_t out[kSize]) const;
  static EncryptedFileHeader FromBytes(const std::uint8_t in[kSize]);
  bool HasTag() const;
};

// ClassifyEncryptedFile results.
constexpr int CLASSIFY_PLAIN = 0;
constexpr int CLASSIFY_ENCRYPTED = 1;
constexpr int CLASSIFY_CANT_OPEN = 3;

// CheckDocumentPassword results (CheckOldFormatPassword adds 3).
constexpr int PASSWORD_OK = 0;
constexpr int PASSWORD_WRONG = 1;
constexpr int PASSWORD_NOT_ENCRYPTED = 2;
constexpr int PASSWORD_CANT_READ_STATUS = 3;  // older format only
constexpr int PASSWORD_CANT_OPEN = 4;

// CryptDocumentFile results.
constexpr int CRYPT_DONE = 0;
constexpr int CRYPT_DEST_EXISTS = 1;
constexpr int CRYPT_CANT_OPEN_SOURCE = 2;
constexpr int CRYPT_CANT_CREATE_DEST = 3;
constexpr int CRYPT_NO_MEMORY = 5;
constexpr int CRYPT_NOT_ENCRYPTED = 6;
constexpr int CRYPT_IO_ERROR = 7;  // also a body cut short
constexpr int CRYPT_WRONG_PASSWORD = 9;
constexpr int CRYPT_CANCELLED = 10;

// CryptOldFormatFile results.
constexpr int OLDCRYPT_DONE = 0;
constexpr int OLDCRYPT_DEST_EXISTS = 1;
constexpr int OLDCRYPT_SOURCE_IN_USE = 2;  // can't be opened for exclusive reading
constexpr int OLDCRYPT_CANT_READ_SOURCE = 3;
constexpr int OLDCRYPT_CANT_CREATE_DEST = 4;
constexpr int OLDCRYPT_NO_MEMORY = 5;
constexpr int OLDCRYPT_NOT_ENCRYPTED = 6;
constexpr int OLDCRYPT_WRITE_FAILED = 7;
constexpr int OLDCRYPT_SIZE_MISMATCH = 8;
constexpr int OLDCRYPT_WRONG_PASSWORD = 9;
constexpr int OLDCRYPT_CANCELLED = 10;

// 1 when the file begins with either tag, 0 when not, 3 when it can't be
// opened for reading.
int ClassifyEncryptedFile(const char* path);

// 0 when the password opens the file, 1 when not, 2 when it carries neither
// tag, 4 when it can't be opened; an older-format file answers as
// CheckOldFormatPassword. Nothing is written.
int CheckDocumentPassword(const char* path, const char* password);

// Encrypts (decrypt false) or decrypts `source` into the new file
// `destination`; the source is never changed and a failed run leaves no
// destination behind. Files larger than one chunk show a progress display
// opened by `progress` (the installed factory when not given), which can
// cancel the run.
int CryptDocumentFile(const char* source, const char* destination, const char* password,
                      bool decrypt);
int CryptDocumentFile(const char* source, const char* destination, const char* password,
                      bool decrypt, const ProgressSinkFactory& progress);

// The older format: decryption and password test.
int CryptOldFormatFile(const char* source, const char* destination, const char* password);
int CryptOldFormatFile(const char* source, const char* destination, const char* password,
                       const ProgressSinkFactory& progress);
int CheckOldFormatPassword(const char* path, const char* password);

// The 24-byte key of a password: its first 24 bytes followed by the key
// text of the settings.
std::array<std::uint8_t, 24> MakeDocumentKey(std::string_view password,
                                             const std::array<std::uint8_t, 24>& keyText);

struct DocumentCryptSettings;

// The same tests on the first bytes of a file already read (fewer than a
// header's bytes count as followed by zeros).
int ClassifyEncryptedHeader(const void* data, std::size_t length);
// 0 right, 1 wrong, 2 neither tag; for an older-format header the older
// format's test.
int CheckPasswordOnHeader(const void* data, std::size_t length, std::string_view password,
                          const DocumentCryptSettings& settings);
