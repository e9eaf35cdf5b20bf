#include "dialogs/imaging.h"

#include "docfiles/imaging_ctrl.h"

CLead& ApplicationImaging() {
  if (!theImagingCtrl.IsCreated()) {
    RECT none{};
    theImagingCtrl.Create(nullptr, 0, none, nullptr, 0);
  }
  return theImagingCtrl;
}
