/*
 * Maps an operation number to the function that carries it out. The answer tells the caller
 * whether the operation ended here, not whether it succeeded: most cases return true whatever
 * happened, and false leaves the code to the caller.
 */
#include "browser/doc_operations.h"

#include "browser/doc_convert.h"
#include "browser/doc_duplicate.h"
#include "browser/doc_encrypt.h"
#include "browser/doc_media_ops.h"
#include "browser/doc_pane_ops.h"
#include "browser/doc_paste.h"
#include "browser/doc_rotate.h"
#include "browser/doc_to_images.h"

bool RunDocumentOperation(CDataShowPane& pane, int code, LPARAM argument) {
  const int id = static_cast<int>(argument);
  switch (code) {
    case 1:
      DeleteSelection(pane);
      return true;
    case 3:
    case 4:
      // Taking pages out of a stack is the view's work, but not among
      // search results.
      return IsShowingSearchResults();
    case 12:
      // The one case that passes on its function's answer: false for a single document, whose
      // title the view edits in place.
      return RenameTitle(pane, id);
    case 25:
      JumpToItemFolder(pane, id);
      return true;
    case 29:
      ShowDebugDetail(pane, id);
      return true;
    case 34:
      UpdateThumbnails(pane, id);
      return true;
    // Both codes duplicate the selection and ignore the argument; 9 hands the argument on instead.
    case 8:
    case 10:
      DuplicateSelection(pane);
      return true;
    case 9:
      DuplicateGiven(pane, static_cast<int>(argument));
      return true;
    case 15:
      CopyDocumentsToClipboard(pane);
      return true;
    case 16:
      PasteDocuments(pane);
      return true;
    // Codes 30, 31 and 32 run from 270 degrees down to 90.
    case 30:
      RotateSelection(pane, 270);
      return true;
    case 31:
      RotateSelection(pane, 180);
      return true;
    case 32:
      RotateSelection(pane, 90);
      return true;
    case 35:
      ConvertFiles(pane, static_cast<int>(argument));
      return true;
    case 39:
      EncryptWithPassword(pane, id);
      return true;
    case 40:
      EncryptSelection(pane);
      return true;
    case 41:
      DecryptSelection(pane);
      return true;
    case 43:
      ConvertToImage(pane, id);
      return true;
    case 50:
      // Uses the default of one quarter turn and drops the result, so an id no longer displayed
      // still counts as handled.
      RotateVideo(pane, id);
      return true;
    default:
      return false;
  }
}
