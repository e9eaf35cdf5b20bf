// Opening and closing the current desktop: the desktop's folder is reached
// (a network share is connected, with a login when needed), missing
// database files are made from the templates, and the database is opened on
// the store's own database object.
#include <cstdio>
#include <cstring>

#include "common/file_utils.h"
#include "common/folder_lock.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/wnet.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

using common::FolderOfPath;

namespace {

constexpr int kLoginAttempts = 3;

DWORD AddConnection(const std::string& folder, const char* user, const char* password) {
  NETRESOURCE resource{};
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpRemoteName = const_cast<char*>(folder.c_str());
  return WNetAddConnection2(&resource, password, user, 0);
}

// "\\server" of "\\server\share\dir" (the whole folder when no "\" follows
// the server's name).
std::string ServerPart(const std::string& folder) {
  for (size_t i = 2; i < folder.size(); ++i) {
    if (folder[i] == '\\') return folder.substr(0, i);
    if (platform::text::IsLeadByte(static_cast<unsigned char>(folder[i]))) ++i;
  }
  return folder;
}

}  // namespace

void CancelServerConnections(const std::string& folder) {
  HANDLE list = nullptr;
  if (WNetOpenEnum(RESOURCE_CONNECTED, RESOURCETYPE_DISK, 0, nullptr, &list) != NO_ERROR) return;
  alignas(NETRESOURCE) char buffer[800];
  DWORD count = 25;
  DWORD size = sizeof(buffer);
  std::vector<std::string> names;
  if (WNetEnumResource(list, &count, buffer, &size) == NO_ERROR) {
    const auto* entries = reinterpret_cast<const NETRESOURCE*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
      const char* remote = entries[i].lpRemoteName;
      if (!remote || !store::detail::IsOnServerOf(remote, folder)) continue;
      // A connection without a device name is cancelled by its remote name.
      const char* local = entries[i].lpLocalName;
      names.push_back(local && *local ? local : remote);
    }
  }
  WNetCloseEnum(list);
  for (const std::string& name : names) WNetCancelConnection2(name.c_str(), 0, TRUE);
}

bool store::detail::IsOnServerOf(const std::string& remote, const std::string& folder) {
  const std::string server = MakeUpperSjis(ServerPart(folder));
  // The name must end with the server's name, or go on with a share.
  if (remote.size() > server.size() && remote[server.size()] != '\\') return false;
  return MakeUpperSjis(remote.substr(0, server.size())) == server;
}

ShareReach ConnectShareAsUser(const std::string& remote) {
  const DWORD result = AddConnection(remote, nullptr, nullptr);
  if (result == ERROR_BAD_NETPATH) {
    AfxMessageBox("ネットワークパスが存在していません。", MB_OK);
    return ShareReach::kUnreachable;
  }
  if (result == ERROR_BAD_NET_NAME) {
    AfxMessageBox("ネットワークパスが公開されていません。", MB_OK);
    return ShareReach::kUnreachable;
  }
  return result == NO_ERROR ? ShareReach::kConnected : ShareReach::kNotConnected;
}

// A share connected again at once may show its folders only a moment after
// the connection: the system's view of the folder it had before (now gone)
// lingers for up to a second. A connection that succeeded is given that
// moment before its folder counts as unusable.
bool UsableOnceConnected(const std::function<bool()>& usable) {
  for (int i = 0; i < 20; ++i) {
    if (usable()) return true;
    Sleep(100);
  }
  return usable();
}

bool LogInToShare(const std::string& remote, const std::string& loginTarget,
                  const ShareLoginAsker& askLogin, const std::function<bool()>& usable) {
  WNetCancelConnection2(remote.c_str(), 0, TRUE);
  const std::string title = loginTarget + " へのログイン";
  for (int attempt = 1;; ++attempt) {
    std::string user, password;
    if (!askLogin || !askLogin(title, user, password)) return false;
    DWORD result = AddConnection(remote, user.c_str(), password.c_str());
    if (result == ERROR_SESSION_CREDENTIAL_CONFLICT) {
      if (AfxMessageBox("競合する接続が見つかりました。切断しますか？", MB_YESNO) != IDYES) {
        return false;
      }
      CancelServerConnections(remote);
      result = AddConnection(remote, user.c_str(), password.c_str());
      if (result != NO_ERROR) {
        AfxMessageBox("アクセスできません。", MB_OK);
        return false;
      }
    }
    if (result == NO_ERROR && UsableOnceConnected(usable)) return true;
    WNetCancelConnection2(remote.c_str(), 0, TRUE);
    if (attempt >= kLoginAttempts) {
      AfxMessageBox("アクセスできません。", MB_OK);
      return false;
    }
  }
}

