// The text of intent records, their strict reading, and the writer's side:
// written under a temporary name, flushed, renamed into place and held open
// while the operation runs.
#include "store/intent_record.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/held_folder.h"
#include "platform/text/cp932.h"

namespace {

// ParseIntentRecord compares the whole first line with this text, so a file that differs from it
// in one character is refused before any key is looked at.
constexpr const char* kMagic = "QXINTENT 2";
// One count for all list lines of a record together: 3000 files with a "file", a "moving" and a
// "made" line each use 9000 of it.
constexpr std::size_t kMaxEntries = 10000;
// Bytes of a line without its line ending; the reader allows one byte more for the "\r" before the
// "\n".
constexpr std::size_t kMaxLine = 1024;

// These words are what CheckOperation compares with when the record is read back, so both places
// change together. A value outside the enumeration gives an empty word, which the reader refuses
// as an unknown operation.
const char* OperationName(IntentOperation operation) {
  switch (operation) {
    case IntentOperation::Import:
      return "import";
    case IntentOperation::Move:
      return "move";
    case IntentOperation::Copy:
      return "copy";
    case IntentOperation::Stack:
      return "stack";
    case IntentOperation::FolderMove:
      return "foldermove";
  }
  return "";
}

// Digits only: no sign, no blank. Nine digits at most keep the result at 999999999 or less, which
// fits a 32-bit LONG, so the sum cannot overflow. Zero passes, and callers that need a positive
// number test for it themselves. `value` is left alone on failure.
bool ParseNumber(const std::string& text, LONG& value) {
  if (text.empty() || text.size() > 9) return false;
  LONG result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

// A main file's path: absolute (a drive or a share), whole characters, no
// control character and no ".." component.
bool IsDesktopPath(const std::string& path) {
  // The lower bound also makes the reads of path[0] to path[2] below valid.
  if (path.size() < 4 || path.size() > 260) return false;
  const bool drive = path[1] == ':' && path[2] == '\\';
  const bool share = path[0] == '\\' && path[1] == '\\';
  if (!drive && !share) return false;
  std::size_t componentStart = 0;
  // Runs one step past the last byte so that the final component is tested like the others: in
  // "C:\a\.." the component starts at 5 and is compared when i reaches 7, the size.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (path.compare(componentStart, i - componentStart, "..") == 0) return false;
      componentStart = i + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // The second byte of a double-byte character is checked and skipped here, since it may be 0x5C
    // and would otherwise be taken for a "\" that ends a component.
    if (platform::text::IsLeadByte(c)) {
      if (i + 1 >= path.size() || static_cast<unsigned char>(path[i + 1]) < 0x40) return false;
      ++i;
    }
  }
  return true;
}

// A title: whole characters, no control character.
bool IsPlainText(const std::string& text) {
  // Leaves room for the key in front of the value: 1008 bytes of text and the 6 of "title=" make
  // 1014, within the 1024 a line may have.
  if (text.size() > kMaxLine - 16) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (platform::text::IsLeadByte(c)) {
      if (i + 1 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0x40) return false;
      ++i;
    }
  }
  return true;
}

// "<identity> <name>": a sound identity, one blank, a plain name.
bool ParseFile(const std::string& value, IntentFile& file) {
  // Split at the first blank only, so the name may hold blanks of its own: "<identity> scan 1.tif"
  // gives the name "scan 1.tif".
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos) return false;
  file.identity = value.substr(0, blank);
  file.name = value.substr(blank + 1);
  platform::fs::FileIdentity identity;
  // The identity must also come out of Text() exactly as it was written. That leaves one spelling
  // for each identity, so identities can be compared as text.
  return platform::fs::FileIdentity::Parse(file.identity, identity) &&
         identity.Text() == file.identity && IsPlainFileName(file.name);
}

// The last component of a folder path.
std::string LastComponent(const std::string& path) {
  // Without a "\" the whole path is the last component; after a closing "\" the result is empty.
  // Trail bytes are stepped over, so a 0x5C inside a character does not cut it in two.
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
    } else if (path[i] == '\\') {
      start = i + 1;
    }
  }
  return path.substr(start);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Two 32-bit draws give 16 hexadecimal digits. The id names the record file and the staging files
// of its operation, which is how the two are matched later.
std::string RandomId() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

