// Named file mappings backed by memory (the paging file on Windows), shared by
// the processes of one user that share its IPC folder (see ipc.h); "Global\"
// names are shared machine-wide but, as with Windows' default security, only
// with processes of the creating user.
// A mapping exists while any handle or view of it is open in any process, and
// is gone once the last one closes, also when its holders died.
#pragma once

#include "platform/win/handles.h"
#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_MAPPED = 0x40000;

struct MEMORY_BASIC_INFORMATION {
  LPVOID BaseAddress = nullptr;
  LPVOID AllocationBase = nullptr;
  DWORD AllocationProtect = 0;
  SIZE_T RegionSize = 0;
  DWORD State = 0;
  DWORD Protect = 0;
  DWORD Type = 0;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

// Only memory-backed mappings are supported: `file` must be
// INVALID_HANDLE_VALUE, and the size must not be 0. An existing name returns
// a handle to that mapping (with its own size) and last error
// ERROR_ALREADY_EXISTS; a name held by another user fails with
// ERROR_ACCESS_DENIED. A null name makes a mapping of this process only.
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                         DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);

// Opens an existing mapping; ERROR_FILE_NOT_FOUND when none has that name.
HANDLE OpenFileMapping(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Maps a view; bytes 0 maps from the offset to the end of the mapping. The
// offset must be a multiple of 65536 as on Windows.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);

BOOL UnmapViewOfFile(LPCVOID base);

// Describes the view that holds `address` (views of file mappings only): the
// region from the address's page to the end of the view, whose bytes may all
// be read. A reader of a block whose text lacks its terminating zero uses
// this to stop at the end of the view.
SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);
