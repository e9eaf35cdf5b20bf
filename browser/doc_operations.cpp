#include "browser/doc_operations.h"

#include "browser/doc_encrypt.h"
#include "browser/doc_paste.h"
#include "browser/doc_rotate.h"

bool RunDocumentOperation(CDataShowPane& pane, int code, LPARAM argument) {
  switch (code) {
    case 15:
      CopyDocumentsToClipboard(pane);
      return true;
    case 16:
      PasteDocuments(pane);
      return true;
    case 30:
      RotateSelection(pane, 270);
      return true;
    case 31:
      RotateSelection(pane, 180);
      return true;
    case 32:
      RotateSelection(pane, 90);
      return true;
    case 39:
      EncryptWithPassword(pane, static_cast<int>(argument));
      return true;
    case 40:
      EncryptSelection(pane);
      return true;
    case 41:
      DecryptSelection(pane);
      return true;
    default:
      return false;
  }
}
