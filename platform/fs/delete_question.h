// How SHFileOperation asks before it deletes (FO_DELETE without
// FOF_NOCONFIRMATION). The shell would show its own question; here the
// window layer (or a test) answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::fs {

// `itemsCp932` are the Windows paths of what would be deleted, in the
// caller's order; `forGood` is set when they would not go to the trash.
// True: delete them.
using DeleteQuestion =
    std::function<bool(const std::vector<std::string>& itemsCp932, bool forGood)>;

// Installs the question; an empty function removes it, and a deletion that
// asks for confirmation then goes ahead as its caller asked, since a program
// without windows has nobody to ask.
void SetDeleteQuestion(DeleteQuestion question);

namespace detail {
// The file operations' side: true when the items (POSIX paths) may be
// deleted. An item without a Windows name is named by its POSIX path.
bool ConfirmDelete(const std::vector<std::string>& posixItems, bool forGood);
}  // namespace detail

}  // namespace platform::fs