// The settings folder's name beside a main file, and the main file's folder.
bool SplitMainPath(const std::string& mainDbPath, std::string& folder, std::string& settings) {
  const std::string settingsPath = IntentFolderOf(mainDbPath);
  if (settingsPath.empty()) return false;
  // The cut is where the last component starts: for a settings path "D:\desk\set" it is 11 - 3 =
  // 8, which gives the folder "D:\desk" and the name "set". A path of one component has no folder
  // before it and is refused.
  const std::size_t cut = settingsPath.size() - LastComponent(settingsPath).size();
  if (cut == 0) return false;
  folder = settingsPath.substr(0, cut - 1);
  settings = settingsPath.substr(cut);
  // A drive's root keeps its "\".
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return !settings.empty();
}

}  // namespace

// Names read from a record pass through here before they are accepted, so that a name stays within
// the folder it is used in: no separator, no drive or stream colon, no "." or "..". The length is
// counted in bytes, not characters.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Tested before the forbidden characters, because a trail byte can equal "\" or "|" without
    // being one.
    if (platform::text::IsLeadByte(c)) {
      // A trail byte may be 0x5C; it is part of the character, no separator.
      if (i + 1 >= name.size() || static_cast<unsigned char>(name[i + 1]) < 0x40) return false;
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The empty path stands for the desktop's own folder and is accepted; callers that need a real
// folder refuse it themselves. Each component must be a plain file name, and since an empty one is
// not, a leading, doubled or closing "\" fails: "a\b\" is refused at the empty component after the
// last "\".
bool IsRelativeFolderPath(const std::string& path) {
  if (path.empty()) return true;
  if (path.size() > 1024) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '\\') {
      // A lead byte at the very end is not stepped over, so `end` stays within the path;
      // IsPlainFileName then refuses the half character.
      if (platform::text::IsLeadByte(static_cast<unsigned char>(path[end])) &&
          end + 1 < path.size())
        ++end;
      ++end;
    }
    if (!IsPlainFileName(path.substr(start, end - start))) return false;
    if (end >= path.size()) return true;
    start = end + 1;
  }
}

std::string IntentFolderOf(const std::string& mainDbPath) {
  return GetSettingsFolderPath(mainDbPath);
}

// Number 0 is the staging folder of a folder move and takes no extension. With the id "ab", 0
// gives ".~qxab", and 2 with "jpg" gives ".~qxab-2.jpg". IsIntentStagingName relies on this form.
std::string IntentStagingName(const std::string& id, int n, const std::string& ext) {
  std::string name = ".~qx" + id;
  if (n > 0) {
    name += "-" + std::to_string(n);
    if (!ext.empty()) name += "." + ext;
  }
  return name;
}

bool IsIntentStagingName(const std::string& id, const std::string& name) {
  // An empty id would make ".~qx" and names starting with ".~qx-" count as this record's own.
  if (id.empty()) return false;
  // The image layer writes ".<name>.XXXXXX" beside a file it replaces.
  const std::string own = name.compare(0, 2, "..") == 0 ? name.substr(1) : name;
  const std::string folder = IntentStagingName(id, 0);
  // The "-" is part of the comparison so that an id does not match a longer one that starts with
  // it: "ab" takes ".~qxab-1" but not ".~qxabc-1".
  return own == folder || own.compare(0, folder.size() + 1, folder + "-") == 0;
}

// Empty when the identity cannot be read, so callers have to test for that before comparing two
// results.
std::string ReadIntentIdentity(const std::string& path) {
  platform::fs::FileIdentity identity;
  if (!platform::fs::ReadFileIdentity(path, identity)) return {};
  return identity.Text();
}

