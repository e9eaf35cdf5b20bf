// Every item of every menu of the main program can be reached by its access
// key: each item has one, and no two items of one menu share it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/quillary.h"

namespace {

using platform::ui::res::MenuEntry;
using platform::ui::res::MenuKind;
using platform::ui::res::Module;

// The access key of a menu text ("&&" is a plain "&"); 0 when it has none.
char AccessKey(const char* text) {
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      if (p[1]) ++p;  // a double-byte character, whose trail byte may be "&"
      continue;
    }
    if (c != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
  }
  return 0;
}

// Items whose texts the program puts in when the menu opens (the file
// history, the launch entries and their "(なし)").
bool IsPlaceholder(const MenuEntry& entry) {
  const int id = static_cast<int>(entry.id);
  return (id >= resources::cmd::ID_HISTORY_FIRST &&
          id <= resources::cmd::ID_HISTORY_PLACEHOLDER_LAST) ||
         (id >= resources::cmd::ID_LAUNCH_ENTRY_FIRST &&
          id <= resources::cmd::ID_LAUNCH_ENTRY_PLACEHOLDER_LAST);
}

std::string Readable(const char* cp932) { return platform::text::ToUtf8Lossy(cp932); }

// Walks one level of a menu from `at` to its End (or the end of the table),
// recording faults; a level whose entries are only containers of the
// context menus (never shown themselves) is walked without checking.
void CheckLevel(std::span<const MenuEntry> entries, size_t& at, bool checked,
                const std::string& where, std::vector<std::string>& faults) {
  std::map<char, std::string> keys;
  while (at < entries.size()) {
    const MenuEntry& entry = entries[at++];
    if (entry.kind == MenuKind::End) return;
    if (entry.kind == MenuKind::Separator) continue;
    const std::string text = Readable(entry.text);
    if (checked && !(entry.kind == MenuKind::Item && IsPlaceholder(entry))) {
      const char key = AccessKey(entry.text);
      if (!key) {
        faults.push_back(where + ": \"" + text + "\" has no access key");
      } else if (!keys.emplace(key, text).second) {
        faults.push_back(where + ": \"" + text + "\" and \"" + keys[key] + "\" share the key " +
                         key);
      }
    }
    if (entry.kind == MenuKind::Popup) CheckLevel(entries, at, true, where + " > " + text, faults);
  }
}

void CheckModule(const Module& module, std::vector<std::string>& faults) {
  for (const auto& menu : module.menus) {
    // The menu bars' titles are items of their level; the other menus hold
    // the context menus as popups whose own titles are never shown.
    const bool bar = menu.id == 128 || menu.id == 137 || menu.id == 141;
    size_t at = 0;
    const std::string where = std::string(module.name) + " menu " + std::to_string(menu.id);
    while (at < menu.entries.size()) CheckLevel(menu.entries, at, bar, where, faults);
  }
  for (const Module* part : module.parts) CheckModule(*part, faults);
}

TEST(MenuKeys, EveryItemOfEveryMenuHasAKeyOfItsOwn) {
  std::vector<std::string> faults;
  CheckModule(resources::QuillaryResources(), faults);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
