// The frames that processes exchange over their sockets (SOCK_SEQPACKET, so
// one frame is one packet). Every frame kind has an exact size (a message
// frame: its fixed part plus the length of the name it carries); a frame of
// any other size, version or kind is refused. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ipc::wire {

constexpr std::uint32_t kMagic = 0x43504951;  // "QIPC"
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kMaxNameLength = 255;

enum class Kind : std::uint16_t {
  kSend = 1,          // a message; the sender waits for a kReply
  kPost = 2,          // a message without reply
  kReply = 3,         // the answer to a kSend
  kBringToFront = 4,  // a bring-to-front request
};

constexpr std::size_t kHeaderSize = 12;  // magic, version, kind, request id
constexpr std::size_t kMessageFixedSize =
    38;                                 // header, window, number, wParam, lParam, name length
constexpr std::size_t kReplySize = 24;  // header, status, result
constexpr std::size_t kFrontSize = 20;  // header, window, flags
constexpr std::size_t kMaxFrameSize = kMessageFixedSize + kMaxNameLength;

struct Frame {
  Kind kind = Kind::kPost;
  std::uint32_t requestId = 0;
  // kSend, kPost, kBringToFront
  std::uint32_t window = 0;  // the receiver's local window number
  // kSend, kPost: a registered message travels by name (number 0), any other
  // by number (below 0xC000).
  std::uint32_t number = 0;
  std::string name;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  // kBringToFront
  std::uint32_t flags = 0;
  // kReply: 0 for success with `result`, else a Win32 error code.
  std::uint32_t status = 0;
  std::int64_t result = 0;
};

std::string Encode(const Frame& frame);

// The frame in `bytes`, or nothing when the bytes are not exactly one valid
// frame.
std::optional<Frame> Decode(std::string_view bytes);

}  // namespace platform::ipc::wire