bool CFilingStore::ConnectNetworkFolder(const DesktopRegistration& registration) {
  const std::string folder = FolderOfPath(registration.Path);
  if (FolderHasEntries(folder)) return true;
  const ShareReach reach = ConnectShareAsUser(folder);
  if (reach == ShareReach::kUnreachable) return false;
  // Reachable with the user's own (or guest) credentials.
  if (reach == ShareReach::kConnected && FolderHasEntries(folder)) return true;
  // Refused credentials and every other outcome ask for a login.
  return LogInToShare(folder, registration.Volume, m_hooks.askLogin,
                      [&] { return FolderHasEntries(folder); });
}

void CFilingStore::ResetToNoDesktop() {
  SetCurrentDesktop(0, 0, 0);
  SelectSpecialNode(0);
  ClearThumbItems();
}

bool CFilingStore::RefuseOpen(const char* text) {
  AfxMessageBox(text, MB_OK);
  ResetToNoDesktop();
  return false;
}

bool CFilingStore::OpenDesktop(LONG kind, LONG number, BYTE remember) {
  if (kind == m_currentKind && number == m_currentNumber) {
    if (remember == m_currentFlag) return true;
    SetCurrentDesktop(kind, number, remember);
    SelectSpecialNode(0);
    ClearThumbItems();
    return true;
  }
  if (m_db.IsOpen()) m_db.Close();
  const DesktopRegistration* registration = GetDesktopRegistration(kind, number);
  if (!registration) return RefuseOpen("管理ファイルがありません。");

  bool shared = false;
  std::string lockedFolder;
  if (kind & NODE_PLACE_LOCAL) {
    const size_t last = common::FindLastSjis(registration->Path, '\\');
    if (last == std::string::npos || last + 1 == registration->Path.size()) {
      // No folder to open; the previous desktop is closed all the same.
      ResetToNoDesktop();
      return false;
    }
    if (GetFolderState(registration->Path.substr(0, last)) != 0) {
      return RefuseOpen("デスクトップが見つかりません。");
    }
    CreateDesktopDatabases(registration->Path, registration->LocalDBName);
  } else if (kind & NODE_PLACE_NETWORK) {
    {
      CWaitCursor wait;
      if (!ConnectNetworkFolder(*registration)) {
        ResetToNoDesktop();
        return false;
      }
      if (GetFileState(registration->Path) != 0) {
        return RefuseOpen("管理ファイルがありません。");
      }
      CreateDesktopDatabases(registration->Path, registration->LocalDBName);
      shared = true;
    }
    const std::string settings = GetSettingsFolderPath(registration->Path);
    if (GetFolderState(settings) != 0 && CreateDirectory(settings.c_str(), nullptr)) {
      SetFileAttributes(settings.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    std::string holder;
    if (!AcquireFolderLock(settings, &holder)) {
      char text[512];
      std::snprintf(text, sizeof(text), "現在%sが作業中です。しばらくしてから再試行してください。",
                    holder.c_str());
      return RefuseOpen(text);
    }
    lockedFolder = settings;
  } else if (kind & NODE_PLACE_REMOVABLE) {
    if (GetFileState(registration->Path) != 0) return RefuseOpen("管理ファイルがありません。");
    CreateDesktopDatabases(registration->Path, registration->LocalDBName);
  } else if (kind & NODE_PLACE_EXTENDED) {
    CreateDesktopDatabases(registration->Path, registration->LocalDBName);
  }

  const bool opened =
      m_db.OpenDesktopDb(GetLocalDbPath(StandardFolders().data, registration->LocalDBName),
                         registration->Path, shared);
  if (opened) {
    SetCurrentDesktop(kind, number, remember);
    SelectSpecialNode(0);
    ClearThumbItems();
  } else {
    // An open that failed after its connection was made leaves it open; with
    // no desktop current nothing may go on using it. The open's error stays
    // for the caller.
    if (m_db.IsOpen()) {
      CAdoError error;
      error.Number = m_db.GetErrorCode();
      error.Description = m_db.GetErrorText();
      m_db.Close();
      m_db.SetError(error);
    }
    ResetToNoDesktop();
  }
  if (!lockedFolder.empty()) ReleaseFolderLock(lockedFolder);
  return opened;
}

void CFilingStore::CloseDesktop(LONG kind) {
  if (m_db.IsOpen()) m_db.Close();
  SetCurrentDesktop(kind, 0, 0);
  SelectSpecialNode(kind);
  ClearThumbItems();
}
