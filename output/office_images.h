// Pictures to the office suite: the pictures become a new word-processor
// document (one a page) or spreadsheet (one below the other), which is then
// opened with its application for the user to go on with.
#pragma once

#include <string>
#include <vector>

// The application of the kind (1 the word processor, otherwise the
// spreadsheet): the registered server's program, else the office suite;
// empty when there is neither. A Windows path.
std::string OfficeApplicationFor(int kind);

// Writes the document of `images` (Windows paths) in `folder` (with its
// "\") under a free name; its path, or empty when it cannot be written.
// `loaded` receives how many pictures it holds: it stops at the first
// picture that cannot be read.
std::string WriteImagesDocument(int kind, const std::vector<std::string>& images,
                                const std::string& folder, size_t* loaded);

// Starts `application` with the document (both Windows paths) for the
// user; false when it cannot be started.
bool OpenWithOfficeApplication(const std::string& application, const std::string& document);