// The single keys written for an operation must be exactly those CheckOperation asks for; one more
// or one less and the reader refuses the record. `sourceDb` and `sourceFolderNo` go out as
// "desktop" and "folder" where an operation has one desktop, and as "source" and "sourcefolder"
// where it has two.
std::string FormatIntentRecord(const IntentRecord& record) {
  std::string text = std::string(kMagic) + "\r\n";
  const auto line = [&](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += "\r\n";
  };
  line("operation", OperationName(record.operation));
  switch (record.operation) {
    case IntentOperation::Import:
      line("stack", record.stack ? "1" : "0");
      line("desktop", record.sourceDb);
      line("folder", std::to_string(record.sourceFolderNo));
      line("floor", std::to_string(record.floor));
      break;
    case IntentOperation::Stack:
      line("desktop", record.sourceDb);
      line("folder", std::to_string(record.sourceFolderNo));
      line("title", record.title);
      break;
    case IntentOperation::Move:
    case IntentOperation::Copy:
      line("stack", record.stack ? "1" : "0");
      line("source", record.sourceDb);
      line("sourcefolder", std::to_string(record.sourceFolderNo));
      line("sourceitem", std::to_string(record.sourceItemNo));
      line("target", record.targetDb);
      line("targetfolder", std::to_string(record.targetFolderNo));
      line("title", record.title);
      line("ext", record.ext);
      line("floor", std::to_string(record.floor));
      break;
    case IntentOperation::FolderMove:
      line("source", record.sourceDb);
      line("sourcefolder", std::to_string(record.sourceFolderNo));
      line("sourcepath", record.sourcePath);
      line("target", record.targetDb);
      line("targetpath", record.targetPath);
      line("floor", std::to_string(record.floor));
      break;
  }
  for (const std::string& file : record.files) line("file", file);
  for (const IntentFile& file : record.moving) line("moving", file.identity + " " + file.name);
  for (const IntentFile& file : record.made) line("made", file.identity + " " + file.name);
  for (const IntentFile& file : record.emptied) line("emptied", file.identity + " " + file.name);
  for (LONG item : record.items) line("item", std::to_string(item));
  for (const IntentPage& page : record.pages)
    line("page", std::to_string(page.itemNo) + " " + page.file.identity + " " + page.file.name);
  // The last line proves the record complete: a text that stops earlier is refused as cut short.
  text += "end\r\n";
  return text;
}

