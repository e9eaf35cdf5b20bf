// Connects the libraries' hooks to this program's dialogs and settings: the
// progress displays of long operations, the document import the filing
// store registers files through with the outside formats it renders, and the
// PDF password prompt.
#pragma once

// Once at start, before the first window.
void InstallProgramServices();

class CFilingApp;

// The program's start: the resources, the browser window as the main
// frame's client, the folder tree and the services above, then |app| runs
// with the main frame. Answers the exit code. The main program and the
// probes that measure it start the same way.
int RunQuillaryProgram(CFilingApp& app, int argc, char** argv);
