#include "platform/ui/resource.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <atomic>

#include "platform/text/cp932.h"
#include "platform/ui/input.h"
#include "platform/ui/log.h"
#include "platform/ui/wx_text.h"

namespace platform::ui {
namespace {

std::atomic<const res::Module*> g_module{nullptr};

const res::Module* Resolve(const res::Module* module) { return module ? module : g_module.load(); }

void ReportMissing(const char* kind, UINT id, const res::Module* module) {
  ReportProgramError(std::string(kind) + " " + std::to_string(id) + " is not in resource module " +
                     (module ? module->name : "(none selected)"));
}

template <typename T>
const T* FindById(std::span<const T> items, UINT id) {
  for (const T& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Looks in the module's own table, then in its parts, depth first.
template <typename T>
const T* FindById(const res::Module* module, std::span<const T> res::Module::*table, UINT id) {
  if (!module) return nullptr;
  if (const T* found = FindById(module->*table, id)) return found;
  for (const res::Module* part : module->parts) {
    if (const T* found = FindById(part, table, id)) return found;
  }
  return nullptr;
}

// The picture and the module whose files hold it.
const res::Image* FindImageIn(const res::Module* module, UINT id, res::ImageKind kind,
                              const res::Module** owner) {
  if (!module) return nullptr;
  for (const res::Image& image : module->images) {
    if (image.id == id && image.kind == kind) {
      *owner = module;
      return &image;
    }
  }
  for (const res::Module* part : module->parts) {
    if (const res::Image* found = FindImageIn(part, id, kind, owner)) return found;
  }
  return nullptr;
}

const res::Menu* FindMenu(UINT id, const res::Module* module) {
  const res::Menu* menu = FindById(module, &res::Module::menus, id);
  if (!menu) ReportMissing("menu", id, module);
  return menu;
}

// Appends entries from `i` to the matching End (or the end of the table);
// returns the index after it.
size_t BuildMenu(wxMenu* menu, std::span<const res::MenuEntry> entries, size_t i) {
  while (i < entries.size()) {
    const res::MenuEntry& e = entries[i];
    switch (e.kind) {
      case res::MenuKind::End:
        return i + 1;
      case res::MenuKind::Separator:
        menu->AppendSeparator();
        ++i;
        break;
      case res::MenuKind::Item: {
        const bool checkable = (e.flags & (res::kChecked | res::kCheckable)) != 0;
        wxMenuItem* item = menu->Append(static_cast<int>(e.id), ToWx(e.text), wxString(),
                                        checkable ? wxITEM_CHECK : wxITEM_NORMAL);
        if (e.flags & res::kChecked) item->Check(true);
        if (e.flags & res::kGrayed) item->Enable(false);
        ++i;
        break;
      }
      case res::MenuKind::Popup: {
        auto* sub = new wxMenu;
        i = BuildMenu(sub, entries, i + 1);
        wxMenuItem* item = menu->AppendSubMenu(sub, ToWx(e.text));
        if (e.flags & res::kGrayed) item->Enable(false);
        break;
      }
    }
  }
  return i;
}

// Index of the entry after the popup (or item) that starts at `i`.
size_t SkipEntry(std::span<const res::MenuEntry> entries, size_t i) {
  if (entries[i].kind != res::MenuKind::Popup) return i + 1;
  int depth = 0;
  for (; i < entries.size(); ++i) {
    if (entries[i].kind == res::MenuKind::Popup) ++depth;
    if (entries[i].kind == res::MenuKind::End && --depth == 0) return i + 1;
  }
  return i;
}

wxImage LoadImageFile(const res::Image& image, const res::Module* module) {
  std::span<const unsigned char> data =
      module->findFile ? module->findFile(image.file) : std::span<const unsigned char>();
  if (data.empty()) {
    ReportProgramError(std::string("picture file ") + image.file + " of resource " +
                       std::to_string(image.id) + " is not embedded in " + module->name);
    return wxImage();
  }
  wxMemoryInputStream stream(data.data(), data.size());
  wxImage picture(stream, wxBITMAP_TYPE_ANY);
  if (!picture.IsOk()) {
    ReportProgramError(std::string("picture file ") + image.file + " cannot be read");
  }
  return picture;
}

const res::Image* FindImage(UINT id, res::ImageKind kind, const res::Module*& module) {
  const res::Module* owner = nullptr;
  if (const res::Image* image = FindImageIn(module, id, kind, &owner)) {
    module = owner;
    return image;
  }
  ReportMissing(kind == res::ImageKind::Icon ? "icon" : "bitmap", id, module);
  return nullptr;
}

}  // namespace

void SetResourceModule(const res::Module* module) { g_module.store(module); }

const res::Module* GetResourceModule() { return g_module.load(); }

wxMenuBar* LoadMenuBar(UINT id, const res::Module* module) {
  module = Resolve(module);
  const res::Menu* menu = FindMenu(id, module);
  auto* bar = new wxMenuBar;
  if (!menu) return bar;
  std::vector<size_t> grayed;
  for (size_t i = 0; i < menu->entries.size();) {
    const res::MenuEntry& e = menu->entries[i];
    auto* sub = new wxMenu;
    if (e.kind == res::MenuKind::Popup) {
      i = BuildMenu(sub, menu->entries, i + 1);
    } else {
      i = SkipEntry(menu->entries, i);
    }
    if (e.kind == res::MenuKind::End || e.kind == res::MenuKind::Separator) {
      delete sub;
      continue;
    }
    if (e.flags & res::kGrayed) grayed.push_back(bar->GetMenuCount());
    bar->Append(sub, ToWx(e.text));
  }
  for (size_t position : grayed) bar->EnableTop(position, false);
  return bar;
}

wxMenu* LoadPopupMenu(UINT id, int position, const res::Module* module) {
  module = Resolve(module);
  const res::Menu* menu = FindMenu(id, module);
  auto* popup = new wxMenu;
  if (!menu) return popup;
  int index = 0;
  for (size_t i = 0; i < menu->entries.size(); i = SkipEntry(menu->entries, i)) {
    if (menu->entries[i].kind != res::MenuKind::Popup) continue;
    if (index++ == position) {
      BuildMenu(popup, menu->entries, i + 1);
      return popup;
    }
  }
  ReportProgramError("menu " + std::to_string(id) + " has no popup at position " +
                     std::to_string(position));
  return popup;
}

bool LoadAcceleratorTable(UINT id, wxAcceleratorTable& table, const res::Module* module) {
  module = Resolve(module);
  const res::AcceleratorTable* source = FindById(module, &res::Module::accelerators, id);
  if (!source) {
    ReportMissing("accelerator table", id, module);
    table = wxAcceleratorTable();
    return false;
  }
  std::vector<wxAcceleratorEntry> entries;
  for (const res::Accel& a : source->entries) {
    int flags = wxACCEL_NORMAL;
    if (a.fVirt & res::FCONTROL) flags |= wxACCEL_CTRL;
    if (a.fVirt & res::FSHIFT) flags |= wxACCEL_SHIFT;
    if (a.fVirt & res::FALT) flags |= wxACCEL_ALT;
    const int key = (a.fVirt & res::FVIRTKEY) ? ToolkitKeyFromVirtual(a.key) : a.key;
    if (key == 0) {
      ReportProgramError("accelerator table " + std::to_string(id) + ": key " +
                         std::to_string(a.key) + " has no equivalent");
      continue;
    }
    entries.emplace_back(flags, key, a.cmd);
  }
  table = wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
  return true;
}

std::string LoadResourceString(UINT id, const res::Module* module) {
  module = Resolve(module);
  if (!module) return {};
  const res::String* s = FindById(module, &res::Module::strings, id);
  return s ? std::string(s->text) : std::string();
}

wxBitmap LoadBitmapResource(UINT id, const res::Module* module) {
  module = Resolve(module);
  const res::Image* image = FindImage(id, res::ImageKind::Bitmap, module);
  if (!image) return wxBitmap();
  wxImage picture = LoadImageFile(*image, module);
  return picture.IsOk() ? wxBitmap(picture) : wxBitmap();
}

wxIcon LoadIconResource(UINT id, int size, const res::Module* module) {
  module = Resolve(module);
  const res::Image* image = FindImage(id, res::ImageKind::Icon, module);
  if (!image) return wxIcon();
  wxImage picture = LoadImageFile(*image, module);
  if (!picture.IsOk()) return wxIcon();
  if (size > 0 && (picture.GetWidth() != size || picture.GetHeight() != size)) {
    picture.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  }
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(picture));
  return icon;
}

bool HasResource(ResourceType type, UINT id, const res::Module* module) {
  module = Resolve(module);
  if (!module) return false;
  switch (type) {
    case ResourceType::Menu:
      return FindById(module, &res::Module::menus, id) != nullptr;
    case ResourceType::Accelerators:
      return FindById(module, &res::Module::accelerators, id) != nullptr;
    case ResourceType::String:
      return FindById(module, &res::Module::strings, id) != nullptr;
    case ResourceType::Dialog:
      return FindById(module, &res::Module::dialogs, id) != nullptr;
    case ResourceType::Bitmap:
    case ResourceType::Icon: {
      const auto kind = type == ResourceType::Icon ? res::ImageKind::Icon : res::ImageKind::Bitmap;
      const res::Module* owner = nullptr;
      return FindImageIn(module, id, kind, &owner) != nullptr;
    }
  }
  return false;
}

const res::Dialog* FindDialogTemplate(UINT id, const res::Module* module) {
  module = Resolve(module);
  const res::Dialog* dialog = FindById(module, &res::Module::dialogs, id);
  if (!dialog) ReportMissing("dialog template", id, module);
  return dialog;
}

}  // namespace platform::ui

int LoadString(HINSTANCE, UINT id, LPSTR buffer, int bufferMax) {
  std::string text = platform::ui::LoadResourceString(id);
  if (!buffer || bufferMax <= 0) return 0;
  // Cut a long string at a character boundary, never inside a double-byte
  // character.
  size_t n = 0;
  while (n < text.size()) {
    const size_t step =
        platform::text::IsLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2
                                                                                               : 1;
    if (n + step > static_cast<size_t>(bufferMax - 1)) break;
    n += step;
  }
  text.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
