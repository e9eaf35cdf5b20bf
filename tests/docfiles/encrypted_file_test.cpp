/*
 * Runs the document encryption, decryption, password check and tag classification on real files in
 * a temporary folder and compares the result codes and bytes. The fixture turns file names into
 * Windows paths for the program, while fixtures are written and results read back through POSIX
 * paths. A progress log passed by reference shows whether a display was opened, where it ended and
 * whether it was released. Both formats are covered: current files are made by the program itself,
 * older ones by a small writer here built on the program's own key and chunk code. Within a test
 * the steps often depend on files that earlier steps left behind.
 */
#include "docfiles/encrypted_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "docfiles/blowfish.h"
#include "docfiles/crypt_settings.h"
#include "docfiles/legacy_crypt.h"
#include "docfiles_testing.h"
#include "platform/fs/fileapi.h"
#include "platform/win/handles.h"

namespace {

using docfiles_testing::CTempFolder;
using docfiles_testing::ProgressLog;
using docfiles_testing::RecordingFactory;

// Repeatable pseudo-random bytes: the same size gives the same content on every run. The top byte
// of the state is taken because the low bits of such a generator, which wraps at 2^32, repeat
// after short periods.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 0x12345678;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Reads eight bytes, lowest first. The cast through unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the higher bytes. The caller has to make sure that at + 8 lies
// within the string.
std::uint64_t Le64(const std::string& s, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder,
// which the folder's destructor removes afterwards.
class EncryptedFileTest : public ::testing::Test {
 protected:
  int Encrypt(const std::string& src, const std::string& dst, const char* password,
              ProgressLog* log = nullptr) {
    // The factory keeps a reference to the log, so this stand-by log has to live until the call
    // returns. Its default of -1 for cancelAfterQueries means that it never cancels.
    ProgressLog ignored;
    return CryptDocumentFile(dir.Win(src).c_str(), dir.Win(dst).c_str(), password, false,
                             RecordingFactory(log ? *log : ignored));
  }
  int Decrypt(const std::string& src, const std::string& dst, const char* password,
              ProgressLog* log = nullptr) {
    ProgressLog ignored;
    return CryptDocumentFile(dir.Win(src).c_str(), dir.Win(dst).c_str(), password, true,
                             RecordingFactory(log ? *log : ignored));
  }

  CTempFolder dir;
};

// Progress shows when the file read (plain or encrypted) exceeds one chunk;
// its range is length / 240000 + 1 and it ends at the number of chunks done.
struct SizeCase {
  std::size_t plain;
  // 56 header bytes plus the plain size rounded up to a multiple of 8: 13 gives 56 + 16, 240001
  // gives 56 + 240008.
  std::size_t encrypted;
  int encryptHigh;  // 0: no progress display
  // Can stay below the range: 480000 bytes give 480000 / 240000 + 1 = 3 as the upper end, but only
  // two chunks are done.
  int encryptLast;
  // Counted from the whole encrypted file, header included. 240000 plain bytes show nothing when
  // encrypting, but make a file of 240056 bytes, so decrypting shows a range up to 2 and ends at
  // 1, the body being one chunk.
  int decryptHigh;
  int decryptLast;
};

class EncryptedRoundTripTest : public EncryptedFileTest,
                               public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EncryptedRoundTripTest, EncryptsAndDecryptsBack) {
  const SizeCase& c = GetParam();
  const std::string plain = Pattern(c.plain);
  dir.Write("doc.bin", plain);

  ProgressLog enc;
  ASSERT_EQ(Encrypt("doc.bin", "doc.enc", "secret", &enc), CRYPT_DONE);
  const std::string locked = dir.Read("doc.enc");
  // Has to stop the test on a mismatch: the checks below index into the header, and substr throws
  // when its start lies beyond the end.
  ASSERT_EQ(locked.size(), c.encrypted);
  EXPECT_EQ(locked.substr(0, 24), std::string(ENCRYPTION_TAG, 24));
  // The header holds the exact plain length at offset 48. The padded body alone can't tell it, as
  // 16 body bytes may stand for 13 plain ones.
  EXPECT_EQ(Le64(locked, 48), c.plain);
  // Needs one whole block to compare. For the empty document both substrings would be empty, and
  // the inequality would fail.
  if (c.plain >= 8) {
    EXPECT_NE(locked.substr(56, 8), plain.substr(0, 8));
  }

  ProgressLog dec;
  ASSERT_EQ(Decrypt("doc.enc", "doc.out", "secret", &dec), CRYPT_DONE);
  EXPECT_EQ(dir.Read("doc.out"), plain);
  EXPECT_EQ(dir.Read("doc.bin"), plain);  // the source is never changed

  struct Expected {
    const ProgressLog& log;
    int high;
    int last;
    const char* caption;
  };
  for (const Expected& e :
       {Expected{enc, c.encryptHigh, c.encryptLast, "ファイルを暗号化しています。"},
        Expected{dec, c.decryptHigh, c.decryptLast, "ファイルの暗号化を解除しています。"}}) {
    // No display may have been opened, so there are no positions to look at; front() and back() on
    // an empty vector are undefined.
    if (e.high == 0) {
      EXPECT_EQ(e.log.opened, 0);
      continue;
    }
    EXPECT_EQ(e.log.opened, 1);
    EXPECT_EQ(e.log.caption, e.caption);
    EXPECT_EQ(e.log.low, 0);
    EXPECT_EQ(e.log.high, e.high);
    ASSERT_FALSE(e.log.positions.empty());
    EXPECT_EQ(e.log.positions.front(), 0);
    EXPECT_EQ(e.log.positions.back(), e.last);
    // Set by the sink's destructor, so this proves that the display was released by the time the
    // call returned.
    EXPECT_TRUE(e.log.closed);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncryptedRoundTripTest,
                         ::testing::Values(SizeCase{0, 56, 0, 0, 0, 0},
                                           SizeCase{13, 56 + 16, 0, 0, 0, 0},
                                           SizeCase{240000, 56 + 240000, 0, 0, 2, 1},
                                           SizeCase{240001, 56 + 240008, 2, 2, 2, 2},
                                           SizeCase{480000, 56 + 480000, 3, 2, 3, 2}));

TEST_F(EncryptedFileTest, HeaderCarriesTheEncipheredCheckText) {
  dir.Write("a.txt", "abc");
  ASSERT_EQ(Encrypt("a.txt", "a.enc", "pw"), CRYPT_DONE);
  const std::string locked = dir.Read("a.enc");

  const DocumentCryptSettings& s = DefaultDocumentCryptSettings();
  // Rebuilds the key and cipher independently of the file functions, so a change of key
  // derivation, check text or header layout in only one place shows up here.
  const auto key = MakeDocumentKey("pw", s.m_keyText);
  BlowfishCipher cipher;
  cipher.SetKey(key.data(), key.size());
  std::uint8_t check[24];
  cipher.EncryptBuffer(s.m_checkText.data(), check, 24);
  EXPECT_EQ(locked.substr(24, 24), std::string(reinterpret_cast<char*>(check), 24));
  // Three bytes go in but a full block of 8 comes out, so the buffer must be larger than the
  // input. Comparing everything from offset 56 on also proves that nothing follows that block.
  std::uint8_t body[8];
  cipher.EncryptBuffer("abc", body, 3);
  EXPECT_EQ(locked.substr(56), std::string(reinterpret_cast<char*>(body), 8));
}

TEST_F(EncryptedFileTest, KeyUsesOnlyTheFirstTwentyFourPasswordBytes) {
  const std::string base(24, 'k');
  dir.Write("doc.bin", "payload");
  ASSERT_EQ(Encrypt("doc.bin", "doc.enc", (base + "first").c_str()), CRYPT_DONE);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("doc.enc").c_str(), (base + "other").c_str()),
            PASSWORD_OK);
  ASSERT_EQ(Decrypt("doc.enc", "doc.out", (base + "other").c_str()), CRYPT_DONE);
  EXPECT_EQ(dir.Read("doc.out"), "payload");
  // 23 bytes instead of 24: the last byte within the limit still counts, which pins the limit from
  // below, as the differing tails above pin it from above.
  EXPECT_EQ(CheckDocumentPassword(dir.Win("doc.enc").c_str(), base.substr(1).c_str()),
            PASSWORD_WRONG);

