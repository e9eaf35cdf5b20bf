/*
 * Converts frames to and from the byte strings exchanged between processes. Each frame starts with
 * a header of magic, version, kind and request id, followed by fields that depend on the kind.
 * Encode and Decode must list the fields in the same order and widths, since nothing in the bytes
 * describes them. Decode returns nothing unless the length fits the kind exactly.
 */
#include "platform/ipc/wire.h"

#include <cstring>

namespace platform::ipc::wire {
namespace {

// Copies the value in host byte order without padding, so both ends must share endianness. Callers
// name T explicitly because it fixes the width on the wire.
template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Does no bounds check: the caller must first make sure that sizeof(T) bytes remain at pos.
// Copying with memcpy also allows unaligned positions.
template <typename T>
T Get(std::string_view bytes, std::size_t& pos) {
  T value;
  std::memcpy(&value, bytes.data() + pos, sizeof(T));
  pos += sizeof(T);
  return value;
}

}  // namespace

std::string Encode(const Frame& frame) {
  std::string out;
  Put<std::uint32_t>(out, kMagic);
  Put<std::uint16_t>(out, kVersion);
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(frame.kind));
  Put<std::uint32_t>(out, frame.requestId);
  switch (frame.kind) {
    case Kind::kSend:
    case Kind::kPost:
      Put<std::uint32_t>(out, frame.window);
      Put<std::uint32_t>(out, frame.number);
      Put<std::uint64_t>(out, frame.wParam);
      Put<std::int64_t>(out, frame.lParam);
      // The header takes 12 bytes and the fixed message fields 26, so a five-byte name gives a
      // frame of 43. Decode refuses names longer than kMaxNameLength.
      Put<std::uint16_t>(out, static_cast<std::uint16_t>(frame.name.size()));
      out += frame.name;
      break;
    case Kind::kReply:
      Put<std::uint32_t>(out, frame.status);
      Put<std::int64_t>(out, frame.result);
      break;
    case Kind::kBringToFront:
      Put<std::uint32_t>(out, frame.window);
      Put<std::uint32_t>(out, frame.flags);
      break;
  }
  return out;
}

std::optional<Frame> Decode(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  std::size_t pos = 0;
  if (Get<std::uint32_t>(bytes, pos) != kMagic) return std::nullopt;
  if (Get<std::uint16_t>(bytes, pos) != kVersion) return std::nullopt;
  Frame frame;
  std::uint16_t kind = Get<std::uint16_t>(bytes, pos);
  frame.requestId = Get<std::uint32_t>(bytes, pos);
  // Switches on the raw number, so an unknown kind falls through to the final return and never
  // becomes a Kind.
  switch (kind) {
    case static_cast<std::uint16_t>(Kind::kSend):
    case static_cast<std::uint16_t>(Kind::kPost): {
      frame.kind = static_cast<Kind>(kind);
      // Covers the fixed fields, including the name length, which must be read before the exact
      // size can be checked.
      if (bytes.size() < kMessageFixedSize) return std::nullopt;
      frame.window = Get<std::uint32_t>(bytes, pos);
      frame.number = Get<std::uint32_t>(bytes, pos);
      frame.wParam = Get<std::uint64_t>(bytes, pos);
      frame.lParam = Get<std::int64_t>(bytes, pos);
      std::size_t nameLength = Get<std::uint16_t>(bytes, pos);
      if (nameLength > kMaxNameLength || bytes.size() != kMessageFixedSize + nameLength)
        return std::nullopt;
      frame.name.assign(bytes.substr(pos, nameLength));
      // Exactly one of name and number: registered numbers mean nothing in
      // another process, and a name is never sent with a number.
      if (frame.name.empty() ? frame.number >= 0xC000 : frame.number != 0) return std::nullopt;
      // An embedded NUL would cut the name short wherever it is used as a C string.
      if (frame.name.find('\0') != std::string::npos) return std::nullopt;
      return frame;
    }
    case static_cast<std::uint16_t>(Kind::kReply):
      frame.kind = Kind::kReply;
      if (bytes.size() != kReplySize) return std::nullopt;
      frame.status = Get<std::uint32_t>(bytes, pos);
      frame.result = Get<std::int64_t>(bytes, pos);
      return frame;
    case static_cast<std::uint16_t>(Kind::kBringToFront):
      frame.kind = Kind::kBringToFront;
      if (bytes.size() != kFrontSize) return std::nullopt;
      frame.window = Get<std::uint32_t>(bytes, pos);
      frame.flags = Get<std::uint32_t>(bytes, pos);
      return frame;
  }
  return std::nullopt;
}

}  // namespace platform::ipc::wire
