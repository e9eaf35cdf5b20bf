/*
 * Hands out one shared profile, set up on first use.
 */
#include "dialogs/dialog_profile.h"

CProfile& DialogProfile() {
  static CProfile profile = [] {
    CProfile p("Quillfile7");
    p.SetRegistryKey("Veltrasoft");
    return p;
  }();
  return profile;
}
