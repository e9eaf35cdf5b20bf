// Frame windows: menus and accelerator tables from resources, and command
// routing that lets a frame offer each command to a child window before its
// own handlers run.
#pragma once

#include <wx/frame.h>

#include "platform/ui/winuser.h"

class CFrameWnd : public wxFrame {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // Creates the window with the menu, accelerator table, icon and title
  // (the string's text up to its first line break) of resource `id`, each
  // when the module has it, then calls OnCreate. FALSE when OnCreate
  // returned -1 (the window is destroyed again).
  BOOL LoadFrame(UINT id, long style = wxDEFAULT_FRAME_STYLE, wxWindow* parent = nullptr);
  // The rest of the creation, as WM_CREATE handling: 0 goes on, -1 fails.
  virtual int OnCreate();

  // Sets the menu bar. Shortcut texts in item labels ("\tCtrl+P") are
  // shown but bind nothing: keys act only through the accelerator table, so
  // switching tables switches keys.
  void SetMenuBar(wxMenuBar* menuBar) override;
  // The menu bar of a menu resource; FALSE when there is none.
  BOOL LoadMenu(UINT id);

  // Replaces the frame's accelerator table with resource `id`; FALSE (and
  // no accelerators) when there is none.
  BOOL LoadAccelTable(UINT id);
  // Leaves the frame without accelerators.
  void ClearAccelTable();
  // The frame translates its keys itself, before the window with the focus
  // sees them, as the system's accelerator translation does: a key of the
  // table becomes its command, unless the command's update handler disables
  // it, and the key goes no further.
  void SetAcceleratorTable(const wxAcceleratorTable& table) override;
  // The keys in force instead while an in-place edit of the frame is open
  // (platform/ui/focus_keeper.h), whichever window opened it: ordinary keys
  // then reach the edit, and only this table's keys act. Without one (and
  // after FALSE: no such resource) no key of the frame acts meanwhile. The
  // system's copy and paste commands of the table (kTextFieldCopy,
  // kTextFieldPaste) copy and paste in the text field with the focus.
  BOOL LoadEditingAccelTable(UINT id);
  void ClearEditingAccelTable() { m_editKeys = wxNullAcceleratorTable; }

  // The command child: OnCmdMsg offers it every command and update request
  // first (default routing). Not owned.
  void SetCommandChild(wxWindow* child) { m_commandChild = child; }
  wxWindow* GetCommandChild() const { return m_commandChild; }

  // Called for every command (wxEVT_MENU) and command-update request
  // (wxEVT_UPDATE_UI) before the frame's own handlers; true when it was
  // handled. The default offers it to the command child.
  virtual bool OnCmdMsg(wxEvent& event);

  HWND GetSafeHwnd() const;

  // The first show realizes the window at the size it was given, so that
  // its menu bar and children are never laid out in a window of 1 or 2
  // pixels while the toolkit waits for the window manager's border sizes.
  using wxFrame::Show;
  bool Show(bool show = true) override;

 protected:
  bool TryBefore(wxEvent& event) override;

 private:
  void DetachLabelAccelerators();
  void OnIdle(wxIdleEvent& event);
  void OnCharHook(wxKeyEvent& event);

  wxAcceleratorTable m_keys;
  wxAcceleratorTable m_editKeys;
  wxWindow* m_commandChild = nullptr;
  bool m_routing = false;
};

namespace platform::ui {

// The system's own edit commands, which a text field with the focus
// carries out itself.
constexpr int kTextFieldCopy = 0xE122;
constexpr int kTextFieldPaste = 0xE125;

// Lets `target` handle a command or update request with its own handlers
// (and its own routing) without passing it on to its parents; true when it
// handled it. For OnCmdMsg overrides.
bool OfferCommand(wxWindow* target, wxEvent& event);

}  // namespace platform::ui
