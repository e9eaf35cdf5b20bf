// Turning the image files of documents by 90, 180 or 270 degrees in place,
// with their stored thumbnails: rendered again from the turned file when
// the document has annotations, else the stored thumbnail turned itself.
// A file that cannot be loaded or saved stays as it was, and so does its
// thumbnail; the user is told.
#pragma once

#include <string>

#include "store/records.h"

class CFilingStore;
class CDataShowPane;
class CPictureReadRun;

enum class RotateResult {
  Rotated,
  NotImage,    // passed over without a message
  NotFound,    // told
  ReadOnly,    // told
  NotRotated,  // could not be loaded or saved: told, file and thumbnail unchanged
  Cancelled,   // the user cancelled the file's read: file and thumbnail unchanged
};

// Turns one document's file (directory ends with "\") by `angle` (90, 180
// or 270) and brings its thumbnail row along; messages shown as the result
// says. With `reads`, the file is read as one of the run's reads.
RotateResult RotateDocument(CFilingStore& store, const ItemRecord& item,
                            const std::string& directory, int angle,
                            CPictureReadRun* reads = nullptr);

// The data pane's rotation of the selected documents (stacks page by page),
// with its progress window, whose Cancel also ends a slow read; the folder
// is shown again and the same documents selected. Nothing in the list view or for another angle.
void RotateSelection(CDataShowPane& pane, int angle);
