// Whether the window system can be reached, and the language of the toolkit's own
// texts, made before any window exists.
#pragma once

namespace platform::ui {

// Whether the window system (the display the environment names: a Wayland
// compositor or an X server) can be reached, asked before the toolkit
// starts. False, with "the window system cannot be reached" on the
// diagnostic log, when it cannot: the caller ends with exit code 1 instead
// of letting the toolkit end the process with a trap. Also makes the
// program's messages Japanese (UseJapaneseMessages). Every windowed program
// calls it first (AfxWinMain and StartToolkit do); calling it again answers
// the same.
bool WindowSystemReachable();

// Closes the connection WindowSystemReachable opened to ask the display.
// Call once the toolkit holds its own connection (or failed to make it):
// an X server whose last client leaves resets, and a toolkit connecting
// during the reset finds no display.
void ReleaseWindowSystemProbe();

// The program speaks Japanese whatever the user's locale: the toolkit's own
// texts (stock buttons, the file chooser, its message catalogs) are taken
// in Japanese. Sets the C library's message locale, so call it before the
// toolkit starts; WindowSystemReachable does.
void UseJapaneseMessages();

// After the toolkit started: its translations (stock labels) in Japanese.
void UseJapaneseToolkitTexts();

}  // namespace platform::ui
