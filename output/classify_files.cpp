/*
 * Saves the grouping of displayed items to a small binary file, restores it from there, and tidies
 * the folder that holds it. Saving turns the store's group names and each item's Group index into
 * a list of AssortGroup, then into one byte string written in a single call; restoring runs that
 * path backwards and rebuilds the store's four group lists. Reader and writer must keep to one
 * layout: a 16-byte header, then per group 264 fixed bytes and 8 bytes per entry.
 */
#include "output/classify_files.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/registry/profile_view.h"
#include "platform/text/cp932.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr size_t kHeadingField = 256;

// Least significant byte first, whatever the machine's byte order. Shifting the unsigned copy
// keeps negative values well defined: -1 becomes four 0xFF bytes.
void PutLong(std::string& out, LONG value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller makes sure that four bytes exist from `at` on. Without the cast to unsigned char, a
// byte of 0x80 or more could be sign-extended and spoil the higher bytes.
LONG GetLong(const std::string& in, size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + static_cast<size_t>(i)]))
         << (8 * i);
  return static_cast<LONG>(v);
}

// The heading cut to at most 255 bytes without splitting a character.
std::string FittedHeading(const std::string& heading) {
  size_t end = 0;
  while (end < heading.size()) {
    const size_t step =
        platform::text::IsLeadByte(static_cast<unsigned char>(heading[end])) ? 2 : 1;
    // With 254 bytes taken, a double-byte character would make 256 and is dropped whole, so the
    // heading ends at 254. The limit of 255 leaves a NUL in the field, by which the reader finds
    // the end.
    if (end + step > kHeadingField - 1) break;
    end += step;
  }
  return heading.substr(0, end);
}

LONG OwnItemNo(const ThumbItem& item) { return item.OwnRecord().ItemNo; }

}  // namespace

std::string GetClassifyWorkDir(CFilingStore& store, LONG folderNo) {
  std::string settings = store.GetDesktopSettingsFolder();
  if (settings.empty()) return {};
  char number[32];
  std::snprintf(number, sizeof number, "\\%ld", static_cast<long>(folderNo));
  const std::string dir = settings + number;
  if (GetFolderState(dir) != 0 && !CreateDirectory(dir.c_str(), nullptr)) return {};
  return dir;
}

int ReadLastCategoryCount(const std::string& workDir) {
  // The count dialog offers 2 to 999 groups: anything else stored there
  // (the file lies in a shared desktop) means that none was chosen.
  char text[64] = {};
  GetPrivateProfileString("KWIX", "LastCategoryCount", "", text, sizeof text,
                          (workDir + "\\cc.ini").c_str());
  return platform::registry::ProfileIntInRange(text, 0, kMinGroupCount, kMaxGroupCount);
}

bool WriteLastCategoryCount(const std::string& workDir, int count) {
  const std::string value = std::to_string(count);
  return WritePrivateProfileString("KWIX", "LastCategoryCount", value.c_str(),
                                   (workDir + "\\cc.ini").c_str()) != FALSE;
}

int ReadAssortData(const std::string& path, std::vector<AssortGroup>& groups) {
  groups.clear();
  if (GetFileState(path) != 0) return 0;
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart >= 0x100000000LL) {
    CloseHandle(file);
    return 5;
  }
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  const BOOL ok =
      data.empty() || ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok || read != data.size() || data.size() < 16) return 2;
  if (GetLong(data, 0) != 1) return 3;
  const LONG count = GetLong(data, 4);
  if (count <= 0) return 4;
  size_t at = 16;
  for (LONG g = 0; g < count; ++g) {
    // 264 is the heading length (4), the heading field (256) and the entry count (4). The stored
    // length is not used: the heading ends at its first NUL.
    if (at + 264 > data.size()) return 2;
    AssortGroup group;
    const char* heading = data.data() + at + 4;
    group.heading.assign(heading, strnlen(heading, kHeadingField));
    const LONG entries = GetLong(data, at + 260);
    at += 264;
    // Checked before the loop so that GetLong stays inside the data: one group with 3 entries
    // needs 16 + 264 + 24 = 304 bytes.
    if (entries < 0 || at + 8 * static_cast<size_t>(entries) > data.size()) return 2;
    for (LONG e = 0; e < entries; ++e, at += 8)
      group.entries.emplace_back(GetLong(data, at), GetLong(data, at + 4));
    groups.push_back(std::move(group));
  }
  return 0;
}

