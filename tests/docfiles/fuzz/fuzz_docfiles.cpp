// One libFuzzer entry for the decoders of outside input; the first byte
// picks the decoder, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "docfiles/blowfish.h"
#include "docfiles/crypt_settings.h"
#include "docfiles/draw_file.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/legacy_crypt.h"
#include "docfiles/memo_file.h"
#include "docfiles/web_text.h"

namespace {

// The header reader and the body decoders of both encrypted formats.
void FuzzEncrypted(const std::uint8_t* data, std::size_t size) {
  const DocumentCryptSettings& settings = DefaultDocumentCryptSettings();
  ClassifyEncryptedHeader(data, size);
  // The password is cut from the same bytes that serve as the header. A first byte of 45 gives a
  // length of 5, and an input shorter than the chosen length is taken whole.
  const std::size_t pwLength = size > 0 ? data[0] % 40 : 0;
  std::string_view password(reinterpret_cast<const char*>(data), pwLength < size ? pwLength : size);
  CheckPasswordOnHeader(data, size, password, settings);
  // A caller's null password is an empty view with no storage behind it.
  CheckPasswordOnHeader(data, size, std::string_view(), settings);

  // A short input is padded with zeros to a full header, so the round trip below runs for every
  // size.
  std::uint8_t header[EncryptedFileHeader::kSize] = {};
  std::memcpy(header, data, size < sizeof(header) ? size : sizeof(header));
  const EncryptedFileHeader h = EncryptedFileHeader::FromBytes(header);
  std::uint8_t round[EncryptedFileHeader::kSize];
  h.ToBytes(round);
  // Reading a header and writing it back must lose nothing, whatever the bytes are, fields with
  // senseless values included.
  if (std::memcmp(round, header, sizeof(header)) != 0) __builtin_trap();

  // From here on there is at least one byte of body, so neither buffer below is empty.
  if (size <= EncryptedFileHeader::kSize) return;
  const std::size_t body = size - EncryptedFileHeader::kSize;
  // The output is rounded up to whole blocks of 8: a body of 13 bytes gets 16. The cipher must
  // report this rounded size, not the length of the body.
  std::vector<std::uint8_t> out((body + 7) / 8 * 8);
  const auto key = MakeDocumentKey(password, settings.m_keyText);
  BlowfishCipher cipher;
  cipher.SetKey(key.data(), key.size());
  if (cipher.DecryptBuffer(data + EncryptedFileHeader::kSize, out.data(), body) != out.size()) {
    __builtin_trap();
  }

  std::uint32_t rolling[6];
  // The six words are bytes 24 to 47 of the header. They are copied because the byte array need
  // not be aligned for 32-bit reads.
  for (int i = 0; i < 6; ++i) std::memcpy(&rolling[i], header + 24 + 4 * i, 4);
  // The buffer is rounded up to a multiple of 24, so 30 bytes get 48 with zeros behind them, while
  // the decoder is told the real length.
  std::vector<std::uint8_t> chunk((body + 23) / 24 * 24, 0);
  std::memcpy(chunk.data(), data + EncryptedFileHeader::kSize, body);
  docfiles::detail::CLegacyChunkDecoder decoder(settings.m_legacy, rolling);
  decoder.DecodeChunk(chunk.data(), body);
}

void FuzzDrawing(const std::uint8_t* data, std::size_t size) {
  // Keep the declared picture small enough for the fuzzer's memory limit.
  std::vector<std::uint8_t> file(data, data + size);
  // The highest byte changed is 31, hence the limit of 32. Read as little-endian 32-bit numbers,
  // bytes 24 to 27 and 28 to 31 are then at most 0x0FFF, or 4095.
  if (file.size() >= 32) {
    file[25] &= 0x0F;
    file[26] = file[27] = 0;
    file[29] &= 0x0F;
    file[30] = file[31] = 0;
  }
  // Nine bytes take in the literal's closing zero. The mark is written over the input so that the
  // fuzzer need not find it by itself.
  if (file.size() >= 9) std::memcpy(file.data(), "Glp Draw", 9);
  std::vector<BYTE> block;
  DWORD bytes = 0;
  if (DecodeDrawFile(file.data(), file.size(), block, bytes) == DRAWFILE_OK &&
      bytes != block.size()) {
    __builtin_trap();
  }
}

using LineDecoder = bool (*)(const char*, std::size_t, char*, std::size_t);

void FuzzLine(LineDecoder decode, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t capacity = data[0];  // 0 to 255, small enough to be cut often
  // One byte more than the decoder is told of serves as a guard. The fill is not zero, so a zero
  // found later was written by the decoder.
  std::vector<char> out(capacity + 1, '\x7F');
  decode(reinterpret_cast<const char*>(data + 1), size - 1, out.data(), capacity);
  if (out[capacity] != '\x7F') __builtin_trap();  // nothing beyond the capacity
  // The output must hold a closing zero even when it was cut or the decoder failed. A capacity of
  // 0 has no room for one.
  if (capacity > 0 && std::memchr(out.data(), 0, capacity) == nullptr) __builtin_trap();
}

void FuzzText(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CHtmlCharsetDetector detector;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The line feed stays with its line: "ab\ncd" is fed as "ab\n" and "cd". Each round moves pos
    // forward, so the loop ends.
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (detector.FeedLine(text.substr(pos, end - pos))) break;
    pos = end;
  }
  detector.Result();
  // The second half of the text is searched for in the whole, so the search has a match to find at
  // every size.
  FindNoCase(text, text.substr(size / 2));
  MemoRecord record;
  ReadMemoText(text, record);
  double date = 0;
  ParseMemoDateTime(text, date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* in = data + 1;
  const std::size_t n = size - 1;
  // The remainder picks the decoder, so a first byte of 11 runs case 2. Changing the number of
  // cases gives a stored corpus another meaning.
  switch (data[0] % 9) {
    case 0:
      FuzzEncrypted(in, n);
      break;
    case 1:
      FuzzDrawing(in, n);
      break;
    case 2:
      FuzzLine(JisToSjis, in, n);
      break;
    case 3:
      FuzzLine(EucToSjis, in, n);
      break;
    case 4:
      FuzzLine(Utf8ToSjis, in, n);
      break;
    case 5:
      FuzzLine(DecodeCharRefsToSjis, in, n);
      break;
    case 6:
      FuzzLine(DecodeQuotedPrintableLine, in, n);
      break;
    case 7:
      FuzzLine(DecodeBase64Line, in, n);
      break;
    default:
      FuzzText(in, n);
      break;
  }
  return 0;
}
