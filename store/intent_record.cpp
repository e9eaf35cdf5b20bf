// The text of intent records, their strict reading, and the writer's side:
// written under a temporary name, flushed, renamed into place and held open
// while the operation runs.
#include "store/intent_record.h"

#include <cstdio>
#include <random>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"

namespace {

constexpr const char* kMagic = "QXINTENT 1";
constexpr std::size_t kMaxFiles = 10000;
constexpr std::size_t kMaxLine = 1024;

const char* OperationName(IntentOperation operation) {
  switch (operation) {
    case IntentOperation::Import:
      return "import";
    case IntentOperation::Move:
      return "move";
    case IntentOperation::Copy:
      return "copy";
  }
  return "";
}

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
  if (path.size() < 4 || path.size() > 260) return false;
  const bool drive = path[1] == ':' && path[2] == '\\';
  const bool share = path[0] == '\\' && path[1] == '\\';
  if (!drive && !share) return false;
  std::size_t componentStart = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (path.compare(componentStart, i - componentStart, "..") == 0) return false;
      componentStart = i + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (platform::text::IsLeadByte(c)) {
      if (i + 1 >= path.size() || static_cast<unsigned char>(path[i + 1]) < 0x40) return false;
      ++i;
    }
  }
  return true;
}

// A title: whole characters, no control character.
bool IsPlainText(const std::string& text) {
  if (text.size() > 255) return false;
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

std::string RandomId() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

// Writes `text` to a new file `temp`, flushes it and renames it to `path`,
// holding it open (others may read it, not write it; the holder may delete
// or replace it). The handle, or null.
HANDLE WriteAndHold(const std::string& temp, const std::string& path, const std::string& text) {
  HANDLE file =
      CreateFile(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file) &&
      MoveFileEx(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    CloseHandle(file);
    DeleteFile(temp.c_str());
    return nullptr;
  }
  return file;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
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

std::string IntentFolderOf(const std::string& mainDbPath) {
  return GetSettingsFolderPath(mainDbPath);
}

std::string FormatIntentRecord(const IntentRecord& record) {
  std::string text = std::string(kMagic) + "\r\n";
  const auto line = [&](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += "\r\n";
  };
  line("operation", OperationName(record.operation));
  line("stack", record.stack ? "1" : "0");
  if (record.operation == IntentOperation::Import) {
    line("desktop", record.sourceDb);
    line("folder", std::to_string(record.sourceFolderNo));
  } else {
    line("source", record.sourceDb);
    line("sourcefolder", std::to_string(record.sourceFolderNo));
    line("sourceitem", std::to_string(record.sourceItemNo));
    line("target", record.targetDb);
    line("targetfolder", std::to_string(record.targetFolderNo));
    line("title", record.title);
    line("ext", record.ext);
  }
  for (const std::string& file : record.files) line("file", file);
  text += "end\r\n";
  return text;
}

bool ParseIntentRecord(const std::string& text, IntentRecord& record, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  record = IntentRecord();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return refuse("cut short");
    std::string current = text.substr(start, end - start);
    if (!current.empty() && current.back() == '\r') current.pop_back();
    if (current.size() > kMaxLine) return refuse("line too long");
    lines.push_back(std::move(current));
    start = end + 1;
  }
  if (lines.empty() || lines.front() != kMagic) return refuse("not an intent record");
  if (lines.back() != "end") return refuse("cut short");
  std::vector<std::string> seen;
  std::string operation;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& current = lines[i];
    const std::size_t equals = current.find('=');
    if (equals == std::string::npos) return refuse("line without a value");
    const std::string key = current.substr(0, equals);
    const std::string value = current.substr(equals + 1);
    if (key == "file") {
      if (!IsPlainFileName(value)) return refuse("file name that is not a plain name");
      if (record.files.size() >= kMaxFiles) return refuse("too many files");
      record.files.push_back(value);
      continue;
    }
    for (const std::string& earlier : seen) {
      if (earlier == key) return refuse("key given twice: " + key);
    }
    seen.push_back(key);
    LONG number = 0;
    if (key == "operation") {
      operation = value;
    } else if (key == "stack") {
      if (value != "0" && value != "1") return refuse("bad stack flag");
      record.stack = value == "1";
    } else if (key == "desktop" || key == "source") {
      if (!IsDesktopPath(value)) return refuse("bad desktop path");
      record.sourceDb = value;
    } else if (key == "target") {
      if (!IsDesktopPath(value)) return refuse("bad desktop path");
      record.targetDb = value;
    } else if (key == "folder" || key == "sourcefolder") {
      if (!ParseNumber(value, number) || number <= 0) return refuse("bad folder number");
      record.sourceFolderNo = number;
    } else if (key == "targetfolder") {
      if (!ParseNumber(value, number) || number <= 0) return refuse("bad folder number");
      record.targetFolderNo = number;
    } else if (key == "sourceitem") {
      if (!ParseNumber(value, number) || number <= 0) return refuse("bad item number");
      record.sourceItemNo = number;
    } else if (key == "title") {
      if (value.empty() || !IsPlainText(value)) return refuse("bad title");
      record.title = value;
    } else if (key == "ext") {
      if (!value.empty() && !IsPlainFileName(value)) return refuse("bad extension");
      record.ext = value;
    } else {
      return refuse("unknown key: " + key);
    }
  }
  const auto has = [&](const char* key) {
    for (const std::string& earlier : seen) {
      if (earlier == key) return true;
    }
    return false;
  };
  if (operation == "import") {
    record.operation = IntentOperation::Import;
    if (!has("desktop") || !has("folder") || !has("stack")) return refuse("import incomplete");
    if (has("source") || has("target") || has("sourceitem") || has("title"))
      return refuse("import with transfer keys");
  } else if (operation == "move" || operation == "copy") {
    record.operation = operation == "move" ? IntentOperation::Move : IntentOperation::Copy;
    for (const char* key : {"stack", "source", "sourcefolder", "sourceitem", "target",
                            "targetfolder", "title", "ext"}) {
      if (!has(key)) return refuse(std::string("transfer without ") + key);
    }
    if (has("desktop") || has("folder")) return refuse("transfer with import keys");
    if (record.files.empty()) return refuse("transfer without files");
    if (!record.stack &&
        (record.files.size() != 1 || record.files[0] != record.title + "." + record.ext))
      return refuse("document file does not match its title");
  } else {
    return refuse("unknown operation");
  }
  return true;
}

