// What a reader that cannot set a converted desktop's links finds through
// them.
#pragma once

#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "store/db_password.h"
#include "tests/support/temp_folder.h"

namespace quillary::testing {

// The thumbnail bytes that a reader finds through the link ThumbMST of the
// main file `posix` without setting it, as the web viewer reads the files
// (read-only); empty when the link leads to no thumbnail file.
inline std::vector<unsigned char> ThumbThroughLink(const std::string& posix) {
  std::vector<unsigned char> bytes;
  CAdoConnection c;
  if (!c.Open(ZPath(posix).c_str(), adModeRead, GetDesktopDbPassword().c_str())) return bytes;
  CAdoRecordset rs;
  if (rs.Open("SELECT ThumbData FROM ThumbMST", c, adOpenStatic, adLockReadOnly, adCmdText) &&
      !rs.IsEOF()) {
    const CDbValue data = rs.GetField(0L);
    bytes.assign(data.Data().begin(), data.Data().end());
    rs.Close();
  }
  c.Close();
  return bytes;
}

}  // namespace quillary::testing
