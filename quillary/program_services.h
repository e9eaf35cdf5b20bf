// Connects the libraries' hooks to this program's dialogs and settings: the
// progress displays of long operations, the document import the filing
// store registers files through with the outside formats it renders, and the
// PDF password prompt.
#pragma once

// Once at start, before the first window.
void InstallProgramServices();
