// Handing the selected documents' files to outside products: pictures to the
// office suite's word processor or spreadsheet, pictures to the maker's OCR
// and business-card products (through name-list files), and one picture or
// PDF to an edition of the PDF text-input product. Each launch checks that
// the product is there, collects the files and hands them over; every
// refusal is a message box.
#pragma once

#include <string>
#include <vector>

#include "output/outside_programs.h"

class CDataShowPane;

// The files of the selected image documents (a stack's image pages in page
// order). A file that does not exist is reported and left out. False when
// the current node or a document's folder cannot be resolved.
bool CollectSelectedImageFiles(CDataShowPane& pane, std::vector<std::string>& files);
// As above, for image and PDF documents; a stack gives only its current
// page.
bool CollectFilesForQuillform(CDataShowPane& pane, std::vector<std::string>& files);

// kind 1: the word processor, 2: the spreadsheet.
void TransferImagesToOffice(CDataShowPane& pane, int kind);
void LaunchScriptora(CDataShowPane& pane);
void LaunchCardwise(CDataShowPane& pane);
void LaunchQuillform(CDataShowPane& pane, QuillformEdition edition);

// The pictures as a new document of the office suite, opened with its
// application; an empty list, a missing application and a picture that
// cannot be read are told.
void SendImagesToOffice(int kind, const std::vector<std::string>& images);
void SendToOcrProduct(std::vector<std::string> files);
void SendToCardProduct(const std::vector<std::string>& files);
void SendToQuillform(QuillformEdition edition, const std::vector<std::string>& files);

// Writes the name-list file `name` in `folder` (with its "\"), or the first
// free numbered name beside it: one path a line, lines ended by CR LF. Its
// path, or empty when it cannot be written.
std::string WriteNameListFile(const std::string& folder, const std::string& name,
                              const std::vector<std::string>& paths);

// The colour depth the business-card product reads for a picture of `bits`.
int CardProductDepth(int bits);

// A copy of the picture as a BMP file in `folder` (with its "\") at the
// depth the business-card product reads; its path, or empty when it cannot
// be read or written.
std::string WriteCardProductBmp(const std::string& source, const std::string& folder);

// Connects the built-in launch codes of the outside products (-11, -12,
// -9001, -9002, -9004..-9006) to their hand-overs.
void InstallOutsideProductLauncher();
