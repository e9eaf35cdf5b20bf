#include "converter/desktop_db_writer.h"

#include "platform/db/catalog.h"
#include "store/db_password.h"
#include "store/desktop_files.h"

CDesktopDbWriter::~CDesktopDbWriter() {
  if (IsOpen()) Close();
}

bool CDesktopDbWriter::Keep(bool ok) {
  if (!ok) {
    m_errorCode = m_db.GetErrorCode();
    m_errorText = m_db.GetErrorText();
  }
  return ok;
}

bool CDesktopDbWriter::Begin() {
  m_db.BeginAppending();
  m_inTransaction = m_db.MainConnection()->BeginTrans() != 0;
  return true;
}

bool CDesktopDbWriter::OpenConverter(const std::string& localPath, const std::string& mainPath,
                                     bool hasLocal) {
  m_errorCode = 0;
  m_hasLocal = hasLocal;
  if (!Keep(m_db.OpenDesktopDb(localPath, mainPath, hasLocal))) return false;
  return Begin();
}

bool CDesktopDbWriter::OpenMainOnly(const std::string& mainPath) {
  m_errorCode = 0;
  m_hasLocal = false;
  if (!Keep(m_db.OpenDesktopDb("", mainPath, false))) return false;
  return Begin();
}

bool CDesktopDbWriter::Close() {
  if (!m_db.IsOpen()) {
    m_errorCode = -1;
    m_errorText = kDbNotOpenText;
    return false;
  }
  m_db.EndAppending();
  bool committed = true;
  if (m_inTransaction) committed = m_db.MainConnection()->CommitTrans();
  m_inTransaction = false;
  if (!committed) {
    m_errorCode = -1;
    m_errorText = "変換した行を書き込めませんでした。";
    m_db.MainConnection()->RollbackTrans();
  }
  const bool closed = Keep(m_db.Close());
  return committed && closed;
}

bool CDesktopDbWriter::AddFolder(FolderRecord& folder) { return Keep(m_db.AddFolder(folder)); }

bool CDesktopDbWriter::AddItem(ItemRecord& item) { return Keep(m_db.AddItem(item)); }

bool CDesktopDbWriter::AddThumb(const ThumbRecord& thumb) {
  if (m_hasLocal) m_db.WriteLocalThumbnail(thumb);
  return Keep(m_db.WriteThumbnail(thumb));
}

bool CDesktopDbWriter::SetThumbPos(const ThumbPosRecord& pos) {
  return Keep(m_hasLocal ? m_db.WriteLocalThumbPos(pos) : m_db.WriteThumbPos(pos));
}

bool CDesktopDbWriter::SetText(const TextRecord& text) {
  TextRecord copy = text;
  return Keep(m_db.WriteText(copy));
}

bool CDesktopDbWriter::AddAnnotations(const AnnRecord& annotations) {
  if (annotations.Lines.empty()) return true;
  return Keep(m_db.WriteAnnotations(annotations));
}

bool LinkThumbnailFileBeside(const std::string& mainPath) {
  const std::string thumbPath = GetThumbnailDbPath(mainPath);
  const std::string password = GetDesktopDbPassword();
  CAdoConnection connection;
  if (!connection.Open(mainPath.c_str(), adModeReadWrite, password.c_str())) return false;
  CAdoCatalog catalog;
  catalog.SetActiveConnection(connection);
  const bool linked = PointThumbnailLink(catalog, thumbPath);
  const bool closed = connection.Close();
  return linked && closed;
}
