/*
 * Sorts an outside file into an import kind and works out the names its stored copy and its stack
 * can take. ClassifyImportFile first makes sure the file can be opened, then goes by the
 * extension, and reads content where the extension does not settle the kind: the encryption tag, a
 * few leading bytes, and last the shared imaging control. The order of these tests matters, since
 * the first match wins. The remaining functions stand alone: they map kinds to item types, find
 * free names, refuse bad ones and compare image formats.
 */
#include "docfiles/import_classify.h"

#include <cstring>

#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/sjis_text.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// Folds just the ASCII letters a to z on both sides, so the result does not depend on the locale.
// A text shorter than the tail never matches, which also keeps the index from going below zero.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char t = tail[i];
    if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
    if (c != t) return false;
  }
  return true;
}

bool EndsWithAny(const std::string& text, std::initializer_list<const char*> tails) {
  for (const char* tail : tails) {
    if (EndsWithNoCase(text, tail)) return true;
  }
  return false;
}

// 0 when the file opens for reading with the share mode, else the error. A
// pipe, a socket or a device under the name is refused, never waited on.
DWORD OpenErrorWithShare(const std::string& path, DWORD share) {
  HANDLE file = platform::fs::OpenRegularFile(path.c_str(), share);
  // A failed open must never yield 0, because callers read 0 as success; when the system left no
  // error code, access denied stands in for it.
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() != 0 ? GetLastError() : ERROR_ACCESS_DENIED;
  CloseHandle(file);
  return 0;
}

// The first `count` bytes of the file (fewer when it is shorter).
std::string ReadHead(const std::string& path, DWORD count) {
  // Opened with read and write sharing, so another program's open handle is less likely to block
  // this look at the head. Failure to open or to read gives an empty string, which matches no
  // signature.
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(count, '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), count, &read, nullptr)) read = 0;
  CloseHandle(file);
  // Cut to what was really read, so a caller can tell a short file by the size: a 5-byte file
  // asked for 12 gives 5 bytes.
  bytes.resize(read);
  return bytes;
}

bool FileExists(const std::string& path) { return GetFileState(path) == 0; }

}  // namespace

// The two enumerations number their kinds differently, so a cast would not do: IMPORT_TEXT is 1
// but ITEM_TEXT is 2, and IMPORT_SHORTCUT is 12 but ITEM_SHORTCUT is 10. A virtual printer file is
// stored as an image, while IMPORT_DRAWING has no case and ends as ITEM_OTHER.
LONG ItemTypeOfImportKind(int kind) {
  switch (kind) {
    case IMPORT_TEXT:
      return ITEM_TEXT;
    case IMPORT_WEB:
      return ITEM_WEB;
    case IMPORT_OFFICE:
      return ITEM_OFFICE;
    case IMPORT_IMAGE:
    case IMPORT_VIRTUAL_PRINTER:
      return ITEM_IMAGE;
    case IMPORT_VIDEO:
      return ITEM_VIDEO;
    case IMPORT_SOUND:
      return ITEM_SOUND;
    case IMPORT_PDF:
      return ITEM_PDF;
    case IMPORT_ENCRYPTED_IMAGE:
      return ITEM_ENCRYPTED_IMAGE;
    case IMPORT_INTERNET_SHORTCUT:
      return ITEM_INTERNET_SHORTCUT;
    case IMPORT_SHORTCUT:
      return ITEM_SHORTCUT;
    case IMPORT_MEMO:
      return ITEM_MEMO;
    default:
      return ITEM_OTHER;
  }
}

bool HasEncryptionTag(const std::string& path) {
  return ClassifyEncryptedFile(path.c_str()) == CLASSIFY_ENCRYPTED;
}

bool OpensDenyingWrite(const std::string& path) {
  // The share mode is the test itself: FILE_SHARE_READ clashes with a handle open for writing,
  // while the 0 in OpensExclusively clashes with a plain reader too.
  return OpenErrorWithShare(path, FILE_SHARE_READ) == 0;
}

bool OpensExclusively(const std::string& path) { return OpenErrorWithShare(path, 0) == 0; }

const char* ImportOpenRefusalReason(DWORD error) {
  const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  return inUse ? "このファイルは現在使用中です。" : "このファイルは読み込めません。";
}

