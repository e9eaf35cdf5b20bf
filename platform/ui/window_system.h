// The connection to the window system and the language of the toolkit's own
// texts, made before any window exists.
#pragma once

namespace platform::ui {

// Connects to the window system (the display the environment names). False,
// with "the window system cannot be reached" on the diagnostic log, when
// there is none: the caller ends with exit code 1 instead of letting the
// toolkit abort the process. Takes the toolkit's own options out of
// argc/argv. Every windowed program calls it first (AfxWinMain and
// StartToolkit do); calling it again does nothing more.
bool ConnectWindowSystem(int& argc, char** argv);

// The program speaks Japanese whatever the user's locale: the toolkit's own
// texts (stock buttons, the file chooser, its message catalogs) are taken
// in Japanese. Sets the C library's message locale, so call it before the
// toolkit starts; ConnectWindowSystem does.
void UseJapaneseMessages();

// After the toolkit started: its translations (stock labels) in Japanese.
void UseJapaneseToolkitTexts();

}  // namespace platform::ui
