// Loading and saving images by the control's format numbers, from files
// (POSIX paths in UTF-8) and memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/image.h"

namespace platform::imaging {

// What a file holds, without decoding its pixels. `page` counts from 1 (0 is
// the first page). A page past the last reports the first page's
// information with the file's page count and kOk, so that a page-count query
// can ask for any page number.
int GetFileInfo(const std::string& path, int page, FileInfo& info);
int GetMemoryInfo(const std::uint8_t* data, std::size_t size, int page, FileInfo& info);

// Loads one page. `bits` 0 keeps the file's depth; otherwise the image is
// converted to that depth. On failure `out` is untouched.
int LoadFile(const std::string& path, int bits, int page, CImage& out,
             const ProgressFn* progress = nullptr);
int LoadMemory(const std::uint8_t* data, std::size_t size, int bits, int page, CImage& out,
               const ProgressFn* progress = nullptr);

// Saves in `format` at `bits` (0 = 8-bit greyscale; the image is converted
// first when it holds another depth) with the control's quality factor.
// `pageMode` 1 appends a page to an existing TIFF file (a new file is made
// when there is none). The file is written whole or not at all.
int SaveFile(const std::string& path, const CImage& img, int format, int bits, int quality,
             int pageMode, const ProgressFn* progress = nullptr);
int SaveMemory(const CImage& img, int format, int bits, int quality, std::vector<std::uint8_t>& out,
               const ProgressFn* progress = nullptr);

// Whether the engine writes `format` at all.
bool CanWriteFormat(int format);
// Whether `format` is one of the TIFF kinds, the files SaveFile adds pages to.
bool IsTiffCode(int format);

// Maps errno of a file operation to the engine's result code.
int ResultFromErrno(int err);

// The rarer picture kinds are read by a program of their own, which may
// take seconds. On the thread that calls this (the window's), such a read
// waits on a helper thread and calls `wait` every few milliseconds, so that
// the window goes on answering; `wait` answers false to cancel the read
// (the load then gives kErrCancelled). A load that reports its progress
// calls its progress function instead. An empty `wait` undoes it.
void SetReaderWait(std::function<bool()> wait);

// How the last read on this thread that the reading program ended for a
// reason of the reading, not of the file, ended: kErrTooSlow (it took the
// processor time its file may take) or kErrNotConfined (the program could
// not be confined on this system); kOk when no read ended so since the last
// call, which forgets it. A read whose result is lost on its way (a
// thumbnail that was not made) is told by it.
int TakeReaderEnd();

}  // namespace platform::imaging
