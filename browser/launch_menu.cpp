#include "browser/launch_menu.h"

#include "common/system_utils.h"
#include "output/outside_programs.h"
#include "platform/process/program_lookup.h"
#include "platform/registry/profile.h"
#include "platform/ui/file_type_icon.h"
#include "platform/ui/resource.h"

namespace {

constexpr int kIconSize = 32;

wxBitmap ResourceIcon(int id) {
  const wxIcon icon = platform::ui::LoadIconResource(static_cast<UINT>(id), kIconSize);
  wxBitmap bitmap;
  if (icon.IsOk()) bitmap.CopyFromIcon(icon);
  return bitmap;
}

// The program's icon, else the resource `fallback`.
wxBitmap ProgramIcon(const std::string& program, int fallback) {
  std::string name;
  if (!program.empty() && platform::process::FindProgramIcon(program, name)) {
    wxBitmap icon = platform::ui::LoadNamedIcon(name, kIconSize);
    if (icon.IsOk()) return icon;
  }
  return ResourceIcon(fallback);
}

}  // namespace

wxBitmap LaunchEntryIcon(const LaunchEntry& entry) {
  const int code = entry.code;
  if (code >= 0) return ProgramIcon(entry.path, IDI_LAUNCH_PROGRAM);
  if (code >= -5) return ResourceIcon(IDI_LAUNCH_PRINT - 1 - code);
  switch (code) {
    case -11:
      return ResourceIcon(IDI_LAUNCH_WORD_IMAGES);
    case -12:
      return ResourceIcon(IDI_LAUNCH_EXCEL_IMAGES);
    case -13:
    case -14: {
      // The icon of the PDF printer's dispatcher when it is registered.
      std::string dispatcher;
      const bool installed =
          code == -13 ? IsPdfFactoryInstalled(&dispatcher) != 0 : IsFinePrintInstalled(&dispatcher);
      return installed ? ProgramIcon(dispatcher, IDI_LAUNCH_PDF_PRINTER)
                       : ResourceIcon(IDI_LAUNCH_PDF_PRINTER);
    }
    case -9003:
      // The hand-writing tool is named by the entry's own program.
      return ProgramIcon(entry.path, IDI_LAUNCH_PROGRAM);
    case -9021:
    case -9022:
    case -9023:
      return ProgramIcon(GetOfficeAppExePath(-9020 - code), IDI_LAUNCH_PROGRAM);
    default:
      return ResourceIcon(IDI_LAUNCH_PROGRAM);
  }
}
