// "RegistData.ini": the scan property sheet's saved settings, one profile
// section "DataEntry<n>" per entry, numbered by [Reference] "LastEntry".
// Areas are kept in tenths of a millimetre.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace platform::registry {
class CProfileFileView;
struct ProfileWrite;
}  // namespace platform::registry

namespace scanner {

struct RegistEntry {
  int entryNumber = 0;
  std::string entryName;
  int entryMode = 0;   // 0 normal, 1 interval, 2 document feeder
  int entryCount = 1;  // pages
  int entryType = 0;   // 0 black and white, 1 grey, 2 colour
  int entryDpi = 400;
  int entryPreset = 6;
  int entryDensity = 0;
  int entryContrast = 0;
  // -1 nothing stored; 0 the whole glass (the single name "原稿台"); n areas.
  int rectNum = -1;
  std::vector<std::array<int, 4>> areaRects;  // left, top, right, bottom
  std::vector<std::string> areaNames;
};

// A rectangle of the classic preview (pixels: left, top, right, bottom) in
// tenths of a millimetre.
using PreviewRescale = std::function<std::array<int, 4>(const std::array<int, 4>&)>;

class CRegistData {
 public:
  // `fileName` is the Windows path of the file; empty disables every read
  // and write.
  explicit CRegistData(std::string fileName) : m_fileName(std::move(fileName)) {}

  const std::string& FileName() const { return m_fileName; }
  // [Version] "Version" is "3.0".
  bool Readable() const;
  // Sets the file up the first time: takes a readable copy beside the
  // program (`programCopy`, may be empty) or starts an empty one, then takes
  // over the classic dialog's records from `regParamPath`. An existing
  // readable file is left as it is. Returns the entries.
  std::vector<RegistEntry> SetUp(const std::string& programCopy, const std::string& regParamPath,
                                 int pageSum, const PreviewRescale& rescale);
  std::vector<RegistEntry> Load() const;
  // Adds the records of RegParam.prm whose names are not in `entries` yet;
  // their areas are converted from millimetres to tenths of a millimetre.
  void ImportRegParam(const std::string& regParamPath, int pageSum, const PreviewRescale& rescale,
                      std::vector<RegistEntry>& entries);
  // Stores `entry` under its name: in the section of an entry of that name
  // when there is one, else in a new section. Sets and returns its number;
  // -1 when it cannot be stored.
  int Store(RegistEntry& entry);
  // Removes the section of entry `number` and lowers the count.
  void Delete(int number);

 private:
  bool View(platform::registry::CProfileFileView& view) const;
  std::string GetString(const char* section, const char* key, const char* def) const;
  void PutString(const char* section, const char* key, const std::string& value) const;
  static std::vector<std::string> EntrySections(const platform::registry::CProfileFileView& view);
  static RegistEntry ReadEntry(const platform::registry::CProfileFileView& view,
                               const std::string& section);
  // The number of a new entry section (-1 when none is left) and the count
  // of entries as far as the file holds them.
  static int NextNumber(const platform::registry::CProfileFileView& view, int* count);
  static void EntryWrites(const std::string& section, const RegistEntry& entry,
                          std::vector<platform::registry::ProfileWrite>& writes);

  std::string m_fileName;
};

// The number at the end of a section name ("DataEntry12" gives 12).
int EntryNumberOfSection(const std::string& section);

}  // namespace scanner
