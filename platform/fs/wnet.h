// Connections to network shares as the Windows networking API makes them:
// "\\server\share" is mounted with the user's credentials (or as a guest)
// through GIO's smb support, so that the share's files are then reached by
// their UNC paths. Results are Win32 error codes: 0, 53 (the server cannot
// be reached), 1326 (the credentials were refused), 1219 (the server is
// already connected under another user name), 1222 (no network service).
#pragma once

#include "platform/fs/fileapi.h"
#include "platform/win/wintypes.h"

constexpr DWORD RESOURCE_CONNECTED = 0x00000001;
constexpr DWORD RESOURCETYPE_ANY = 0x00000000;
constexpr DWORD RESOURCETYPE_DISK = 0x00000001;
constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 0x00000001;
constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 0x00000003;
constexpr DWORD CONNECT_UPDATE_PROFILE = 0x00000001;
constexpr DWORD CONNECT_TEMPORARY = 0x00000004;
constexpr DWORD CONNECT_INTERACTIVE = 0x00000008;

struct NETRESOURCE {
  DWORD dwScope = 0;
  DWORD dwType = 0;
  DWORD dwDisplayType = 0;
  DWORD dwUsage = 0;
  LPSTR lpLocalName = nullptr;
  LPSTR lpRemoteName = nullptr;
  LPSTR lpComment = nullptr;
  LPSTR lpProvider = nullptr;
};
using LPNETRESOURCE = NETRESOURCE*;

// Connects lpRemoteName ("\\server\share", further components allowed) as
// a disk resource. Local device names are not supported (ERROR_BAD_DEVICE).
// Without a user name the share is tried as a guest. A share that is
// already connected under the same user answers 0.
DWORD WNetAddConnection2(LPNETRESOURCE lpNetResource, LPCSTR lpPassword, LPCSTR lpUserName,
                         DWORD dwFlags);
// Disconnects the share that `lpName` ("\\server\share...") lies on;
// ERROR_NOT_CONNECTED when no connection of this program's session holds it.
DWORD WNetCancelConnection2(LPCSTR lpName, DWORD dwFlags, BOOL fForce);

// Lists the connected shares (dwScope RESOURCE_CONNECTED only). The handle
// is closed by WNetCloseEnum.
DWORD WNetOpenEnum(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCE lpNetResource,
                   HANDLE* lphEnum);
// Fills the buffer with up to *lpcCount entries (0xFFFFFFFF: as many as fit),
// their strings after the array; ERROR_NO_MORE_ITEMS at the end,
// ERROR_MORE_DATA (with the size needed) when not even one entry fits.
DWORD WNetEnumResource(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize);
DWORD WNetCloseEnum(HANDLE hEnum);