bool ClassifyImportFile(int& kind, const std::string& path, bool showMessage) {
  // A refusal leaves `kind` as the caller had it, so it may be used only after a false return.
  if (const DWORD error = OpenErrorWithShare(path, FILE_SHARE_READ)) {
    if (showMessage) {
      const std::string text = std::string("ファイルを開けませんでした。\n") +
                               ImportOpenRefusalReason(error) + "\n" +
                               platform::fs::PathForUser(path);
      AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
    }
    return true;
  }
  if (EndsWithAny(path, {".TXT", ".TEXT"})) {
    kind = IMPORT_TEXT;
  } else if (EndsWithAny(path, {".DOC", ".RTF", ".XLS", ".XLB", ".CSV", ".JTD", ".JTT", ".PPT",
                                ".POT", ".PPS"})) {
    kind = IMPORT_OFFICE;
  } else if (EndsWithNoCase(path, ".QXMEMO")) {
    kind = IMPORT_MEMO;
  } else if (EndsWithAny(path, {".MHT", ".MHTML", ".HTML", ".HTM", ".EML"})) {
    kind = IMPORT_WEB;
  } else if (EndsWithNoCase(path, ".PDF")) {
    kind = IMPORT_PDF;
  } else if (EndsWithNoCase(path, ".WAV")) {
    // An encrypted sound cannot show its header, so the tag together with the extension is enough.
    // A plain one must start with "RIFF" and have "WAVE" at bytes 8 to 11; bytes 4 to 7 are the
    // length and are skipped.
    if (HasEncryptionTag(path)) {
      kind = IMPORT_SOUND;
    } else {
      const std::string head = ReadHead(path, 12);
      kind = head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0
                 ? IMPORT_SOUND
                 : IMPORT_OTHER;
    }
  } else if (EndsWithAny(path, {".WMA", ".MP3"})) {
    kind = IMPORT_SOUND;
  } else if (EndsWithAny(path,
                         {".AVI", ".VG2", ".MPG", ".MP2", ".ASF", ".WMV", ".MPEG", ".MPEG2"})) {
    kind = IMPORT_VIDEO;
  } else if (EndsWithNoCase(path, ".URL")) {
    kind = IMPORT_INTERNET_SHORTCUT;
  } else if (EndsWithNoCase(path, ".LNK")) {
    // Encrypted files with one of the extensions above never get here, so an encrypted .PDF is
    // still IMPORT_PDF. The tag is tested before the content because the signatures below can be
    // read only in plain files.
    kind = IMPORT_SHORTCUT;
  } else if (HasEncryptionTag(path)) {
    kind = EndsWithAny(path, {".BMP", ".JPG", ".GIF", ".PNG", ".TIF", ".TIFF", ".JPEG"})
               ? IMPORT_ENCRYPTED_IMAGE
               : IMPORT_OTHER;
  } else {
    const std::string head = ReadHead(path, 9);
    if (head.size() == 9 && head == "$$VLT Uni") {
      // Compared with memcmp over 9 bytes because the signature ends in a zero byte, which a
      // comparison with a C string would leave out.
      kind = IMPORT_VIRTUAL_PRINTER;
    } else if (head.size() == 9 && std::memcmp(head.data(), "Glp Draw\0", 9) == 0) {
      kind = IMPORT_DRAWING;
    } else {
      CLead& control = theImagingCtrl;
      // The probe's results are ImportFileKind values already (4 image, 7 video, 8 sound), so just
      // 0 needs translating. The control is shared, and its file information is replaced by this
      // call.
      const int probed = ProbeImageFileKind(control, path);
      kind = probed == 0 ? IMPORT_OTHER : probed;
    }
  }
  return false;
}

