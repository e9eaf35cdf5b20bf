// The application-wide imaging control as the dialogs use it (image facts
// of the property dialogs, preview pictures of the page order dialog).
#pragma once

#include "docfiles/lead_ctrl.h"

// theImagingCtrl, made windowless when the program has not created it.
CLead& ApplicationImaging();
