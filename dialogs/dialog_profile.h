// The main program's profile (HKCU "Software\Veltrasoft\Quillfile7\<section>")
// as the dialogs read and write their remembered choices.
#pragma once

#include "platform/registry/profile.h"

CProfile& DialogProfile();
