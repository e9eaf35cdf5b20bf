// The private work folder: decrypted copies of encrypted documents are
// written only here (a folder of the data folder that only this user can
// enter), never in a shared temporary folder. Whatever an earlier run left
// is deleted at start.
#pragma once

#include <string>

// The folder (no trailing "\"), made when missing; empty when it cannot be
// made private.
std::string PrivateWorkFolder();
// Deletes the folder with everything in it.
void ClearPrivateWorkFolder();
