#include "scanprobe/scanprobe_frame.h"

#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "scanner/scriptwain.h"
#include "scanprobe/page_file.h"

const UINT CScanprobeFrame::s_pageMessage = RegisterWindowMessage(kScanPageMessageName);

namespace {

// The page must leave this much room on the drive.
constexpr std::uint64_t kSpareBytes = 2ull * 1024 * 1024;

bool ReadFreeSpace(const std::string& folder, std::uint64_t* bytes) {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceEx(folder.c_str(), &free, nullptr, nullptr)) return false;
  *bytes = free.QuadPart;
  return true;
}

CScanprobeFrame::FreeSpaceQuery& FreeSpace() {
  static CScanprobeFrame::FreeSpaceQuery query = ReadFreeSpace;
  return query;
}

// The main program's settings, read only: a value that is missing or not a
// number reads 0.
int ReadSetting(const char* name) {
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  return profile.GetProfileInt("Browser", name, 0);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CScanprobeFrame, CFrameWnd)
    ON_REGISTERED_MESSAGE(CScanprobeFrame::s_pageMessage, CScanprobeFrame::OnScanPage)
        wxEND_EVENT_TABLE()

            void CScanprobeFrame::SetFreeSpaceQuery(FreeSpaceQuery query) {
  FreeSpace() = query ? std::move(query) : FreeSpaceQuery(ReadFreeSpace);
}

CScanprobeFrame::CScanprobeFrame() = default;

void CScanprobeFrame::ReadSettings() {
  m_rowAlignment = ReadSetting("KankyoPrintTimeoutBmp");
  m_pageCount = 0;
  m_pageLimit = ReadSetting("ScanprobeMaxCount");
  m_scanMode = ReadSetting("ScanprobeMode");
}

void CScanprobeFrame::PrepareScan() {
  std::string data;
  if (!GetUserDataFolder(data)) data.clear();
  m_outputFolder = data + "scanout";
  if (!data.empty()) {
    if (GetFileAttributes(m_outputFolder.c_str()) == INVALID_FILE_ATTRIBUTES)
      CreateDirectory(m_outputFolder.c_str(), nullptr);
    // What an earlier run left goes; what cannot go is overwritten or
    // stops the page that meets it.
    ClearFolderTree(m_outputFolder);
  }
  CNewScanner::UseSettingsFile();
  SetPartwainWorkTempDir(data.c_str());
  SetDadirevMaxLimitAPI(999);
}

int CScanprobeFrame::OnCreate() {
  if (CFrameWnd::OnCreate() == -1) return -1;
  SetTitle("scanprobe");
  ReadSettings();
  PrepareScan();
  HWND self = GetSafeHwnd();
  if (m_scanMode == 0)
    m_scanner.ScanWithSheet(self, self);
  else
    m_scanner.ScanAtOnce(self, self);
  return 0;
}

void CScanprobeFrame::Tell(const char* text) {
  // The frame is never shown: bringing it forward would show it, empty.
  if (IsShown()) SetForegroundWindow(GetSafeHwnd());
  MessageBox(GetSafeHwnd(), text, "scanprobe", MB_OK | MB_ICONEXCLAMATION);
}

LRESULT CScanprobeFrame::OnScanPage(WPARAM code, LPARAM lParam) {
  auto block = reinterpret_cast<HGLOBAL>(lParam);
  if (code == SCAN_FREE_BLOCK) {
    if (block) GlobalFree(block);
    return 1;
  }
  if (code != SCAN_PAGE || !block) return 1;
  // The window takes no input while pages arrive.
  EnableWindow(GetSafeHwnd(), FALSE);
  std::uint64_t free = 0;
  if (!FreeSpace()(m_outputFolder, &free)) {
    Tell(kNoDriveInfo);
    GlobalFree(block);
    return -1;
  }
  if (free < static_cast<std::uint64_t>(GlobalSize(block)) + kSpareBytes) {
    Tell(kNoSpace);
    GlobalFree(block);
    return -1;
  }
  const int number = m_pageCount + 1;
  if (number > m_pageLimit) Tell(kOverLimit);
  char path[1024];
  std::snprintf(path, sizeof path, "%s\\%d.bmp", m_outputFolder.c_str(), number);
  wxBeginBusyCursor();
  const scanprobe::PageSave saved = scanprobe::SaveDibAsBmp(path, block, m_rowAlignment);
  GlobalFree(block);
  wxEndBusyCursor();
  if (saved != scanprobe::PageSave::Saved) {
    // A page that is not on disk is not counted: the scan stops here and
    // the pages before stay as they are.
    Tell(saved == scanprobe::PageSave::DiskFull ? kNoSpace : kCannotSave);
    return -1;
  }
  m_pageCount = number;
  return 1;
}
