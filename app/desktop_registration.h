// Registering a folder as a new desktop: the main frame's two commands (a
// local or removable desktop, and a network desktop reached through a
// share login), the three registration operations they call, and the share
// login they share with the folder tree. The operations create the
// desktop's database files, append the registration to the filing store's
// list of its place and make sure the desktop's root folder row exists;
// the commands then show the new desktop in the folder tree and save the
// registrations through the hooks the folder tree installs.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>

#include "platform/win/wintypes.h"

struct DesktopRegistrationHooks {
  // Adds the node of a new desktop to the tree; true when the tree shows no
  // root of its place (the caller rebuilds it).
  std::function<bool(LONG kind, LONG number)> addDesktopNode;
  // Writes the registrations to the profile.
  std::function<void()> saveRegistrations;
  // Selects and expands the desktop's node.
  std::function<void(LONG kind, LONG number)> selectDesktopNode;
};
void SetDesktopRegistrationHooks(DesktopRegistrationHooks hooks);

// The folder browser of the commands; empty when cancelled.
std::string BrowseForDesktopFolder(wxWindow* owner);

// The registration operations: the new registration number, or 0 after a
// message (or, for a missing local name, without one).
LONG RegisterLocalDesktop(const std::string& folder);
LONG RegisterNetworkDesktop(const std::string& folder);
LONG RegisterRemovableDesktop(const std::string& folder);

// The checks of the two commands for a chosen folder, then the registration
// (0 refused or failed); `kind` receives the desktop kind chosen.
LONG AddDesktopForFolder(std::string folder, LONG* kind);
LONG AddNetworkDesktopForFolder(std::string folder, LONG* kind);

// What follows a new registration: the desktop's node in the tree (the
// tree rebuilt when its place had no root), the registrations saved, the
// refresh command and the current folder shown again.
void ShowRegisteredDesktop(wxWindow* frame, LONG kind, LONG number);

// The whole commands, from the folder browser to the data pane shown again.
void RunAddDesktopCommand(wxWindow* frame, bool network);

// Connects a share with the login dialog (titled "<target> へのログイン")
// until `usable` answers true, at most three logins; false after the
// message the situation needs, or silently when the user cancels.
bool ConnectShareWithLogin(const std::string& remote, const std::string& loginTarget,
                           const std::function<bool()>& usable);
// Cancels every connected share on the server of `folder`.
void CancelConnectionsToServerOf(const std::string& folder);
