// Underlined letters and digits of menu items, as keys that choose the item
// whichever way the menu was opened.
#pragma once

class wxMenu;

namespace platform::ui {

// The menu's items answer their underlined key also while none of them is
// highlighted: the toolkit would hand such a key (a menu opened by a click)
// to the menu bar, where no item has it. Once per menu; later calls do
// nothing.
void LetMenuTakeItsMnemonics(wxMenu* menu);

// Every menu of the program does so from the moment it first opens.
void InstallMenuMnemonics();

}  // namespace platform::ui