int WriteAssortData(const std::string& path, const std::vector<AssortGroup>& groups) {
  // The reader refuses a count of 0 with code 4, so an empty list is kept as no file at all, which
  // reads back as 0 without groups.
  if (groups.empty()) {
    if (GetFileState(path) == 0) DeleteFile(path.c_str());
    return 0;
  }
  std::string data;
  PutLong(data, 1);
  PutLong(data, static_cast<LONG>(groups.size()));
  PutLong(data, 0);
  PutLong(data, 0);
  for (const AssortGroup& group : groups) {
    const std::string heading = FittedHeading(group.heading);
    PutLong(data, static_cast<LONG>(heading.size()));
    std::string field(kHeadingField, '\0');
    std::memcpy(field.data(), heading.data(), heading.size());
    data += field;
    PutLong(data, static_cast<LONG>(group.entries.size()));
    for (const auto& [stack, itemNo] : group.entries) {
      PutLong(data, stack);
      PutLong(data, itemNo);
    }
  }
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size() ? 0 : 2;
}

int ApplyAssortData(const std::string& path, CThumbItemArray& items, CFilingStore& store) {
  std::vector<AssortGroup> groups;
  const int read = ReadAssortData(path, groups);
  if (read != 0) return read;
  if (groups.empty()) return -1;
  // The old grouping is given up only now, so a missing or damaged file leaves it as it was. Items
  // that no entry names stay at -1.
  for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Group = -1;
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  store.GroupList3().clear();
  for (const AssortGroup& group : groups) {
    const int number = static_cast<int>(store.GroupNames().size());
    DWORD matched = 0;
    for (const auto& [stack, itemNo] : group.entries) {
      for (int i = 0; i < items.GetSize(); ++i) {
        ThumbItem* item = items.GetAt(i);
        // The stack flag must agree as well as the number. The loop runs on after a hit, so
        // several items with that number can join.
        if ((stack != 0) != (item->IsStack != 0) || OwnItemNo(*item) != itemNo) continue;
        item->Group = number;
        ++matched;
      }
    }
    // A group without matches is added too, with count 0. The four lists grow together, so
    // `number` is the index in each of them.
    store.GroupNames().push_back(group.heading);
    store.GroupCounts().push_back(matched);
    store.GroupList2().push_back(1);
    store.GroupList3().push_back(0);
  }
  return 0;
}

int SaveAssortData(const std::string& path, CThumbItemArray& items, CFilingStore& store) {
  std::vector<AssortGroup> groups;
  for (size_t g = 0; g < store.GroupNames().size(); ++g) {
    AssortGroup group;
    group.heading = store.GroupNames()[g];
    for (int i = 0; i < items.GetSize(); ++i) {
      const ThumbItem* item = items.GetAt(i);
      if (item->Group == static_cast<int>(g))
        group.entries.emplace_back(item->IsStack ? 1 : 0, OwnItemNo(*item));
    }
    // Empty groups are left out, which closes up the numbers: if group 1 of 0, 1 and 2 is empty,
    // group 2 comes back as group 1.
    if (!group.entries.empty()) groups.push_back(std::move(group));
  }
  return WriteAssortData(path, groups);
}

void CleanupClassifyWorkFiles(const std::string& workDir, const CThumbItemArray& items) {
  std::set<std::string> kept;
  for (int i = 0; i < items.GetSize(); ++i)
    kept.insert(std::to_string(static_cast<long>(OwnItemNo(*items.GetAt(i)))));
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile((workDir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Names are gathered first and deleted after the search is closed, so that the deletions cannot
  // disturb the listing.
  std::vector<std::string> stale;
  do {
    const std::string name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!kept.count(name)) stale.push_back(name);
  } while (FindNextFile(search, &found));
  FindClose(search);
  for (const std::string& name : stale) DeleteFile((workDir + "\\" + name).c_str());
}
