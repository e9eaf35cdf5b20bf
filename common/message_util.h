// The message boxes of the common utilities. Internal to this library.
#pragma once

#include <string>

namespace common::detail {

// Brings the application's main window (when there is one) to the front.
void BringMainWindowToFront();

// A modal OK box with the application's name as caption.
void ShowOkMessage(const std::string& text);

}  // namespace common::detail
