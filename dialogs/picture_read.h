// Reading a picture file a user opens or names outside an import (a page in
// the viewer, a picture chosen as a document's thumbnail) as the import
// reads one: a picture of the rarer kinds is read by the reader program
// while the window's thread waits, the windows keep painting, and when the
// read takes longer than a moment a progress dialog with Cancel comes up
// over the owner; Cancel ends the read at once.
#pragma once

#include <string>

class CImagingCtrl;
class wxWindow;

// Loads page `page` (from 1) of `fileName` (a Windows path) into `control`:
// the control's load result, 0 when loaded, platform::imaging::kErrCancelled
// when the user cancelled the read.
short LoadPictureWithCancel(CImagingCtrl& control, const std::string& fileName, wxWindow* owner,
                            int page = 1);