// ---- the writer's side ----

CIntentRecord::~CIntentRecord() { Finish(); }

bool CIntentRecord::Begin(const IntentRecord& record, const std::vector<std::string>& mainDbPaths) {
  Finish();
  const std::string name = "intent-" + RandomId();
  for (const std::string& mainDbPath : mainDbPaths) {
    const std::string folder = IntentFolderOf(mainDbPath);
    if (folder.empty()) {
      Finish();
      return false;
    }
    if (GetFolderState(folder) != 0 && CreateDirectory(folder.c_str(), nullptr))
      SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
    Place place;
    place.path = folder + "\\" + name + ".qxi";
    bool twice = false;
    for (const Place& earlier : m_places) twice = twice || earlier.path == place.path;
    if (twice) continue;
    place.handle =
        WriteAndHold(folder + "\\" + name + ".tmp", place.path, FormatIntentRecord(record));
    if (!place.handle) {
      Finish();
      return false;
    }
    m_places.push_back(place);
  }
  m_record = record;
  return !m_places.empty();
}

bool CIntentRecord::Update(const IntentRecord& record) {
  if (m_places.empty()) return false;
  const std::string text = FormatIntentRecord(record);
  for (Place& place : m_places) {
    // The new file is held before it replaces the old one: the record is
    // never without its holder.
    HANDLE fresh =
        WriteAndHold(place.path.substr(0, place.path.size() - 4) + ".tmp", place.path, text);
    if (!fresh) return false;
    CloseHandle(place.handle);
    place.handle = fresh;
  }
  m_record = record;
  return true;
}

void CIntentRecord::Finish() {
  // Removed while still held, so that no other process takes a finished
  // record for an abandoned one.
  for (auto it = m_places.rbegin(); it != m_places.rend(); ++it) {
    DeleteFile(it->path.c_str());
    CloseHandle(it->handle);
  }
  m_places.clear();
}
