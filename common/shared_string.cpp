#include "common/shared_string.h"

#include <cstring>

#include "platform/ipc/mapping.h"
#include "platform/ui/winuser.h"

namespace {

constexpr int kBlockNumbers = 10000;

std::string BlockName(unsigned long long number) {
  return "ZM3SHAREDFILE" + std::to_string(number);
}

}  // namespace

int SendStringToInstance(HWND window, UINT message, const std::string& text) {
  // The block holds the text up to its first zero byte and that zero.
  const size_t length = std::strlen(text.c_str());
  HANDLE block = nullptr;
  int number = 0;
  for (; number < kBlockNumbers; ++number) {
    HANDLE h = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                 static_cast<DWORD>(length + 1), BlockName(number).c_str());
    if (h == nullptr) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      continue;
    }
    block = h;
    break;
  }
  if (block == nullptr) return 1;
  void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(block);
    return 1;
  }
  std::memcpy(view, text.c_str(), length + 1);
  UnmapViewOfFile(view);
  DWORD_PTR result = 0;
  // A window that is gone (or a receiver that died) did not get the text,
  // and a receiver that answers 0 refused the request: either way the
  // caller has to know, so it is no success.
  const LRESULT delivered = SendMessageTimeout(window, message, static_cast<WPARAM>(number), 0,
                                               SMTO_NORMAL, INFINITE, &result);
  CloseHandle(block);
  return delivered && result != 0 ? 0 : 1;
}

std::string ReceiveSharedString(WPARAM number) {
  HANDLE block = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, BlockName(number).c_str());
  if (block == nullptr) return {};
  std::string text;
  if (const char* view =
          static_cast<const char*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
    // The block comes from another program: never read past its end, even
    // when its text lacks the terminating zero.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof(info)) != 0) {
      text.assign(view, strnlen(view, info.RegionSize));
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(block);
  return text;
}