int ProbeImageFileKind(CLead& control, const std::string& path) {
  if (EndsWithNoCase(path, ".PDF")) return 0;
  try {
    if (control.GetFileInfo(path.c_str(), 1, 0) != 0) return 0;
    const int format = control.GetInfoFormat();
    // Format 2 can hold several pages, so a second query with page 2 gets the page count: one page
    // is an image, more give 0 and the file becomes IMPORT_OTHER. If that query fails, it still
    // counts as an image.
    if (format == 2) {
      if (control.GetFileInfo(path.c_str(), 2, 0) != 0) return 4;
      return control.GetInfoPageCount() <= 1 ? 4 : 0;
    }
    if (format == 59) return 7;
    if (format == 60) return 8;
    const auto in = [format](int low, int high) { return format >= low && format <= high; };
    if (format == 1 || format == 3 || format == 6 || format == 10 || format == 11 || format == 15 ||
        format == 16 || format == 17 || in(21, 25) || in(27, 29) || format == 55 || format == 63 ||
        format == 64 || in(74, 76) || in(80, 88) || in(93, 98) || format == 101) {
      return 4;
    }
  } catch (...) {
  }
  return 0;
}

std::string MakeUniqueDataName(int& counter, const std::string& directory, const std::string& base,
                               const std::string& suffix, const std::string& ext,
                               const std::string& mainDbPath) {
  // The caller's suffix is tried first. Once that name is taken, it is replaced, not extended:
  // with `counter` at 1, the next try is the base with "その2". The result has neither directory nor
  // extension.
  std::string s = suffix;
  for (;;) {
    const std::string stem = directory + base + s;
    // Neither another file's text nor a file whose text's name is taken.
    if (FileExists(stem + "." + ext) ||
        !MayNameDocumentFile(mainDbPath, directory, base + s + "." + ext)) {
      ++counter;
      s = RepeatedName("", RepeatForm::kSono, counter);
      continue;
    }
    return base + s;
  }
}

std::string MakeUniqueStackTitle(CDesktopDb& db, LONG folderNo, const std::string& title) {
  // Only the last dot counts: "plan.v2.txt" gives the base "plan.v2", and a title without a dot is
  // used whole.
  const std::size_t dot = title.rfind('.');
  const std::string base = dot == std::string::npos ? title : title.substr(0, dot);
  // A title the lookup cannot check is taken as free.
  return *FirstFreeName(base, kSonoRepeat, [&](const std::string& candidate) {
    // The predicate answers whether the candidate is taken: the lookup has to succeed and also
    // give an item number other than 0.
    LONG found = 0;
    LONG itemNo = 0;
    return db.FindStackByTitle(folderNo, candidate, &found, &itemNo) && itemNo != 0;
  });
}

// The name is checked as it will be stored, with the page label in front of the extension:
// "scan.tif" with pageCount 3 is checked as "scanの3頁目" and "tif". A positive check result means a
// forbidden character, a negative one another kind of bad name.
bool CheckImportName(const std::string& title, int pageCount) {
  const std::string label =
      pageCount == 1 ? std::string() : "の" + std::to_string(pageCount) + "頁目";
  const std::size_t dot = title.rfind('.');
  const std::string name = (dot == std::string::npos ? title : title.substr(0, dot)) + label;
  const std::string ext = dot == std::string::npos ? std::string() : title.substr(dot + 1);
  const int check = CheckFileNameParts(name, ext);
  if (check == 0) return false;
  if (check > 0) {
    AfxMessageBox((std::string("データ名に  ") + kForbiddenTitleChars +
                   "  は使えません。\nこのファイルはインポートできません。")
                      .c_str(),
                  MB_OK | MB_ICONWARNING);
  } else {
    const std::string text =
        "不正なファイル名です。\nこのファイルはインポートできません。\n" + title;
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
  }
  return true;
}

bool IsSameImageFormat(int format1, int format2, int bits1, int bits2) {
  // Differing bit depths settle it before the formats are looked at. Otherwise codes of one JPEG
  // group count as equal: 10 and 21 match, but 10 and 11 do not, as they belong to different
  // groups.
  if (bits1 != bits2) return false;
  if (format1 == format2) return true;
  const auto jpeg = [](int f) { return f == 10 || f == 21 || f == 23 || f == 98 || f == 101; };
  const auto tiffJpeg = [](int f) { return f == 11 || f == 22 || f == 24; };
  return (jpeg(format1) && jpeg(format2)) || (tiffJpeg(format1) && tiffJpeg(format2));
}

std::uint32_t SwapBytes32(std::uint32_t value) {
  // Each term moves one byte to its mirrored place: 0x11223344 gives 0x44000000, 0x330000, 0x2200
  // and 0x11, together 0x44332211. Applying it twice restores the value.
  return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}
