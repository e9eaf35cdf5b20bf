#include "dialogs/title_rules.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>

#include "common/sjis_text.h"
#include "platform/ui/resource.h"
#include "resources/quillary/dialog_ids.h"

namespace {

wxBitmap IconBitmap(unsigned id, int width) {
  wxBitmap icon(platform::ui::LoadIconResource(id, 16));
  if (!icon.IsOk() || width == 16) return icon;
  wxImage wide(width, 16);
  wide.InitAlpha();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < width; ++x) wide.SetAlpha(x, y, 0);
  }
  wide.Paste(icon.ConvertToImage(), 0, 0);
  return wxBitmap(wide);
}

}  // namespace

std::string TrimSingleByteSpace(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Leading bytes are safe to test one by one; at the end, a blank must not
  // be the trail byte of a double-byte character (trail bytes are never
  // below 0x40, so none is a blank).
  size_t begin = 0;
  while (begin < text.size() && isSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

int GetDocKindIconIndex(const ItemRecord& item) {
  if (item.ExtFlag & 1) return 13;
  switch (item.ItemType) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
    case 11:
      return 2;
    case 5:
    case 9:
      return 4;
    case 6:
      return 5;
    case 7:
      return 6;
    case 8:
      return 7;
    case 10:
      return 14;
    case 12:
      return 15;
    case 0:
    case 4: {
      const std::string ext = MakeUpperSjis(item.Ext);
      if (ext == "DOC" || ext == "RTF") return 9;
      if (ext == "XLS" || ext == "XLB" || ext == "CSV") return 10;
      if (ext == "JTD" || ext == "JTDC" || ext == "JTT" || ext == "JTTC") return 11;
      if (ext == "PPT" || ext == "POT" || ext == "PPS") return 12;
      return 8;
    }
    default:
      return item.ItemType > 12 ? 8 : 3;
  }
}

wxImageList* CreateDocKindImageList(bool withHits, int width) {
  auto* list = new wxImageList(width, 16, true, withHits ? 32 : 16);
  for (unsigned id : resources::dlg::kDocKindIcons) list->Add(IconBitmap(id, width));
  if (withHits) {
    for (unsigned id : resources::dlg::kDocKindHitIcons) list->Add(IconBitmap(id, width));
  }
  return list;
}
