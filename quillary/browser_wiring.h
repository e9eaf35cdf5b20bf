// The browser window as the main frame's client: the frame's settings and
// state handed to the browser's host, and the factory the frame makes it
// with.
#pragma once

class CMainFrame;
class IBrowserWindow;

// The browser window of `frame` (its client pane `id`), with the host that
// reads the frame's settings; null when the window could not be made.
IBrowserWindow* CreateBrowserForFrame(CMainFrame* frame, int id);

// Installs the browser window in the main frame, with the launcher menu and
// the outside products' launcher.
void InstallBrowserWindow();

// Reads the launch entries from the profile into the frame (menu texts,
// programs, codes) and shows them with their icons on its application bar;
// the frame calls it when it is made and after the launch-application
// settings end with OK.
void LoadLauncher(CMainFrame& frame);
