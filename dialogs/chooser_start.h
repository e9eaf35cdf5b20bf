// Where the system's file and folder choosers open. Without a folder they
// would open on the recently used files, where no folder can be chosen.
#pragma once

#include <wx/string.h>

#include <string>

// The folder (a Windows path) as the system names it when it exists, else
// the user's documents folder, else the home folder.
wxString ChooserStartFolder(const std::string& windowsFolder = {});