  // The empty password makes a working key of the key text alone.
  ASSERT_EQ(Encrypt("doc.bin", "empty.enc", ""), CRYPT_DONE);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("empty.enc").c_str(), ""), PASSWORD_OK);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("empty.enc").c_str(), "x"), PASSWORD_WRONG);
  // A null password has to work like the empty one the file was locked with.
  ASSERT_EQ(Decrypt("empty.enc", "empty.out", nullptr), CRYPT_DONE);
  EXPECT_EQ(dir.Read("empty.out"), "payload");
}

TEST_F(EncryptedFileTest, FailuresLeaveNoDestination) {
  dir.Write("plain.txt", Pattern(300000));
  ASSERT_EQ(Encrypt("plain.txt", "locked.enc", "right"), CRYPT_DONE);
  const std::string locked = dir.Read("locked.enc");
  // The cut leaves 200000 body bytes, still whole blocks, with header and check text intact. The
  // password is therefore accepted, and the loss shows only against the stored length of 300000.
  dir.Write("truncated.enc", locked.substr(0, locked.size() - 100000));
  dir.Write("cut-in-block.enc", locked.substr(0, locked.size() - 3));
  // 30 bytes hold the whole 24-byte tag but only 6 bytes of the check text. The file counts as
  // encrypted, yet no password can match, hence the wrong-password result in the table.
  dir.Write("short.enc", locked.substr(0, 30));

  struct Case {
    const char* source;
    const char* password;
    int expected;
  };
  const Case cases[] = {
      {"plain.txt", "right", CRYPT_NOT_ENCRYPTED},
      {"locked.enc", "wrong", CRYPT_WRONG_PASSWORD},
      {"truncated.enc", "right", CRYPT_IO_ERROR},
      {"cut-in-block.enc", "right", CRYPT_IO_ERROR},
      {"short.enc", "right", CRYPT_WRONG_PASSWORD},
      {"missing.enc", "right", CRYPT_CANT_OPEN_SOURCE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decrypt(c.source, "out.bin", c.password), c.expected) << c.source;
    // Also a precondition of the next round: a leftover out.bin would turn its result into
    // CRYPT_DEST_EXISTS.
    EXPECT_FALSE(dir.Exists("out.bin")) << c.source;
  }
  EXPECT_EQ(Encrypt("plain.txt", "no-such-folder\\out.enc", "pw"), CRYPT_CANT_CREATE_DEST);
}

