// Black-and-white drawing files of the maker's other OCR product: a
// run-length coded 1-bit picture recognised by its signature, whatever its
// extension. It is turned into a complete 1-bit bitmap file image ("BM")
// held in memory, which the import loads like any image file.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win/wintypes.h"

constexpr int DRAWFILE_OK = 0;
constexpr int DRAWFILE_BAD_SIGNATURE = -1;  // also a header that describes no picture
constexpr int DRAWFILE_NO_MEMORY = -2;
constexpr int DRAWFILE_CANT_OPEN = -10;

// True when the data begins with the drawing-file signature.
bool IsDrawFileSignature(const void* data, std::size_t length);

// Decodes a drawing file held in memory into `block`, which is resized to the
// bitmap file image; `size` receives its length. On failure `block` and
// `size` are left unchanged.
int DecodeDrawFile(const void* data, std::size_t length, std::vector<BYTE>& block, DWORD& size);

// Reads the file (Windows path; others may read it meanwhile, nobody may
// write) and decodes it as above.
int LoadDrawFile(std::vector<BYTE>& block, DWORD& size, const char* path);
