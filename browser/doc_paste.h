// Copy and paste of documents through the clipboard: the copy command puts
// the selected documents on it (the private block and their file list);
// paste puts what the clipboard holds into the current folder: documents of
// the program, files of other programs, or a picture, which is written as a
// bitmap file and imported like a file handed over by another program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDataShowPane;

// The name of the pasted picture's file in the data folder's "Tmp" folder.
constexpr char PASTED_PICTURE_NAME[] = "クリップボードからのインポート.bmp";

// Copy: false when the data were placed on the clipboard, true when there
// was nothing to place or it failed.
bool CopyDocumentsToClipboard(CDataShowPane& pane);

// Paste into the current folder.
void PasteDocuments(CDataShowPane& pane);

// Whether the clipboard holds documents, files or a picture.
bool CanPasteDocuments();

// The same, as the clipboard answered when last asked (never waiting for
// it), for enabling commands.
bool PasteOfferedLately();

// A bitmap file of a packed bitmap (header, colours, bits): the 14-byte file
// header followed by the bitmap unchanged. Empty when the bitmap is shorter
// than its header says or has no usable header.
std::vector<std::uint8_t> MakeBitmapFile(const std::vector<std::uint8_t>& dib);
