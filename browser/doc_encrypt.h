// Password encryption of document files in place: the file keeps its name
// and folder, its content becomes an encrypted file, and the document's row
// is marked (ExtFlag bit 0; an image takes the type 9 while encrypted). The
// file and its row always change together: when the row cannot be written
// the file is put back as it was and the failure is reported.
#pragma once

#include <string>

#include "platform/win/wintypes.h"
#include "store/records.h"

class CFilingStore;
class CDataShowPane;

constexpr LONG ITEM_TYPE_IMAGE = 5;
constexpr LONG ITEM_TYPE_ENCRYPTED_IMAGE = 9;
constexpr LONG ITEM_FLAG_ENCRYPTED = 0x1;

// What a decryption came to.
enum class DecryptResult {
  Done,           // file decrypted, row and record updated
  WrongPassword,  // nothing changed, no message
  Skipped,        // not encrypted or no folder: nothing changed, no message
  Failed,         // reported with a message, nothing changed
};

// Encrypts the document's file with the password and updates the record and
// its row; true when done. False after a message (missing, locked, failed
// change or row write), or silently when the folder cannot be resolved or
// the file is encrypted already.
bool EncryptDocumentFile(CFilingStore& store, ItemRecord& item, const std::string& password);
DecryptResult DecryptDocumentFile(CFilingStore& store, ItemRecord& item,
                                  const std::string& password);

// The three operations of the data pane: 39 encrypt or decrypt the document
// of the item `itemId`, 40 encrypt the selection, 41 decrypt the selection.
bool EncryptWithPassword(CDataShowPane& pane, int itemId);
bool EncryptSelection(CDataShowPane& pane);
bool DecryptSelection(CDataShowPane& pane);
// The same with the password given (the dialogs already answered).
void EncryptOneWithPassword(CDataShowPane& pane, int itemId, const std::string& password);
void EncryptSelectionWithPassword(CDataShowPane& pane, const std::string& password);
void DecryptSelectionWithPassword(CDataShowPane& pane, const std::string& password);