TEST_F(EncryptedFileTest, ExistingDestinationIsLeftAlone) {
  dir.Write("a.txt", "source");
  dir.Write("b.enc", "existing");
  EXPECT_EQ(Encrypt("a.txt", "b.enc", "pw"), CRYPT_DEST_EXISTS);
  // The source carries no tag, yet the existing destination decides the result, not
  // CRYPT_NOT_ENCRYPTED.
  EXPECT_EQ(Decrypt("a.txt", "b.enc", "pw"), CRYPT_DEST_EXISTS);
  EXPECT_EQ(dir.Read("a.txt"), "source");
  EXPECT_EQ(dir.Read("b.enc"), "existing");
}

TEST_F(EncryptedFileTest, SourceOpenForWritingElsewhereIsRefused) {
  dir.Write("busy.txt", "being edited");
  // The writer itself shares both reading and writing, so the refusal below comes from the way
  // encryption opens its source, not from this handle's share mode.
  HANDLE writer =
      CreateFile(dir.Win("busy.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Encrypt("busy.txt", "busy.enc", "pw"), CRYPT_CANT_OPEN_SOURCE);
  EXPECT_FALSE(dir.Exists("busy.enc"));
  // Reading the tag still works while it is open.
  EXPECT_EQ(ClassifyEncryptedFile(dir.Win("busy.txt").c_str()), CLASSIFY_PLAIN);
  CloseHandle(writer);
  EXPECT_EQ(Encrypt("busy.txt", "busy.enc", "pw"), CRYPT_DONE);
}

TEST_F(EncryptedFileTest, CancellingDeletesThePartialDestination) {
  dir.Write("big.bin", Pattern(1000000));
  ProgressLog log;
  // The sink answers the first query with no (1 > 1 is false) and the second with yes (2 > 1). The
  // count of 2 checked below shows that nothing asks again after the cancel.
  log.cancelAfterQueries = 1;
  EXPECT_EQ(Encrypt("big.bin", "big.enc", "pw", &log), CRYPT_CANCELLED);
  EXPECT_FALSE(dir.Exists("big.enc"));
  EXPECT_EQ(log.queries, 2);
  EXPECT_TRUE(log.closed);

  // Succeeds only because the partial file is gone; otherwise the same name would give
  // CRYPT_DEST_EXISTS.
  ASSERT_EQ(Encrypt("big.bin", "big.enc", "pw"), CRYPT_DONE);
  ProgressLog dec;
  // Zero cancels at the very first query, unlike -1, which switches cancelling off.
  dec.cancelAfterQueries = 0;
  EXPECT_EQ(Decrypt("big.enc", "big.out", "pw", &dec), CRYPT_CANCELLED);
  EXPECT_FALSE(dir.Exists("big.out"));
}

// Layers come off in reverse order, the last password first. The 5 bytes grow to 56 + 8 = 64 and
// then to 56 + 64 = 120, and each stored length restores the exact input of its layer.
TEST_F(EncryptedFileTest, EncryptingAnEncryptedFileLocksItAgain) {
  dir.Write("a.txt", "twice");
  ASSERT_EQ(Encrypt("a.txt", "once.enc", "one"), CRYPT_DONE);
  ASSERT_EQ(Encrypt("once.enc", "twice.enc", "two"), CRYPT_DONE);
  ASSERT_EQ(Decrypt("twice.enc", "once.out", "two"), CRYPT_DONE);
  ASSERT_EQ(Decrypt("once.out", "plain.out", "one"), CRYPT_DONE);
  EXPECT_EQ(dir.Read("plain.out"), "twice");
}

TEST_F(EncryptedFileTest, ClassifiesByTag) {
  const std::string current(ENCRYPTION_TAG, 24);
  const std::string old(OLD_ENCRYPTION_TAG, 19);
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  };
  const Case cases[] = {
      {"empty", "", CLASSIFY_PLAIN},
      {"old-tag-only", old, CLASSIFY_ENCRYPTED},
      {"old-tag-one-short", old.substr(0, 18), CLASSIFY_PLAIN},
      {"current-tag-only", current, CLASSIFY_ENCRYPTED},
      {"current-tag-one-short", current.substr(0, 23), CLASSIFY_PLAIN},
      {"text", "VLT_qX7_encryption plain text that only looks alike", CLASSIFY_PLAIN},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, c.bytes);
    EXPECT_EQ(ClassifyEncryptedFile(dir.Win(c.name).c_str()), c.expected) << c.name;
    // The check in memory must agree with the one on the file, also for buffers shorter than
    // either tag, down to no bytes.
    EXPECT_EQ(ClassifyEncryptedHeader(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
  }
  EXPECT_EQ(ClassifyEncryptedFile(dir.Win("missing").c_str()), CLASSIFY_CANT_OPEN);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("missing").c_str(), "x"), PASSWORD_CANT_OPEN);
  // Uses the file named "text" that the loop above has written.
  EXPECT_EQ(CheckDocumentPassword(dir.Win("text").c_str(), "x"), PASSWORD_NOT_ENCRYPTED);
}

