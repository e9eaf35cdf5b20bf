// The rows of the desktop database as the program holds them: small value
// records that own their texts and byte arrays, copied freely and never
// shared. Their fields keep an order of their own; the readers and writers
// move values between a record and a row by column ordinal.
//
// Integer fields that a producer always sets start at 0 here, so no
// behaviour can depend on an undefined value.
#pragma once

#include <string>
#include <vector>

#include "common/ole_date.h"
#include "platform/db/ado.h"
#include "platform/win/wintypes.h"

// One ItemMST row: a document, a stack or a page of a stack.
struct ItemRecord {
  LONG ItemNo = 0;  // 0: a reader found no such row
  std::string Title;
  std::string Ext;    // without the dot; empty for a stack
  LONG ItemType = 0;  // 1: a stack
  COleDateTime ItemDateTime;
  COleDateTime AccessDateTime;
  LONG FolderNo = 0;
  LONG MotherItemNo = 0;  // 0 at the top level, else the stack's ItemNo
  LONG PageNo = 0;        // a page's place; a stack's current page
  LONG ExtFlag = 0;       // bit 0: the document file is encrypted
  std::string Creator;
  std::string Comment;
  LONG PageCount = 0;  // not stored: the pages of a stack
};

// The stored part of a folder: one FolderMST row. Desktop comes before
// ReadOnly here, while the table has ReadOnly first.
struct FolderRow {
  LONG FolderNo = 0;  // 0: no such row
  LONG MediaID = 0;
  std::string Path;   // relative to the desktop's folder; empty for the desktop itself
  std::string Label;  // the volume label (the desktop's own row)
  LONG Desktop = 0;   // yes/no: a set flag reads back as -1
  LONG ReadOnly = 0;  // yes/no
  LONG ExtFlag = 0;   // view mode, colour and category bits
};

// A folder row plus the folder-tree node it was reached through.
struct FolderRecord : FolderRow {
  LONG NodeKind = 0;        // not stored
  LONG RegistrationNo = 0;  // not stored: the node's desktop number
};

// One ThumbMST row.
struct ThumbRecord {
  LONG ItemNo = 0;
  COleDateTime ThumbDateTime;
  LONG ThumbSizeX = 0;
  LONG ThumbSizeY = 0;
  std::vector<BYTE> ThumbData;  // JPEG or PNG bytes
};

// One ThumbPos row.
struct ThumbPosRecord {
  LONG ItemNo = 0;
  LONG ThumbIndex = 0;
  LONG ThumbPosX = 0;
  LONG ThumbPosY = 0;
};

// One TextMST row.
struct TextRecord {
  LONG ItemNo = 0;
  COleDateTime TextDateTime;
  std::string TextData;  // CP932, without the stored terminating NUL
};

// The annotations of one document: one AnnMST line each.
struct AnnRecord {
  LONG ItemNo = 0;
  std::vector<std::string> Lines;
};

// The selection condition of a virtual folder-tree node.
struct NodeLocation {
  // 0 none, 1 item types, 2 extensions, 3 creator, 4 issue-date range,
  // 5 reference-date range.
  LONG ConditionKind = 0;
  std::vector<DWORD> ItemTypes;
  std::vector<std::string> Extensions;
  COleDateTime DateFrom;
  COleDateTime DateTo;
  std::string Creator;
};

// A registered desktop, in memory.
struct DesktopRegistration {
  std::string Path;
  std::string LocalDBName;
  LONG MediaID = 0;
  std::string Volume;
  BYTE ReadOnly = 0;
  LONG Color = 0;
};

// The bytes of a long binary field value. A value that holds no bytes
// (null, or of another kind) gives an empty array.
void CopyVariantBytes(std::vector<BYTE>& out, const CDbValue& value);
