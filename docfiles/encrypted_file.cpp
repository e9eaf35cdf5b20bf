/*
 * Encrypts and decrypts whole document files through Windows handles, and tests passwords against
 * a file's header without writing anything. A run opens the source exclusively, derives the key
 * from the password and the settings, checks the header when decrypting, and only then creates the
 * destination and pushes the data through in chunks of CRYPT_CHUNK_SIZE. Older-format files are
 * told by their tag and go to functions of their own. The destination belongs to a CCreatedFile,
 * which deletes it unless the run ends with a successful close, while CRunProgress shows the
 * position and reports a cancel.
 */
#include "docfiles/encrypted_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "docfiles/blowfish.h"
#include "docfiles/crypt_settings.h"
#include "docfiles/doc_io.h"
#include "docfiles/legacy_crypt.h"

namespace {

using docfiles::detail::CHandle;

constexpr char kEncryptCaption[] = "ファイルを暗号化しています。";
constexpr char kDecryptCaption[] = "ファイルの暗号化を解除しています。";

// Puts the value together byte by byte, lowest first, so neither alignment nor the machine's byte
// order matters: 78 56 34 12 gives 0x12345678.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool HasOldTag(const std::uint8_t* header) {
  return std::memcmp(header, OLD_ENCRYPTION_TAG, docfiles::detail::kLegacyTagSize) == 0;
}

// A null password counts as an empty one; building a string_view straight from a null pointer is
// undefined.
std::string_view PasswordView(const char* password) {
  return password ? std::string_view(password) : std::string_view();
}

