// The converters' writer of a new desktop: the desktop database object of
// the store, opened on the new files, with the converted rows appended one
// by one. All rows of a run go into one transaction, committed when the
// writer closes, so a conversion writes its thousands of rows in one go.
#pragma once

#include <string>
#include <vector>

#include "store/desktop_db.h"
#include "store/records.h"

class CDesktopDbWriter {
 public:
  CDesktopDbWriter() = default;
  ~CDesktopDbWriter();
  CDesktopDbWriter(const CDesktopDbWriter&) = delete;
  CDesktopDbWriter& operator=(const CDesktopDbWriter&) = delete;

  // Opens the new main file and, for a network desktop, the user's local
  // file, as the main program does.
  bool OpenConverter(const std::string& localPath, const std::string& mainPath, bool hasLocal);
  // Opens the new main file alone (the command-line converter, whose caller
  // made the files and keeps everybody else away from them).
  bool OpenMainOnly(const std::string& mainPath);
  bool IsOpen() const { return m_db.IsOpen(); }
  bool Close();
  bool CloseMainOnly() { return Close(); }

  bool AddFolder(FolderRecord& folder);
  bool AddItem(ItemRecord& item);
  bool AddThumb(const ThumbRecord& thumb);
  bool SetThumbPos(const ThumbPosRecord& pos);
  bool SetText(const TextRecord& text);
  bool AddAnnotations(const AnnRecord& annotations);

  LONG GetErrorCode() const { return m_errorCode; }
  const std::string& GetErrorText() const { return m_errorText; }

 private:
  bool Keep(bool ok);
  bool Begin();

  CDesktopDb m_db;
  bool m_hasLocal = false;
  bool m_inTransaction = false;
  LONG m_errorCode = 0;
  std::string m_errorText;
};

// Points the link ThumbMST of the main file `mainPath` at the thumbnail file
// beside it. A conversion writes into work files of other names, whose main
// file links the work thumbnail file; once both files took their places the
// link names the thumbnail file's place, so that a reader that cannot set it
// (the web viewer opens the files read-only) finds the rows. False when the
// file could not be changed (the main program sets the link at its next
// open all the same).
bool LinkThumbnailFileBeside(const std::string& mainPath);