namespace {

// Answers false so that a check can refuse and give its reason in one return statement; `why` may
// be null.
bool Refused(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

// The operation of a record whose lines were read: exactly its keys
// (`seen`), and the lists it may hold.
bool CheckOperation(const std::string& operation, const std::vector<std::string>& seen,
                    IntentRecord& record, std::string* why) {
  // Both lists are sorted, so the order of lines in the file does not matter, while a missing key
  // and a surplus one both fail. `seen` holds no key twice, because the parser refuses repeats.
  // "operation" is taken out since every kind has it.
  const auto keysAre = [&](std::vector<std::string> wanted) {
    std::vector<std::string> have = seen;
    have.erase(std::remove(have.begin(), have.end(), "operation"), have.end());
    std::sort(have.begin(), have.end());
    std::sort(wanted.begin(), wanted.end());
    return have == wanted;
  };
  const auto madeNamesAreFiles = [&] {
    for (const IntentFile& file : record.made) {
      if (!Contains(record.files, file.name)) return false;
    }
    return true;
  };
  if (operation == "import") {
    record.operation = IntentOperation::Import;
    if (!keysAre({"stack", "desktop", "folder", "floor"})) return Refused(why, "import keys");
    if (!record.moving.empty() || !record.pages.empty()) return Refused(why, "import with moves");
    if (!madeNamesAreFiles()) return Refused(why, "a made file that was not announced");
  } else if (operation == "stack") {
    record.operation = IntentOperation::Stack;
    if (!keysAre({"desktop", "folder", "title"})) return Refused(why, "stack keys");
    // Pages are not in this list: a stack record is the one kind that may carry them.
    if (!record.files.empty() || !record.moving.empty() || !record.made.empty() ||
        !record.items.empty())
      return Refused(why, "stack with files");
  } else if (operation == "move" || operation == "copy") {
    record.operation = operation == "move" ? IntentOperation::Move : IntentOperation::Copy;
    if (!keysAre({"stack", "source", "sourcefolder", "sourceitem", "target", "targetfolder",
                  "title", "ext", "floor"}))
      return Refused(why, "transfer keys");
    if (record.files.empty()) return Refused(why, "transfer without files");
    if (!record.items.empty() || !record.pages.empty()) return Refused(why, "transfer with rows");
    // A single document has one file, named from its title and extension: "Plan" and "pdf" must be
    // announced as "Plan.pdf". A stack may have several files, and their names are not tied to its
    // title.
    if (!record.stack &&
        (record.files.size() != 1 || record.files[0] != record.title + "." + record.ext))
      return Refused(why, "document file does not match its title");
    // Each file moved once, each with its identity at the start.
    if (record.moving.size() != record.files.size())
      return Refused(why, "a moved file without identity");
    // The two lists are compared position by position, so the writer has to give the "moving"
    // lines in the order of the "file" lines.
    for (std::size_t i = 0; i < record.files.size(); ++i) {
      if (record.moving[i].name != record.files[i])
        return Refused(why, "a moved file without identity");
      // Comparing every pair stays bounded: each file also needs a "moving" line, so the entry
      // limit allows 5000 files, about 12.5 million comparisons.
      for (std::size_t j = 0; j < i; ++j) {
        if (record.files[j] == record.files[i]) return Refused(why, "a file moved twice");
      }
    }
    if (!madeNamesAreFiles()) return Refused(why, "a made file that is not moved");
  } else if (operation == "foldermove") {
    record.operation = IntentOperation::FolderMove;
    if (!keysAre({"source", "sourcefolder", "sourcepath", "target", "targetpath", "floor"}))
      return Refused(why, "folder move keys");
    if (!record.files.empty() || !record.items.empty() || !record.pages.empty())
      return Refused(why, "folder move with files");
    const std::string name = LastComponent(record.sourcePath);
    // The "made" entry may be missing, because MoveFolderToDesktop writes the record before the
    // copy exists and adds its identity by an update. The copy is listed under the folder's final
    // name, not its staging name.
    if (record.moving.size() != 1 || record.moving[0].name != name || record.made.size() > 1 ||
        (!record.made.empty() && record.made[0].name != name))
      return Refused(why, "a moved folder without identity");
    // Each folder emptied is the moved folder or its copy, and once.
    for (std::size_t i = 0; i < record.emptied.size(); ++i) {
      const IntentFile& file = record.emptied[i];
      if (!(file == record.moving[0]) && (record.made.empty() || !(file == record.made[0])))
        return Refused(why, "an emptied folder that was neither moved nor made");
      for (std::size_t j = 0; j < i; ++j) {
        if (record.emptied[j] == file) return Refused(why, "a folder emptied twice");
      }
    }
  } else {
    return Refused(why, "unknown operation");
  }
  // The branches for the other operations do not look at this list, so it is tested once for all
  // of them here.
  if (record.operation != IntentOperation::FolderMove && !record.emptied.empty())
    return Refused(why, "an emptied folder of no folder move");
  return true;
}

}  // namespace

// `record` is cleared first and filled while the lines are read, so after a false it may hold part
// of a refused text and must not be used.
bool ParseIntentRecord(const std::string& text, IntentRecord& record, std::string* why) {
  record = IntentRecord();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return Refused(why, "cut short");
    if (end - start > kMaxLine + 1) return Refused(why, "line too long");
    std::string current = text.substr(start, end - start);
    if (!current.empty() && current.back() == '\r') current.pop_back();
    lines.push_back(std::move(current));
    start = end + 1;
  }
  if (lines.empty() || lines.front() != kMagic) return Refused(why, "not an intent record");
  // A text of the first line alone fails here too, so the loop below can leave out the first and
  // the last line as known.
  if (lines.back() != "end") return Refused(why, "cut short");
  std::vector<std::string> seen;
  std::string operation;
  std::size_t entries = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& current = lines[i];
    // Only the first "=" separates, so a title such as "a=b" comes through whole.
    const std::size_t equals = current.find('=');
    if (equals == std::string::npos) return Refused(why, "line without a value");
    const std::string key = current.substr(0, equals);
    const std::string value = current.substr(equals + 1);
    LONG number = 0;
    if (key == "file" || key == "moving" || key == "made" || key == "emptied" || key == "item" ||
        key == "page") {
      if (++entries > kMaxEntries) return Refused(why, "too many entries");
      if (key == "file") {
        if (!IsPlainFileName(value)) return Refused(why, "file name that is not a plain name");
        record.files.push_back(value);
      } else if (key == "moving" || key == "made" || key == "emptied") {
        IntentFile file;
        if (!ParseFile(value, file)) return Refused(why, "bad " + key + " line");
        (key == "moving" ? record.moving
         : key == "made" ? record.made
                         : record.emptied)
            .push_back(file);
      } else if (key == "item") {
        if (!ParseNumber(value, number) || number <= 0) return Refused(why, "bad item number");
        record.items.push_back(number);
      } else {
        // Three parts, cut at the first blank twice: "12 <identity> scan 1.tif" is item 12, and
        // ParseFile splits the rest.
        const std::size_t blank = value.find(' ');
        IntentPage page;
        if (blank == std::string::npos || !ParseNumber(value.substr(0, blank), page.itemNo) ||
            page.itemNo <= 0 || !ParseFile(value.substr(blank + 1), page.file))
          return Refused(why, "bad page line");
        record.pages.push_back(page);
      }
      continue;
    }
    // Without this a later line would silently replace the value of an earlier one. The list keys
    // above left the loop with `continue` and may repeat.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return Refused(why, "key given twice: " + key);
    seen.push_back(key);
    if (key == "operation") {
      operation = value;
    } else if (key == "stack") {
      if (value != "0" && value != "1") return Refused(why, "bad stack flag");
      // Both keys fill the same field; that the right one was used for the operation is checked
      // afterwards by its key list.
      record.stack = value == "1";
    } else if (key == "desktop" || key == "source") {
      if (!IsDesktopPath(value)) return Refused(why, "bad desktop path");
      record.sourceDb = value;
    } else if (key == "target") {
      if (!IsDesktopPath(value)) return Refused(why, "bad desktop path");
      record.targetDb = value;
    } else if (key == "folder" || key == "sourcefolder") {
      if (!ParseNumber(value, number) || number <= 0) return Refused(why, "bad folder number");
      record.sourceFolderNo = number;
    } else if (key == "targetfolder") {
      if (!ParseNumber(value, number) || number <= 0) return Refused(why, "bad folder number");
      record.targetFolderNo = number;
    } else if (key == "sourceitem") {
      if (!ParseNumber(value, number) || number <= 0) return Refused(why, "bad item number");
      record.sourceItemNo = number;
    } else if (key == "floor") {
      // Zero is accepted here, unlike in the folder and item numbers.
      if (!ParseNumber(value, number)) return Refused(why, "bad floor");
      record.floor = number;
    } else if (key == "title") {
      if (value.empty() || !IsPlainText(value)) return Refused(why, "bad title");
      record.title = value;
    } else if (key == "ext") {
      if (!value.empty() && !IsPlainFileName(value)) return Refused(why, "bad extension");
      record.ext = value;
    } else if (key == "sourcepath") {
      // The desktop's own folder, the empty path, cannot be the one that is moved, but it can
      // receive one, so "targetpath" may be empty.
      if (value.empty() || !IsRelativeFolderPath(value)) return Refused(why, "bad folder path");
      record.sourcePath = value;
    } else if (key == "targetpath") {
      if (!IsRelativeFolderPath(value)) return Refused(why, "bad folder path");
      record.targetPath = value;
    } else {
      return Refused(why, "unknown key: " + key);
    }
  }
  // Left to the end because the lines may come in any order and the checks compare lists with each
  // other.
  return CheckOperation(operation, seen, record, why);
}