// With a share mode of 0 the open fails while anyone else has the file open, and keeps others out
// until the handle is closed.
HANDLE OpenForReading(const char* path, DWORD shareMode) {
  return CreateFile(path, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
}

// Reads up to `length` bytes into a zero-filled buffer; false on a read error.
bool ReadZeroFilled(HANDLE h, std::uint8_t* buffer, std::size_t length) {
  // The zeros stay in place behind a file shorter than the buffer, so callers can compare tags and
  // fields without looking at the length read.
  std::memset(buffer, 0, length);
  std::size_t got = 0;
  return docfiles::detail::ReadFully(h, buffer, length, got);
}

// True for a folder as well. It is only an early answer: CREATE_NEW in CCreatedFile still refuses
// a file that appears after this test.
bool PathExists(const char* path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// The progress display of one run, shown for files above one chunk.
class CRunProgress {
 public:
  // Without a sink the object stays silent and the run can't be cancelled. The range counts
  // chunks: 600000 bytes give 600000 / 240000 + 1 = 3.
  CRunProgress(const ProgressSinkFactory& factory, std::uint64_t length, const char* caption) {
    if (length <= CRYPT_CHUNK_SIZE || !factory) return;
    m_sink = factory(caption);
    if (!m_sink) return;
    m_sink->SetRange(0, static_cast<int>(length / CRYPT_CHUNK_SIZE + 1));
    m_sink->SetPos(0);
  }

  // After each chunk: false when the user cancelled.
  bool ChunkDone(std::uint64_t chunks) {
    if (!m_sink) return true;
    if (m_sink->IsCancelled()) return false;
    m_sink->SetPos(static_cast<int>(chunks));
    return true;
  }

  void Close() { m_sink.reset(); }

 private:
  // Empty for a file of one chunk or less, or when there is no factory or it returned nothing.
  std::unique_ptr<IProgressSink> m_sink;
};

// A destination this run created; deleted unless the run succeeds.
class CCreatedFile {
 public:
  // Keeps the pointer, not a copy, so the path must outlive this object.
  explicit CCreatedFile(const char* path) : m_path(path) {}
  ~CCreatedFile() {
    if (m_handle.Valid() || m_created) Discard();
  }

  // CREATE_NEW fails on an existing file. m_created then stays false, which keeps the destructor
  // from deleting a file this run did not make.
  bool Create() {
    m_handle.Reset(
        CreateFile(m_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    m_created = m_handle.Valid();
    return m_created;
  }
  HANDLE Get() const { return m_handle.Get(); }

  // Closes the file and keeps it; false when closing failed.
  bool Keep() {
    // If closing fails, m_created stays true, so the file is still deleted by Discard or the
    // destructor.
    bool ok = m_handle.Close();
    if (ok) m_created = false;
    return ok;
  }

  // The handle is closed first because it was opened without sharing, which would block the
  // deletion. A second call does nothing more, so the destructor may follow an explicit Discard.
  void Discard() {
    m_handle.Close();
    if (m_created) docfiles::detail::DeleteFileForced(m_path);
    m_created = false;
  }

 private:
  const char* m_path;
  CHandle m_handle;
  bool m_created = false;
};

// Gives null instead of throwing when memory is short, so callers can return their own result
// code.
std::unique_ptr<std::uint8_t[]> AllocateChunk() {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[CRYPT_CHUNK_SIZE]);
}

// The last step of each run once the destination exists. Success counts only after the file has
// closed properly; a failed close turns it into an I/O error, and any result but CRYPT_DONE
// removes the file.
int Finish(int result, CCreatedFile& dest) {
  if (result == CRYPT_DONE && !dest.Keep()) result = CRYPT_IO_ERROR;
  if (result != CRYPT_DONE) dest.Discard();
  return result;
}

int Encrypt(CHandle& source, std::uint64_t length, const char* destination,
            const BlowfishCipher& cipher, const DocumentCryptSettings& settings,
            CRunProgress& progress) {
  CCreatedFile dest(destination);
  if (!dest.Create()) return CRYPT_CANT_CREATE_DEST;
  auto buffer = AllocateChunk();
  if (!buffer) return Finish(CRYPT_NO_MEMORY, dest);

  EncryptedFileHeader header;
  // Copies the 24 characters without the terminating zero.
  std::memcpy(header.m_tag.data(), ENCRYPTION_TAG, 24);
  // Enciphering a known text with the file's key lets a later run recognise the password before it
  // touches the body.
  cipher.EncryptBuffer(settings.m_checkText.data(), header.m_check.data(), 24);
  // The body is padded to whole blocks, so the true length has to be stored. The exclusive open
  // keeps the measured length valid while the source is read.
  header.m_plainLength = length;
  std::uint8_t bytes[EncryptedFileHeader::kSize];
  header.ToBytes(bytes);
  if (!docfiles::detail::WriteFully(dest.Get(), bytes, sizeof(bytes))) {
    return Finish(CRYPT_IO_ERROR, dest);
  }

  std::uint64_t chunks = 0;
  for (;;) {
    std::size_t got = 0;
    if (!docfiles::detail::ReadFully(source.Get(), buffer.get(), CRYPT_CHUNK_SIZE, got)) {
      return Finish(CRYPT_IO_ERROR, dest);
    }
    if (got == 0) break;
    // Works in place. Only the last read can be shorter than a chunk, and it is rounded up to
    // whole 8-byte blocks: 10 bytes are written as 16. The chunk size is a multiple of 8, so the
    // rounded length still fits the buffer.
    std::size_t rounded = cipher.EncryptBuffer(buffer.get(), buffer.get(), got);
    if (!docfiles::detail::WriteFully(dest.Get(), buffer.get(), rounded)) {
      return Finish(CRYPT_IO_ERROR, dest);
    }
    if (!progress.ChunkDone(++chunks)) return Finish(CRYPT_CANCELLED, dest);
  }
  return Finish(CRYPT_DONE, dest);
}

// Expects the source to stand just behind the header and the password to be proven already. It
// writes whole deciphered blocks first and cuts the padding off at the end.
int Decrypt(CHandle& source, const EncryptedFileHeader& header, const char* destination,
            const BlowfishCipher& cipher, CRunProgress& progress) {
  CCreatedFile dest(destination);
  if (!dest.Create()) return CRYPT_CANT_CREATE_DEST;
  auto buffer = AllocateChunk();
  if (!buffer) return Finish(CRYPT_NO_MEMORY, dest);

  std::uint64_t chunks = 0;
  std::uint64_t body = 0;
  for (;;) {
    std::size_t got = 0;
    if (!docfiles::detail::ReadFully(source.Get(), buffer.get(), CRYPT_CHUNK_SIZE, got)) {
      return Finish(CRYPT_IO_ERROR, dest);
    }
    if (got == 0) break;
    body += got;
    std::size_t rounded = cipher.DecryptBuffer(buffer.get(), buffer.get(), got);
    if (!docfiles::detail::WriteFully(dest.Get(), buffer.get(), rounded)) {
      return Finish(CRYPT_IO_ERROR, dest);
    }
    if (!progress.ChunkDone(++chunks)) return Finish(CRYPT_CANCELLED, dest);
  }
  // A body cut short (shorter than the plain file, or ending inside a block)
  // can't give the plain file back; padding it out would pass off damaged
  // data as the document.
  if (body % 8 != 0 || body < header.m_plainLength) return Finish(CRYPT_IO_ERROR, dest);
  // Drops the padding: a plain length of 10 has a 16-byte body, and the file is cut back to 10.
  // The test above ensures that this never lengthens the file.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(header.m_plainLength);
  if (!SetFilePointerEx(dest.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(dest.Get())) {
    return Finish(CRYPT_IO_ERROR, dest);
  }
  return Finish(CRYPT_DONE, dest);
}

}  // namespace

int ClassifyEncryptedFile(const char* path) {
  CHandle file(OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!file.Valid()) return CLASSIFY_CANT_OPEN;
  std::uint8_t header[EncryptedFileHeader::kSize];
  // A header that can't be read says nothing about the file.
  if (!ReadZeroFilled(file.Get(), header, sizeof(header))) return CLASSIFY_CANT_OPEN;
  return ClassifyEncryptedHeader(header, sizeof(header));
}

// The older format is tested through its own function, which opens the path again, so this handle
// is closed first.
int CheckDocumentPassword(const char* path, const char* password) {
  CHandle file(OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!file.Valid()) return PASSWORD_CANT_OPEN;
  std::uint8_t bytes[EncryptedFileHeader::kSize];
  if (!ReadZeroFilled(file.Get(), bytes, sizeof(bytes))) return PASSWORD_CANT_OPEN;
  if (HasOldTag(bytes)) {
    file.Close();
    return CheckOldFormatPassword(path, password);
  }
  return CheckPasswordOnHeader(bytes, sizeof(bytes), PasswordView(password),
                               ReadDocumentCryptSettings());
}

int CryptDocumentFile(const char* source, const char* destination, const char* password,
                      bool decrypt) {
  return CryptDocumentFile(source, destination, password, decrypt, GetProgressSinkFactory());
}

int CryptDocumentFile(const char* source, const char* destination, const char* password,
                      bool decrypt, const ProgressSinkFactory& progressFactory) {
  if (PathExists(destination)) return CRYPT_DEST_EXISTS;
  // Exclusive: nobody changes the source while it is being read.
  CHandle file(OpenForReading(source, 0));
  if (!file.Valid()) return CRYPT_CANT_OPEN_SOURCE;
  std::uint64_t length = 0;
  if (!docfiles::detail::FileLength(file.Get(), length)) return CRYPT_CANT_OPEN_SOURCE;

  // Declared before the cipher work so that it lasts through the whole run; the older-format
  // branch closes it early because that run opens its own.
  CRunProgress progress(progressFactory, length, decrypt ? kDecryptCaption : kEncryptCaption);
  const DocumentCryptSettings settings = ReadDocumentCryptSettings();
  const auto key = MakeDocumentKey(PasswordView(password), settings.m_keyText);
  BlowfishCipher cipher;
  cipher.SetKey(key.data(), key.size());

  // Must come before the header is read below: encryption has to take the source from its first
  // byte.
  if (!decrypt) return Encrypt(file, length, destination, cipher, settings, progress);

  std::uint8_t bytes[EncryptedFileHeader::kSize];
  if (!ReadZeroFilled(file.Get(), bytes, sizeof(bytes))) return CRYPT_IO_ERROR;
  if (HasOldTag(bytes)) {
    // Both have to be closed here. CryptOldFormatFile opens the source exclusively, which would
    // fail while this handle is open, and it starts its own progress display. Its result is an
    // OLDCRYPT_ number.
    progress.Close();
    file.Close();
    return CryptOldFormatFile(source, destination, password, progressFactory);
  }
  const EncryptedFileHeader header = EncryptedFileHeader::FromBytes(bytes);
  if (!header.HasTag()) return CRYPT_NOT_ENCRYPTED;
  std::uint8_t check[24];
  cipher.DecryptBuffer(header.m_check.data(), check, 24);
  // Tested before Decrypt creates anything, so a wrong password never produces a destination.
  if (std::memcmp(check, settings.m_checkText.data(), 24) != 0) return CRYPT_WRONG_PASSWORD;
  return Decrypt(file, header, destination, cipher, progress);
}

int CheckOldFormatPassword(const char* path, const char* password) {
  // Asked first so that a path without readable attributes gives 3, apart from a file that exists
  // but can't be opened, which gives 4.
  if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return PASSWORD_CANT_READ_STATUS;
  CHandle file(OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!file.Valid()) return PASSWORD_CANT_OPEN;
  std::uint8_t bytes[docfiles::detail::kLegacyHeaderSize];
  if (!ReadZeroFilled(file.Get(), bytes, sizeof(bytes))) return PASSWORD_CANT_OPEN;
  if (!HasOldTag(bytes)) return PASSWORD_NOT_ENCRYPTED;
  return CheckPasswordOnHeader(bytes, sizeof(bytes), PasswordView(password),
                               ReadDocumentCryptSettings());
}

int CryptOldFormatFile(const char* source, const char* destination, const char* password) {
  return CryptOldFormatFile(source, destination, password, GetProgressSinkFactory());
}

int CryptOldFormatFile(const char* source, const char* destination, const char* password,
                       const ProgressSinkFactory& progressFactory) {
  using namespace docfiles::detail;
  if (PathExists(destination)) return OLDCRYPT_DEST_EXISTS;
  CHandle file(OpenForReading(source, 0));
  if (!file.Valid()) return OLDCRYPT_SOURCE_IN_USE;
  std::uint64_t size = 0;
  if (!FileLength(file.Get(), size)) return OLDCRYPT_CANT_READ_SOURCE;

  CRunProgress progress(progressFactory, size, kDecryptCaption);
  std::uint8_t header[kLegacyHeaderSize] = {};
  std::size_t got = 0;
  if (!ReadFully(file.Get(), header, sizeof(header), got)) return OLDCRYPT_CANT_READ_SOURCE;
  // Counts the header too, because the total is compared with the size of the whole file at the
  // end.
  std::uint64_t bytesRead = got;
  if (!HasOldTag(header)) return OLDCRYPT_NOT_ENCRYPTED;

  const DocumentCryptSettings settings = ReadDocumentCryptSettings();
  std::uint32_t keyWords[6];
  std::uint32_t rolling[6];
  LegacyKeyWords(PasswordView(password), settings, keyWords);
  // Computes the six check words from the password's key words and the two salt words in the
  // header. They serve twice: to prove the password here, and as the decoder's starting state
  // below.
  LegacyCheckWords(keyWords, Le32(header + kLegacySaltOffset), Le32(header + kLegacySaltOffset + 4),
                   rolling);
  for (int i = 0; i < 6; ++i) {
    if (Le32(header + kLegacyCheckOffset + 4 * i) != rolling[i]) return OLDCRYPT_WRONG_PASSWORD;
  }

  CCreatedFile dest(destination);
  if (!dest.Create()) return OLDCRYPT_CANT_CREATE_DEST;
  auto buffer = AllocateChunk();
  // The counterpart of Finish for the OLDCRYPT_ results.
  auto finish = [&](int result) {
    if (result == OLDCRYPT_DONE && !dest.Keep()) result = OLDCRYPT_WRITE_FAILED;
    if (result != OLDCRYPT_DONE) dest.Discard();
    return result;
  };
  if (!buffer) return finish(OLDCRYPT_NO_MEMORY);

  CLegacyChunkDecoder decoder(settings.m_legacy, rolling);
  std::uint64_t chunks = 0;
  for (;;) {
    std::size_t n = 0;
    // A read error ends the run; the size check below reports it.
    if (!ReadFully(file.Get(), buffer.get(), CRYPT_CHUNK_SIZE, n) || n == 0) break;
    bytesRead += n;
    // Zeros fill up the last group of 24 bytes: for n = 100 that is 20 bytes, up to 120. A full
    // chunk is a multiple of 24 and gets none, so the buffer is never overrun. Only the n bytes
    // read are written out.
    std::memset(buffer.get() + n, 0, (24 - n % 24) % 24);
    decoder.DecodeChunk(buffer.get(), n);
    if (!WriteFully(dest.Get(), buffer.get(), n)) return finish(OLDCRYPT_WRITE_FAILED);
    if (!progress.ChunkDone(++chunks)) return finish(OLDCRYPT_CANCELLED);
  }
  if (bytesRead != size) return finish(OLDCRYPT_SIZE_MISMATCH);
  return finish(OLDCRYPT_DONE);
}
