// The registered desktops in the main program's profile (section
// "Browser"): six values per registration under a family prefix and an
// index counted from 0, the first empty Path ending the family. The web
// viewer and the database converter read and write the same values.
#pragma once

class CProfile;

// Replaces the filing store's four registration lists with the profile's
// registrations and the memo and favourites desktops; 0 on success.
int LoadDesktopRegistrations(CProfile& profile);
int LoadDesktopRegistrations();
// Writes the local, network and removable lists with their terminators.
void SaveDesktopRegistrations(CProfile& profile);
void SaveDesktopRegistrations();
