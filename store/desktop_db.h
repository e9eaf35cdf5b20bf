// The database object of one desktop: the connection to the desktop's main
// file and, for network desktops, to the user's local file, with the
// recordsets the row operations use. Opening checks and repairs the files
// (read-only attributes, the link to the thumbnail file, the client's search
// tables) and registers the client.
//
// Every operation that touches the database follows one convention: it sets
// the error code to 0; on a database that is not open it sets the code to -1
// and the text to "DBがオープンされていません。" and answers false; on an
// error of the database layer it takes that error's number and description
// and clears the connection's error list. A refusal of its own keeps code 0
// with a text of its own. Operations on the local file keep their outcome in
// the local error code and text instead.
#pragma once

#include <memory>
#include <string>

#include "platform/db/ado.h"
#include "platform/win/wintypes.h"

// The error text of an operation on a database that is not open.
extern const char* const kDbNotOpenText;

class CDesktopDb {
 public:
  CDesktopDb();
  ~CDesktopDb();
  CDesktopDb(const CDesktopDb&) = delete;
  CDesktopDb& operator=(const CDesktopDb&) = delete;

  // Opens the desktop whose main file is `mainPath`; with `useLocal` (a
  // network desktop) also the user's local file `localPath`, whose failure
  // does not fail the open. An object may be opened again after Close.
  bool OpenDesktopDb(const std::string& localPath, const std::string& mainPath, bool useLocal);
  bool OpenLocalDb(const std::string& localPath);
  // Closes the local file (for a network desktop) and the main file; false
  // with -1 when the main file is not open.
  bool Close();
  bool CloseLocalDb();
  bool IsOpen() const;

  std::string GetClientName() const { return m_clientName; }
  std::string GetLocalDbPath() const { return m_localDbPath; }
  std::string GetMainDbPath() const { return m_mainDbPath; }
  bool GetUseLocal() const { return m_useLocal; }
  LONG GetUserID() const { return m_userId; }
  const std::string& GetHitTableName() const { return m_hitTableName; }
  const std::string& GetWorkTableName() const { return m_workTableName; }

  LONG GetErrorCode() const { return m_errorCode; }
  const std::string& GetErrorText() const { return m_errorText; }
  LONG GetLocalErrorCode() const { return m_localErrorCode; }
  const std::string& GetLocalErrorText() const { return m_localErrorText; }

  // The client of this program on this computer, and its registration in
  // the table Connection (which also frees the locks it left behind).
  void BuildClientName();
  bool RegisterConnection();
  // Deletes every item and folder lock held under this client's ID. Like
  // the other unlock operations it neither tests the connection nor records
  // an error; it only answers false.
  bool ReleaseAllLocks();

  // The main connection, null before the first open.
  CAdoConnection* MainConnection() { return m_mainConnection.get(); }

  // Takes an error of the database layer (compaction) into the error code
  // and text.
  void SetError(const CAdoError& error);

 private:
  // The error convention. BeginOperation sets the code to 0 and answers
  // false (code -1 and its text) when the main file is not open.
  // TakeProviderError takes the main connection's first error record,
  // clears the list and answers false.
  bool BeginOperation();
  bool TakeProviderError();
  bool BeginLocalOperation();
  bool TakeLocalProviderError();

  bool CheckTablesOfMainFile(bool& hasHitTable, bool& hasWorkTable);

  // The local part: only the operations on the local file use it.
  std::unique_ptr<CAdoConnection> m_localConnection;
  std::unique_ptr<CAdoRecordset> m_localCursor;
  LONG m_localErrorCode = 0;
  std::string m_localErrorText;

  std::string m_clientName;  // "user@computer" with ".", "!", "'", "[", "]" as "_"
  LONG m_userId = 0;         // this client's ID in the table Connection
  std::string m_localDbPath;
  std::string m_mainDbPath;
  std::string m_hitTableName;   // "_%sh"
  std::string m_workTableName;  // "_%sw"

  std::unique_ptr<CAdoConnection> m_mainConnection;
  // The recordsets of the row operations, made by every open.
  std::unique_ptr<CAdoRecordset> m_folderCursor;
  std::unique_ptr<CAdoRecordset> m_itemCursor;
  std::unique_ptr<CAdoRecordset> m_thumbRecordset;
  std::unique_ptr<CAdoRecordset> m_listing;
  std::unique_ptr<CAdoRecordset> m_currentPageListing;
  std::unique_ptr<CAdoRecordset> m_pageSummaryListing;
  bool m_currentPageListingOpen = false;
  bool m_pageSummaryListingOpen = false;

  bool m_useLocal = false;  // a network desktop: the local file is in use
  LONG m_errorCode = 0;
  std::string m_errorText;
};

// Compacts a closed database file: the file becomes "<path>.bk" (an older
// backup of that name is deleted first) and is compacted back to its own
// path with the same password. On failure the file is put back from the
// backup when it is missing, and `db` receives the error.
bool CompactDesktopDb(CDesktopDb& db, const std::string& path);
