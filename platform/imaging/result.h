// Result codes of the imaging engine, as the imaging control reports them:
// 0 is success; every failure has its own number in the 20000 range.
#pragma once

namespace platform::imaging {

enum Result : int {
  kOk = 0,
  kErrNoMemory = 20001,  // an allocation failed
  kErrInvalidParameter = 20002,
  kErrFileNotFound = 20003,   // the file or its folder does not exist
  kErrFileRead = 20004,       // the file could not be read
  kErrDiskFull = 20005,       // no space left on the device
  kErrFormatUnknown = 20006,  // the data is not an image this engine reads
  kErrFileCorrupt = 20007,    // truncated or damaged image data
  kErrBadPage = 20008,        // the page does not exist in the file
  kErrNoImage = 20009,        // the operation needs an image and there is none
  kErrBadBits = 20010,        // the format cannot store that colour depth
  kErrCancelled = 20011,      // the progress callback asked to stop
  kErrFileWrite = 20012,      // the file could not be written
  kErrAccessDenied = 20013,
  kErrWriteProtected = 20014,     // read-only medium
  kErrImageTooLarge = 20015,      // more pixels than the engine holds (2^31)
  kErrFormatNotWritable = 20016,  // a format this engine reads or names but cannot write
  kErrNotSupported = 20017,       // an operation that does not apply to this image
  kErrTooSlow = 20018,            // reading the file took longer than a file of its kind may
  kErrNotConfined = 20019,        // the reading program could not be confined on this system
};

}  // namespace platform::imaging
