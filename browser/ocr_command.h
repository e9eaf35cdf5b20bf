// OCR of the selected documents from the browser window: every image
// document (and every image page of a selected stack) is converted into an
// input file of the "ocrin" work folder, the engine reads them, and each
// result becomes the document's text row after the user agreed to replace a
// text the document already has.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDataShowPane;
class CPictureReadRun;

// Engine kinds of a run: 0 the program's OCR dialog, 1 and 2 the outside
// products. The kind for the "KankyoOCRProgram" preference and the
// products' versions; an automatic choice that finds a product writes it
// to `program`.
int ChooseOcrRunEngine(int& program, double scriptoraVersion, double glyphraVersion);
// How many images one run of that kind may take.
int OcrRunLimit(int kind);

// Makes one input file in the work folder `folder` from an image file:
// square pixels, 24-bit colour as JPEG, 1, 4 and 8 bits as BMP, other depths
// as 8-bit BMP, under the source's base name (numbered when taken). False
// when the image cannot be loaded or its read (one of `reads`) was
// cancelled: `inputPath` is then left as it was.
bool MakeOcrInputImage(CPictureReadRun& reads, const std::string& folder,
                       const std::string& sourcePath, std::string& inputPath, unsigned& resolution);

// The images of the selection: counted (stacks by their image pages), then,
// when no more than `limit`, converted. -1 when a document's file is missing
// or the user cancelled the read of one.
// `names` are the documents' own file names (title and extension), which the
// user is shown instead of the input files'.
int PrepareOcrSelection(CDataShowPane& pane, std::vector<std::string>& paths,
                        std::vector<unsigned>& resolutions, std::vector<LONG>& itemNos,
                        std::vector<std::string>& names, int limit);

// The command and the data pane's operation 5.
void RunOcr(CDataShowPane& pane);
bool RunOcrOperation(CDataShowPane& pane, int code, LPARAM argument);
