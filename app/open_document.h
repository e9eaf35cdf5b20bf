// Starting a document's application, shared by the main frame's opening of
// documents and the viewer's thumbnail strip.
#pragma once

#include <functional>
#include <string>

#include "platform/win/wintypes.h"

class wxWindow;

// Opens a file with the application the desktop uses for its type, working
// in `folder`; reports a failure with the program's messages (no
// application, file missing, or the row gone when `rowStillThere` says so).
// 0 when started, else the start's result.
int LaunchWithApplication(wxWindow* owner, const std::string& path, const std::string& folder,
                          const std::function<bool()>& rowStillThere);

// Opens a document that is no stack or image with its application: its
// reference date becomes today; an encrypted one asks for its password and
// its decrypted copy in the private work folder is opened.
void OpenItemWithApplication(wxWindow* owner, LONG itemNo);