// ---- the writer's side ----

struct CIntentRecord::Place {
  platform::fs::CHeldFolder settings;
  std::string key;  // the settings folder's path, upper case
  // The open record file, owned by this place. Begin adds a place to m_places only once this is
  // set, so the other methods close it without a test.
  HANDLE handle = nullptr;
};

namespace {

// Writes `text` to a new temporary file in the settings folder, flushes it
// and renames it to `name`, holding it open (others may read it, not write
// it; the holder may delete or replace it). The handle, or null.
HANDLE WriteAndHold(const platform::fs::CHeldFolder& settings, const std::string& name,
                    const std::string& text) {
  // Cuts the four characters of ".qxi": "intent-<id>.qxi" is first written as "intent-<id>.tmp".
  // The delete sharing below is what lets the file be renamed, replaced and removed while it is
  // held.
  const std::string temp = name.substr(0, name.size() - 4) + ".tmp";
  HANDLE file = settings.OpenFile(temp, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
      settings.RemoveFile(temp)) {
    // A temporary of this writer's own, left by an update that failed.
    file = settings.OpenFile(temp, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD written = 0;
  // The order matters: the text is complete and flushed before the file gets its final name, so a
  // crash in between leaves a temporary and no half-written record under that name.
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file) && settings.RenameOver(temp, name);
  if (!ok) {
    CloseHandle(file);
    settings.RemoveFile(temp);
    return nullptr;
  }
  return file;
}

// The extension must keep its four characters, which WriteAndHold cuts off by length.
std::string RecordName(const std::string& id) { return "intent-" + id + ".qxi"; }

}  // namespace

CIntentRecord::CIntentRecord() = default;

// Leaving the scope removes the record, so an operation that returns early needs no cleanup of its
// own; one that must leave its record for the next open calls Abandon first.
CIntentRecord::~CIntentRecord() { Finish(); }

bool CIntentRecord::Active() const { return !m_places.empty(); }

// All or nothing: a failure at a later desktop runs Finish, which takes back the records already
// written for the earlier ones. A record still active from before is finished first.
bool CIntentRecord::Begin(const IntentRecord& record, const std::vector<std::string>& mainDbPaths) {
  Finish();
  m_id = RandomId();
  const std::string name = RecordName(m_id);
  const std::string text = FormatIntentRecord(record);
  for (const std::string& mainDbPath : mainDbPaths) {
    std::string folder, settingsName;
    if (!SplitMainPath(mainDbPath, folder, settingsName)) {
      Finish();
      return false;
    }
    auto place = std::make_unique<Place>();
    place->key = MakeUpperSjis(IntentFolderOf(mainDbPath));
    bool twice = false;
    // Two main files may share a settings folder. One record is enough there, and a second would
    // have the same name and replace the first.
    for (const auto& earlier : m_places) twice = twice || earlier->key == place->key;
    if (twice) continue;
    platform::fs::CHeldFolder main;
    if (!main.Open(folder)) {
      Finish();
      return false;
    }
    if (!place->settings.OpenBelow(main, settingsName)) {
      // A link where the settings folder should be is never written through.
      if (GetLastError() != ERROR_PATH_NOT_FOUND ||
          !place->settings.MakeBelow(main, settingsName)) {
        Finish();
        return false;
      }
      // The result is not looked at: a settings folder that cannot be hidden still serves for the
      // record.
      SetFileAttributes(IntentFolderOf(mainDbPath).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    place->handle = WriteAndHold(place->settings, name, text);
    if (!place->handle) {
      Finish();
      return false;
    }
    m_places.push_back(std::move(place));
  }
  m_record = record;
  // An empty list of desktops announces nothing and therefore counts as a failure.
  return !m_places.empty();
}

// Keeps the id, and with it the file name, so each desktop's record is replaced in place. The
// desktops are done one after the other: on false, those before the failing one already hold the
// new text, the others the old, and m_record stays as it was.
bool CIntentRecord::Update(const IntentRecord& record) {
  if (m_places.empty()) return false;
  const std::string name = RecordName(m_id);
  const std::string text = FormatIntentRecord(record);
  for (auto& place : m_places) {
    // The new file is held before it replaces the old one: the record is
    // never without its holder.
    HANDLE fresh = WriteAndHold(place->settings, name, text);
    if (!fresh) return false;
    CloseHandle(place->handle);
    place->handle = fresh;
  }
  m_record = record;
  return true;
}

// Lets go of the files without removing them, so that the next open of a desktop finds and follows
// them. With m_places empty, the Finish of the destructor has nothing left to remove.
void CIntentRecord::Abandon() {
  for (auto& place : m_places) CloseHandle(place->handle);
  m_places.clear();
}

// Does nothing when no place is held, so it may be called repeatedly. It builds the name from
// m_id, which is why Begin calls it before drawing a new id.
void CIntentRecord::Finish() {
  // Removed while still held, so that no other process takes a finished
  // record for an abandoned one.
  const std::string name = RecordName(m_id);
  // Last written, first removed: MoveFolderToDesktop announces in the target and then the source,
  // so the target's record is the last to go.
  for (auto it = m_places.rbegin(); it != m_places.rend(); ++it) {
    (*it)->settings.RemoveFile(name);
    CloseHandle((*it)->handle);
  }
  m_places.clear();
}
