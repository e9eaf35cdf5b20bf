// The operations a dedicated scanner driver library exports, by the names
// of their published ordinals. Results are 16-bit statuses, 0 = success.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

extern "C" {
using DriverOpenFn = std::uint16_t (*)(std::uint16_t model, HWND window);
using DriverVoidFn = std::uint16_t (*)();
// level, area (left, top, right, bottom in pixels), dpi, mode (0 black and
// white, 1 grey)
using DriverSetFn = std::uint16_t (*)(int level, int* area, std::uint16_t dpi, int mode);
// 0 with a packed bitmap in a movable global block (the caller owns it), 2
// when the user cancelled.
using DriverReadFn = std::uint16_t (*)(HWND window, HGLOBAL* block, int flags, int reserved);
}

struct DriverOrdinal {
  int ordinal;
  const char* name;
};
inline constexpr DriverOrdinal kDriverOrdinals[] = {
    {2, "DriverOpen"},         {3, "DriverStart"},          {4, "DriverOrdinal4"},
    {5, "DriverOrdinal5"},     {6, "DriverOrdinal6"},       {7, "DriverOrdinal7"},
    {8, "DriverClose"},        {9, "DriverOrdinal9"},       {10, "DriverOrdinal10"},
    {12, "DriverFeederState"}, {13, "DriverSetParameters"}, {14, "DriverRead"},
};