// A file that opens but whose first bytes can't be read is neither plain nor
// untagged: it can't be opened. The memory file of a process opens for
// reading, and reading at offset 0 fails (nothing is mapped there).
TEST_F(EncryptedFileTest, HeaderThatCannotBeReadCannotBeOpened) {
  // The link gives the memory file a name inside the folder, so that it has a Windows path.
  // Clearing the folder removes the link, not its target.
  std::filesystem::create_symlink("/proc/self/mem", dir.Posix("unreadable"));
  const std::string path = dir.Win("unreadable");
  // The premise: it opens for reading as the functions open it.
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(ClassifyEncryptedFile(path.c_str()), CLASSIFY_CANT_OPEN);
  EXPECT_EQ(CheckDocumentPassword(path.c_str(), "x"), PASSWORD_CANT_OPEN);
  EXPECT_EQ(CheckOldFormatPassword(path.c_str(), "x"), PASSWORD_CANT_OPEN);
}

// Writes an older-format file the way its writer did, with the settings'
// values.
std::string OldFormatFile(const std::string& plain, const std::string& password,
                          std::uint32_t salt0, std::uint32_t salt1) {
  const DocumentCryptSettings& s = DefaultDocumentCryptSettings();
  std::uint32_t keyWords[6];
  std::uint32_t check[6];
  // The order matters: the password gives the key words, these and the two salts give the check
  // words, and the check words then start the body encoder.
  docfiles::detail::LegacyKeyWords(password, s, keyWords);
  docfiles::detail::LegacyCheckWords(keyWords, salt0, salt1, check);
  std::string file(OLD_ENCRYPTION_TAG, 19);
  // Appends the lowest byte first. With the 19-byte tag, two salts and six check words, the header
  // takes 19 + 8 + 24 = 51 bytes.
  auto put32 = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  put32(salt0);
  put32(salt1);
  for (std::uint32_t c : check) put32(c);
  // One encoder serves the whole file because its rolling key runs on across chunks; a new one per
  // chunk would restart the key.
  docfiles::detail::CLegacyChunkDecoder encoder(s.m_legacy, check);
  for (std::size_t pos = 0; pos < plain.size(); pos += CRYPT_CHUNK_SIZE) {
    std::size_t n = std::min(CRYPT_CHUNK_SIZE, plain.size() - pos);
    // The buffer is rounded up to whole groups of 24 and filled with zeros: 1001 bytes need 1008.
    // Only the n real bytes are written below, so this format adds no padding.
    std::vector<std::uint8_t> chunk((n + 23) / 24 * 24, 0);
    std::memcpy(chunk.data(), plain.data() + pos, n);
    encoder.EncodeChunk(chunk.data(), n);
    file.append(reinterpret_cast<const char*>(chunk.data()), n);
  }
  return file;
}

