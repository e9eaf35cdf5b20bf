// One libFuzzer entry for the scanner's settings files: the saved settings
// of the scan sheet ("RegistData.ini": listed, stored into, deleted from),
// the classic dialog's record file ("RegParam.prm": listed, added to and
// taken over into saved settings) and the stored areas and numbers. The
// first byte picks the reader, the rest is the file.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scanner/reg_param_file.h"
#include "scanner/regist_data.h"
#include "scanner/settings_bounds.h"
#include "tests/support/fuzz_files.h"

namespace {

using quillary::fuzz::Folder;
using quillary::fuzz::WindowsPath;
using quillary::fuzz::WriteInput;

std::array<int, 4> Rescale(const std::array<int, 4>& p) {
  return {p[0] * 6, p[1] * 6, p[2] * 6, p[3] * 6};
}

void Check(const std::vector<scanner::RegistEntry>& entries) {
  for (const scanner::RegistEntry& e : entries) {
    if (e.rectNum > scanner::kMaxScanAreas || e.areaRects.size() > scanner::kMaxScanAreas)
      __builtin_trap();
    for (const auto& r : e.areaRects)
      for (int v : r)
        if (v < 0 || v > 2 * scanner::kMaxAreaTenthMm) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string ini = Folder() + "/RegistData.ini";
  const std::string prm = Folder() + "/RegParam.prm";
  unlink(ini.c_str());
  unlink(prm.c_str());
  switch (data[0] % 4) {
    case 0: {
      WriteInput("RegistData.ini", data + 1, size - 1);
      scanner::CRegistData file(WindowsPath(ini));
      Check(file.Load());
      scanner::RegistEntry e;
      e.entryName = "fuzz";
      e.rectNum = 1;
      e.areaRects.push_back({1, 2, 3, 4});
      e.areaNames.push_back("x");
      file.Store(e);
      file.Delete(e.entryNumber);
      Check(file.Load());
      break;
    }
    case 1: {
      WriteInput("RegParam.prm", data + 1, size - 1);
      Check(scanner::CRegistData(WindowsPath(ini)).SetUp("", WindowsPath(prm), 5, Rescale));
      break;
    }
    case 2: {
      WriteInput("RegParam.prm", data + 1, size - 1);
      scanner::CRegParamFile file;
      file.Open(WindowsPath(prm));
      if (file.RecordCount() > scanner::kMaxRegParamRecords) __builtin_trap();
      file.LiveRecords();
      scanner::RegParamRecord rec;
      rec.settingName = "fuzz";
      file.WriteRecord(file.FindFreeSlot(), rec);
      file.Close();
      break;
    }
    default: {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      scanner::StoredArea area;
      if (scanner::ParseStoredArea(text, area) &&
          (area.left < 0 || area.top < 0 || area.width < 1 || area.height < 1 ||
           area.left > scanner::kMaxAreaTenthMm || area.height > scanner::kMaxAreaTenthMm))
        __builtin_trap();
      const int n = scanner::BoundedNumber(text, -5, -3, 3);
      if (n != -5 && (n < -3 || n > 3)) __builtin_trap();
      break;
    }
  }
  return 0;
}
