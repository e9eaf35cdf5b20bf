// Window handles. A handle names a window of some process on this machine:
// the owning process id in the high 32 bits, that process's own window number
// in the low 32 bits. Window numbers are never reused within a process, so a
// handle of a destroyed window never reaches a newer one.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

namespace platform::win {

inline HWND MakeWindowHandle(std::uint32_t processId, std::uint32_t localId) {
  return reinterpret_cast<HWND>((static_cast<std::uint64_t>(processId) << 32) | localId);
}

inline std::uint32_t WindowProcessId(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uint64_t>(hwnd) >> 32);
}

inline std::uint32_t WindowLocalId(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uint64_t>(hwnd) & 0xFFFFFFFFu);
}

}  // namespace platform::win
