#include "store/desktop_session.h"

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "store/desktop_files.h"

namespace {

// The place bits of a desktop or folder kind: 16 local, 32 network, 64
// removable, 128 extended.
constexpr LONG kPlaceMask = 0xF0;
constexpr LONG kLocalPlace = 16;
constexpr LONG kNetworkPlace = 32;

CDesktopSessionHost* g_host = nullptr;

}  // namespace

void SetDesktopSessionHost(CDesktopSessionHost* host) { g_host = host; }

CDesktopSessionHost* GetDesktopSessionHost() { return g_host; }

CDesktopSession::~CDesktopSession() { Close(); }

int CDesktopSession::Open(LONG kind, LONG number) {
  Close();
  if (!g_host) return -1;

  LONG currentKind = 0, currentNumber = 0;
  g_host->GetCurrentDesktop(&currentKind, &currentNumber);
  if ((kind & kPlaceMask) == (currentKind & kPlaceMask) && number == currentNumber) {
    // The current desktop, in whatever state the filing store keeps it.
    m_owns = false;
    m_db = g_host->GetCurrentDesktopDb();
    return 0;
  }

  const DesktopRegistration* registration = g_host->GetDesktopRegistration(kind, number);
  if (!registration) return -1;
  // Copies: the host may change its lists while the files are opened.
  const std::string mainPath = registration->Path;
  const std::string localName = registration->LocalDBName;

  if ((kind & kPlaceMask) == kLocalPlace) {
    const size_t slash = common::FindLastSjis(mainPath, '\\');
    if (slash == std::string::npos) return -1;
    if (GetFolderState(mainPath.substr(0, slash)) != 0) return -1;
    if (g_host->CreateDesktopDatabases(mainPath, localName) != 0) return -1;
  }
  // A network desktop keeps thumbnails and positions in the user's own file
  // as well; its share must be reachable already.
  const bool useLocal = (kind & kPlaceMask) == kNetworkPlace;

  g_host->BeginWaitCursor();
  m_owns = true;
  m_db = new CDesktopDb;
  const std::string localPath = GetLocalDbPath(StandardFolders().data, localName);
  const bool opened = m_db->OpenDesktopDb(localPath, mainPath, useLocal);
  if (opened) {
    m_db->ReleaseAllLocks();
  } else {
    delete m_db;
    m_db = nullptr;
    m_owns = false;
  }
  g_host->EndWaitCursor();
  return opened ? 0 : -1;
}

void CDesktopSession::Close() {
  if (m_owns) {
    if (m_db->IsOpen()) m_db->Close();
    delete m_db;
    m_owns = false;
  }
  m_db = nullptr;
}
