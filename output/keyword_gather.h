// The text of selected documents for the keyword search: each document's
// stored text, extracted into the text table first where it is missing
// (and, on a local or network desktop, where the file is newer). Encrypted
// documents and documents whose folder cannot be reached are passed over.
#pragma once

#include <string>
#include <vector>

class CFilingStore;
struct ThumbItem;

// The texts joined without separator; a stack contributes its pages in
// page order.
std::string GatherSelectedDocumentText(CFilingStore& store,
                                       const std::vector<const ThumbItem*>& selected);
