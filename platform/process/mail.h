// Handing files to the desktop's mail program as the attachments of a new
// message. The message is composed in the mail program (recipients, subject
// and text are entered there); this layer only starts it through xdg-email,
// with an argument list, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform::process {

enum class MailResult {
  HandedOver,     // the mail program took the message (or is still composing it)
  NoMailProgram,  // no mail program is registered for mailto: links, or xdg-email is missing
  Failed,         // the mail program or xdg-email reported a failure
  BadPath,        // a path could not be mapped or names no file
};

// True when a mail program is registered for mailto: links.
bool MailProgramAvailable();

// Starts the mail program with one new message that has `windowsPaths`
// (CP932 Windows paths, in this order) attached. Waits until the mail
// program ends or, for a program that keeps running (its compose window),
// a short while; the files must stay in place after the call because the
// mail program may read them later.
MailResult ComposeMailWithAttachments(const std::vector<std::string>& windowsPaths);

}  // namespace platform::process
