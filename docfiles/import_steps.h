// Internal to the document import (doc_import.cpp, doc_register.cpp): the
// helpers both halves use and the registration step the import of a file
// ends with.
#pragma once

#include <cstddef>
#include <string>

#include "store/records.h"

class CDesktopDb;
struct RegisterOptions;

namespace import_steps {

COleDateTime Now();
COleDateTime NoDate();
// The given desktop, or the current one of the import's store.
CDesktopDb& DbOf(CDesktopDb* db);
std::string StripSlash(std::string path);
void Warn(const std::string& text);
std::string ReadWholeFile(const std::string& path, bool exclusive, bool* opened = nullptr);

// Whether a file lying in the folder's directory can become a document of
// the desktop whose main file is `mainDbPath` (never one of the database
// engine's files beside that file or its thumbnail file): its name is split
// at `dot`, `full` is its path.
bool IsRegistrable(const std::string& mainDbPath, const std::string& folderPath,
                   const std::string& name, std::size_t& dot, std::string& full);

// Writes the document's rows (item, thumbnail, text, position) for a
// registrable file of the given import kind. True when the caller must stop
// (the folder limit, or the rows could not be written).
bool RegisterDocument(FolderRecord& folder, const std::string& folderPath, const std::string& name,
                      std::size_t dot, const std::string& full, int kind, bool encrypted,
                      LONG& count, int limit, const RegisterOptions& options);

}  // namespace import_steps