TEST_F(EncryptedFileTest, DecryptsTheOlderFormat) {
  // Three chunks, the last ending inside a group of 24: the rolling key has
  // to carry over from chunk to chunk.
  const std::string plain = Pattern(2 * CRYPT_CHUNK_SIZE + 1001);
  const std::string file = OldFormatFile(plain, "old pass", 0x13579BDF, 0x2468ACE0);
  EXPECT_NE(file.substr(51, 64), plain.substr(0, 64));
  dir.Write("old.enc", file);

  EXPECT_EQ(ClassifyEncryptedFile(dir.Win("old.enc").c_str()), CLASSIFY_ENCRYPTED);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("old.enc").c_str(), "old pass"), PASSWORD_OK);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("old.enc").c_str(), "old pas"), PASSWORD_WRONG);

  ProgressLog log;
  ASSERT_EQ(Decrypt("old.enc", "old.out", "old pass", &log), CRYPT_DONE);
  EXPECT_EQ(dir.Read("old.out"), plain);
  EXPECT_EQ(log.high, 3);
  EXPECT_EQ(log.positions.back(), 3);

  // Files with the older tag get results from the OLDCRYPT set even through the common entry
  // point, so callers have to handle both sets.
  EXPECT_EQ(Decrypt("old.enc", "wrong.out", "nope"), OLDCRYPT_WRONG_PASSWORD);
  EXPECT_FALSE(dir.Exists("wrong.out"));
  EXPECT_EQ(Decrypt("old.enc", "old.out", "old pass"), OLDCRYPT_DEST_EXISTS);

  // Small files, down to an empty body.
  for (std::size_t size : {0, 1, 23, 24, 25}) {
    // The sizes surround the group of 24: nothing, a partial group at both ends, exactly one
    // group, and one group plus a byte.
    const std::string small = Pattern(size);
    dir.Write("small.enc", OldFormatFile(small, "", 1, 2));
    EXPECT_EQ(CryptOldFormatFile(dir.Win("small.enc").c_str(), dir.Win("small.out").c_str(), ""),
              OLDCRYPT_DONE);
    EXPECT_EQ(dir.Read("small.out"), small) << size;
    // The next round writes to the same name and would be refused if it still existed.
    std::filesystem::remove(dir.Posix("small.out"));
  }
}

TEST_F(EncryptedFileTest, OlderFormatResults) {
  dir.Write("plain.txt", "no tag here at all, just text");
  EXPECT_EQ(CryptOldFormatFile(dir.Win("plain.txt").c_str(), dir.Win("o").c_str(), "x"),
            OLDCRYPT_NOT_ENCRYPTED);
  // A missing source gives the same code as one in use, so callers can't tell the two apart by it.
  EXPECT_EQ(CryptOldFormatFile(dir.Win("missing").c_str(), dir.Win("o").c_str(), "x"),
            OLDCRYPT_SOURCE_IN_USE);
  EXPECT_EQ(CheckOldFormatPassword(dir.Win("plain.txt").c_str(), "x"), PASSWORD_NOT_ENCRYPTED);
  // The older check reports a missing file with its own code, where CheckDocumentPassword returns
  // PASSWORD_CANT_OPEN.
  EXPECT_EQ(CheckOldFormatPassword(dir.Win("missing").c_str(), "x"), PASSWORD_CANT_READ_STATUS);
  EXPECT_FALSE(dir.Exists("o"));
}

}  // namespace
