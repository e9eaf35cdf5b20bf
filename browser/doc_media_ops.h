// Two data-pane operations that make a new document out of shown ones: a
// video turned by a quarter turn into a copy beside it, and two images
// joined into one image of the current folder.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CDataShowPane;

// The name of the rotated copy of `title`.`ext` in `directory` (with its
// trailing "\"): title + "2", or the first higher number whose file does
// not exist, with the extension of the file the converter writes (".avi").
std::string FreeRotatedVideoName(const std::string& directory, const std::string& title);

// Operation 50: the displayed video `id` turned clockwise by `quarterTurns`
// into a new file beside it, registered as a new document of its folder. An
// existing file is never overwritten; a cancel or a failed conversion
// leaves no file. False when the document's folder cannot be resolved.
bool RotateVideo(CDataShowPane& pane, int id, int quarterTurns = 1);

// The merge dialog on the displayed images `id1` and `id2`; its result
// becomes a new image document of the current folder. False when there is
// no usable desktop or the title dialog was cancelled.
bool MergeImages(CDataShowPane& pane, int id1, int id2);
