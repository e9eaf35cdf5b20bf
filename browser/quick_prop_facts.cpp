/*
 * Collects the labelled lines and the text block that describe one document. It starts from the
 * stored record, adds what the file on disk can tell, and returns early with what it has when the
 * file cannot be reached. Document text comes from the database unless the file was written later;
 * then it is extracted again and offered back to the store. The helpers turn dates, times and
 * sizes into display text.
 */
#include "browser/quick_prop_facts.h"

#include <cmath>
#include <cstdio>

#include "common/file_utils.h"
#include "dialogs/date_fields.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/memo_file.h"
#include "docfiles/text_extract.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr const char* kWeekdays[] = {"(日)", "(月)", "(火)", "(水)", "(木)", "(金)", "(土)"};

std::string FileTimeText(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

COleDateTime FileTimeDate(const FILETIME& utc, bool* ok) {
  FILETIME local;
  SYSTEMTIME st;
  *ok = FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &st);
  return *ok ? COleDateTime(st) : COleDateTime();
}

// The time is the part after the decimal point: 45000.75 gives 0.75 * 86400 = 64800 seconds, or
// 18:00:00. The text starts with a space because it is appended to a date.
std::string ClockText(double date) {
  const double fraction = std::fabs(date - std::trunc(date));
  long seconds = std::lround(fraction * 86400.0);
  // A fraction just below 1 can round up to 86400, which would print as hour 24.
  if (seconds >= 86400) seconds = 86399;
  char text[64];
  std::snprintf(text, sizeof text, " %02ld時%02ld分%02ld秒", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string WithoutBlankLines(std::string text) {
  for (size_t at; (at = text.find("\r\n\r\n")) != std::string::npos;) text.erase(at, 4);
  return text;
}

// A document's text is stored only where no other client can be writing
// it: on a shared desktop the document's lock is taken for the write, and
// when someone holds it already the text is shown but not stored.
void StoreText(CFilingStore& store, TextRecord& text) {
  CDesktopDb& db = store.Db();
  if (!db.GetUseLocal()) {
    db.WriteText(text);
    return;
  }
  std::string holder;
  // A failed query counts as a held lock, so in doubt nothing is written.
  if (!db.GetLockHolderName(text.ItemNo, holder) || !holder.empty()) return;
  // Another client can take the lock between the query and this call, so the result has to be
  // tested again.
  if (!db.LockItem(text.ItemNo)) return;
  db.WriteText(text);
  db.UnlockItem(text.ItemNo);
}

}  // namespace

std::string KilobyteText(std::uint64_t bytes) {
  // Any remainder counts as a full kilobyte: 1025 bytes give 2, and 0 gives 0. Testing the
  // remainder, in place of adding 1023 first, cannot overflow.
  const std::uint64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
  const std::string plain = std::to_string(kb);
  // Grouped by threes from the right: 1234567 -> 1,234,567.
  std::string digits;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) digits += ',';
    digits += plain[i];
  }
  return digits + " KB";
}

