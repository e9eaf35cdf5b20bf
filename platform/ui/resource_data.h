// The form in which resources are declared: plain constant tables, one
// module per program, written in resources/ (see resources/README.md).
// Texts are narrow literals, so they are CP932 at run time like every other
// string of the program. Nothing here depends on the window toolkit; the
// loaders are in resource.h.
#pragma once

#include <span>
#include <string_view>

#include "platform/win/wintypes.h"

namespace platform::ui::res {

// ---------------------------------------------------------------------------
// Menus: the entries in resource-script order. A popup's items follow it up
// to its matching End.

enum class MenuKind : BYTE { Item, Separator, Popup, End };

constexpr UINT kGrayed = 0x1;     // shown disabled until an update handler enables it
constexpr UINT kChecked = 0x2;    // starts checked (implies kCheckable)
constexpr UINT kCheckable = 0x4;  // an update handler may give it a check mark

struct MenuEntry {
  MenuKind kind;
  UINT id;
  const char* text;
  UINT flags;
};

constexpr MenuEntry MenuItem(UINT id, const char* text, UINT flags = 0) {
  return {MenuKind::Item, id, text, flags};
}
constexpr MenuEntry MenuSeparator() { return {MenuKind::Separator, 0, "", 0}; }
constexpr MenuEntry Popup(const char* text, UINT flags = 0) {
  return {MenuKind::Popup, 0, text, flags};
}
constexpr MenuEntry End() { return {MenuKind::End, 0, "", 0}; }

struct Menu {
  UINT id;
  std::span<const MenuEntry> entries;
};

// ---------------------------------------------------------------------------
// Accelerator tables, as the system's ACCEL records: a virtual key with
// modifier flags and the command it sends.

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct Accel {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

struct AcceleratorTable {
  UINT id;
  std::span<const Accel> entries;
};

// ---------------------------------------------------------------------------
// String tables.

struct String {
  UINT id;
  const char* text;
};

// ---------------------------------------------------------------------------
// Dialog templates. Positions and sizes are dialog units of the template's
// font, as the system measures them; the size is the client area.

enum class ControlKind : BYTE {
  PushButton,
  DefPushButton,
  LText,  // static text, left aligned
  CText,  // centred
  RText,  // right aligned
  EditText,
  CheckBox,
  RadioButton,
  GroupBox,
  ComboBox,
  ListBox,
  ProgressBar,
  ListView,
  TreeView,
  Icon,    // static picture of icon resource `text` (decimal id)
  Bitmap,  // static picture of bitmap resource `text` (decimal id)
  Custom,  // an empty child window a dialog class replaces or draws itself
};

// Control flags.
constexpr DWORD kHidden = 0x0001;    // created invisible
constexpr DWORD kDisabled = 0x0002;  // created disabled
constexpr DWORD kGroup = 0x0004;     // starts a group (radio buttons)
constexpr DWORD kNoPrefix = 0x0008;  // "&" is shown, not a mnemonic
constexpr DWORD kMultiline = 0x0010;
constexpr DWORD kReadOnly = 0x0020;
constexpr DWORD kPassword = 0x0040;
constexpr DWORD kNumber = 0x0080;
constexpr DWORD kDropDownList = 0x0100;  // combo box without an edit part
constexpr DWORD kSort = 0x0200;
constexpr DWORD kBorder = 0x0400;
constexpr DWORD kAutoCheck = 0x0800;  // check box or radio button that toggles itself
constexpr DWORD kSunken = 0x1000;

struct Control {
  ControlKind kind;
  int id;
  const char* text;
  short x, y, cx, cy;
  DWORD flags;
};

// Dialog flags.
constexpr DWORD kSysMenu = 0x0001;  // close box; acts as Cancel
constexpr DWORD kVisible = 0x0002;  // a modeless creation shows it at once
constexpr DWORD kNoCaption = 0x0004;
constexpr DWORD kResizable = 0x0008;

struct Dialog {
  UINT id;
  const char* caption;
  short cx, cy;
  DWORD flags;
  const char* fontFace;
  WORD fontPoints;
  std::span<const Control> controls;
};

// ---------------------------------------------------------------------------
// Icons and bitmaps: picture files (PNG, BMP, ICO) embedded in the program;
// `file` names the file for the module's lookup.

enum class ImageKind : BYTE { Bitmap, Icon };

struct Image {
  UINT id;
  ImageKind kind;
  const char* file;
};

// ---------------------------------------------------------------------------
// One program's resources.

struct Module {
  const char* name;
  std::span<const Menu> menus;
  std::span<const AcceleratorTable> accelerators;
  std::span<const String> strings;
  std::span<const Dialog> dialogs;
  std::span<const Image> images;
  // The bytes of an embedded picture file; empty when there is none.
  std::span<const unsigned char> (*findFile)(std::string_view file);
  // Further modules searched, in order, for what this one lacks: a program
  // whose resources are written by several libraries (frame, dialogs,
  // views) lists each library's module here.
  std::span<const Module* const> parts = {};
};

}  // namespace platform::ui::res
