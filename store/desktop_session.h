// The database of a desktop for the length of one scope. Code that works on
// a desktop that may or may not be the current one (registering folders,
// moving folders between desktops, searching several desktops, backups)
// opens a session: on the current desktop it borrows the filing store's open
// database object, on any other desktop it opens one of its own and closes
// it when the scope ends.
#pragma once

#include <string>

#include "platform/win/wintypes.h"
#include "store/desktop_db.h"
#include "store/records.h"

// What a session needs of the filing store, which keeps the current desktop
// and the registered desktops. The filing store installs itself with
// SetDesktopSessionHost; without a host no desktop is current and none is
// registered.
class CDesktopSessionHost {
 public:
  virtual ~CDesktopSessionHost() = default;
  // The current desktop's kind and number (0 and 0 when there is none).
  virtual void GetCurrentDesktop(LONG* kind, LONG* number) = 0;
  // The database object of the current desktop, open or not.
  virtual CDesktopDb* GetCurrentDesktopDb() = 0;
  // A registered desktop by the place of its kind and its 1-based number;
  // null when there is none.
  virtual const DesktopRegistration* GetDesktopRegistration(LONG kind, LONG number) = 0;
  // Creates a desktop's missing database files from the templates: 0 when
  // all of them exist afterwards, 1 on failure (the host has told the user).
  virtual int CreateDesktopDatabases(const std::string& mainPath, const std::string& localName) = 0;
  // The wait cursor while another desktop's files are opened.
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
};

void SetDesktopSessionHost(CDesktopSessionHost* host);
CDesktopSessionHost* GetDesktopSessionHost();

class CDesktopSession {
 public:
  CDesktopSession() = default;
  virtual ~CDesktopSession();
  CDesktopSession(const CDesktopSession&) = delete;
  CDesktopSession& operator=(const CDesktopSession&) = delete;

  // Borrows or opens the database of the desktop of `kind` (its place bits
  // count) and 1-based `number`: 0 on success, -1 when there is no such
  // registration, a local desktop's folder is gone or its files cannot be
  // made, or the database does not open.
  int Open(LONG kind, LONG number);
  // The session's database: the current desktop's when borrowed, null
  // before a successful open and after Close.
  CDesktopDb* GetDb() const { return m_db; }
  // True when the session does not own its database: it borrows the
  // current desktop's, or has none.
  bool UsesCurrentDesktop() const { return !m_owns; }
  // Closes and frees an owned database; a borrowed one stays as it is.
  void Close();

 private:
  bool m_owns = false;
  CDesktopDb* m_db = nullptr;
};