std::string JapaneseDateText(const COleDateTime& date, bool weekday) {
  int y = -1, m = -1, d = -1;
  if (!GetDateParts(date, y, m, d)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d年%02d月%02d日", y, m, d);
  std::string out = text;
  if (weekday) {
    // Day 0 (1899-12-30) was a Saturday.
    const long long day = static_cast<long long>(std::floor(date.m_dt));
    // Day 2 (1900-01-01, a Monday) gives 8 % 7 = 1. The second remainder serves negative days: -7
    // gives -1, then 6, a Saturday again.
    out += kWeekdays[((day + 6) % 7 + 7) % 7];
  }
  return out;
}

QuickPropertyFacts BuildQuickPropertyFacts(CFilingStore& store, const ThumbItem* item) {
  QuickPropertyFacts facts;
  if (!item) return facts;
  const ItemRecord& doc = item->ShownRecord;
  // Leaves shown false, just as for no document, so not even the title is given out.
  if (doc.ExtFlag & 1) return facts;
  facts.shown = true;
  const LONG type = doc.ItemType;
  facts.split = type != 9 && type != 10 && type != 11;
  auto left = [&](const char* label, std::string value) {
    facts.left.push_back({label, std::move(value)});
  };
  auto right = [&](const char* label, std::string value) {
    (facts.split ? facts.right : facts.left).push_back({label, std::move(value)});
  };
  left("タイトル", doc.Title + "." + doc.Ext);
  left("作成者", doc.Creator);
  left("正式発行日", JapaneseDateText(doc.ItemDateTime, false));
  left("参照日", JapaneseDateText(doc.AccessDateTime, false));

  std::string folder;
  const bool haveFolder = store.GetFolderPathByNo(doc.FolderNo, folder, false);
  // No separator is added, so the folder text must end with one for the path to name the file.
  const std::string path = folder + doc.Title + "." + doc.Ext;
  WIN32_FILE_ATTRIBUTE_DATA status;
  // status is filled only when this is true, so its size and times may be read only after a
  // haveFile check.
  const bool haveFile = haveFolder && GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &status);

  if (facts.split && type != 12) {
    TextRecord text;
    text.ItemNo = doc.ItemNo;
    LONG found = 0;
    if (!store.Db().ReadText(text, &found)) found = 0;
    if (type != 5) {
      // Without its file such a document shows no stored text either. Type 5 skips this step and
      // takes the stored text alone, with no extraction.
      if (!haveFile) return facts;
      bool timeOk = false;
      const COleDateTime written = FileTimeDate(status.ftLastWriteTime, &timeOk);
      // Extracts when there is no stored text or the file is newer. Recording the file's own write
      // time makes the next call find the text current, provided StoreText could write it. If the
      // extraction fails, older stored text is still shown.
      if (timeOk && (!found || written.m_dt > text.TextDateTime.m_dt)) {
        std::string extracted;
        if (ExtractDocumentTextToString(path.c_str(), extracted)) {
          text.TextData = extracted;
          text.TextDateTime = written;
          found = 1;
          StoreText(store, text);
        }
      }
    }
    if (found && !text.TextData.empty()) {
      facts.hasContent = true;
      facts.content = WithoutBlankLines(text.TextData);
    }
  }

  if (!haveFile) return facts;
  switch (type) {
    case 5:
      // 0 means success. The getters below report from this same shared control, so they must be
      // read before it is asked about another file.
      if (theImagingCtrl.GetFileInfo(path.c_str(), 1, 0) == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "幅 %d ピクセル x 高さ %d ピクセル",
                      static_cast<int>(theImagingCtrl.GetInfoWidth()),
                      static_cast<int>(theImagingCtrl.GetInfoHeight()));
        left("画像サイズ", text);
        std::snprintf(text, sizeof text, "%d DPI x %d DPI",
                      static_cast<int>(theImagingCtrl.GetInfoXResolution()),
                      static_cast<int>(theImagingCtrl.GetInfoYResolution()));
        left("解像度", text);
        const int format = static_cast<int>(theImagingCtrl.GetInfoFormat());
        const int bits = static_cast<int>(theImagingCtrl.GetInfoBits());
        left("画像形式", GetImageFormatName(format, bits));
        left("色数", GetColorDepthName(format, bits));
      }
      break;
    case 12: {
      MemoRecord memo;
      if (ReadMemoFile(path.c_str(), memo)) {
        const COleDateTime created(memo.m_createTime.m_date);
        std::string when = JapaneseDateText(created, true);
        // A date that cannot be written stays empty and gets no clock time behind it.
        if (!when.empty()) when += ClockText(memo.m_createTime.m_date);
        right("登録日時", when);
        if (memo.m_alert)
          right("期限日時", JapaneseDateText(COleDateTime(memo.m_officialTime.m_date), true));
        right("メモ", memo.m_text);
      }
      break;
    }
    case 10:
    case 11: {
      if (type == 11) {
        char url[4096] = "";
        GetPrivateProfileString("InternetShortcut", "URL", "", url, sizeof url, path.c_str());
        if (url[0]) left("URL", url);
      } else {
        const std::string target = GetShortcutTargetPath(path);
        if (!target.empty()) left("リンク先", target);
      }
      break;
    }
    default:
      break;
  }
  // Widened before the shift, since a 32-bit value cannot be shifted by 32. A high part of 1 and a
  // low part of 0 are 4,194,304 KB.
  const std::uint64_t bytes =
      (static_cast<std::uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
  left("ファイルサイズ", KilobyteText(bytes));
  left("作成日時", FileTimeText(status.ftCreationTime));
  left("更新日時", FileTimeText(status.ftLastWriteTime));
  return facts;
}
