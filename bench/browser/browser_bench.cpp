// Selecting a folder of 4000 documents with thumbnails: the data pane's
// display (empty the view, read the folder's listing, make one displayed
// item per row, lay the view out and paint it, the visible thumbnails read
// and decoded) until the view has painted, against a raw SQLite read of the
// same rows with every thumbnail read and decoded, in the same run. Also the
// process's peak memory with that folder shown. Each comparison runs in
// pairs in alternating order; printed are the medians and the verdicts
// against the goals (at most 1.5x the raw read and under 300 ms; under
// 250 MB).
//
// Run under a display: xvfb-run -a build/bin/bench_browser [pairs] (default 15).
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_wnd.h"
#include "common/file_utils.h"
#include "platform/db/collation.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "platform/ui/log.h"
#include "store/desktop_files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace img = platform::imaging;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

constexpr int kDocuments = 4000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(TheFilingStore().Db().GetErrorText()).c_str());
  std::exit(1);
}

// 4000 documents in the desktop's own folder, each with a 160 x 120 JPEG
// thumbnail (a different picture each) and a position.
void Fill(LONG folderNo) {
  CDesktopDb& db = TheFilingStore().Db();
  CAdoConnection& c = *db.MainConnection();
  c.BeginTrans();
  CAdoRecordset items, thumbs;
  items.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  thumbs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  ItemRecord item;
  item.ItemType = 5;
  item.Ext = "jpg";
  item.FolderNo = folderNo;
  img::CImage picture;
  img::CImage::Create(160, 120, 24, picture);
  for (int i = 0; i < kDocuments; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "scan_%05d", i);
    item.Title = title;
    item.ItemDateTime = item.AccessDateTime = 39000.5 + i % 900;
    items.AddNew();
    WriteItemFields(item, items);
    items.Update();
    const LONG itemNo = items.GetField(0L).AsLong();
    img::Fill(picture, static_cast<img::Colour>(0x101010 * (i % 15) + 0x203040));
    std::vector<std::uint8_t> bytes;
    img::SaveMemory(picture, img::kFormatJpeg, 24, 20, bytes);
    thumbs.AddNew();
    thumbs.SetField(0L, CDbValue::Integer(itemNo));
    thumbs.SetField(1L, CDbValue::Date(60000.5));
    thumbs.SetField(2L, CDbValue::Integer(160));
    thumbs.SetField(3L, CDbValue::Integer(120));
    thumbs.SetField(4L, CDbValue::Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    thumbs.Update();
    const std::string sql =
        "INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
        std::to_string(itemNo) + ", 0, 0, 0)";
    c.Execute(sql.c_str());
  }
  items.Close();
  thumbs.Close();
  if (!c.CommitTrans()) Fail("fill");
}

// The same rows straight from SQLite, every thumbnail decoded.
class RawRead {
 public:
  RawRead(const std::string& mainPosix, const std::string& thumbPosix, LONG folderNo)
      : m_folderNo(folderNo) {
    sqlite3_open_v2(mainPosix.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    platform::db::RegisterCaseFoldCollation(m_db);
    const std::string attach = "ATTACH DATABASE '" + thumbPosix + "' AS thumb";
    sqlite3_exec(m_db, attach.c_str(), nullptr, nullptr, nullptr);
  }
  ~RawRead() { sqlite3_close(m_db); }

  double Run() {
    const std::string sql =
        "SELECT ItemMST.*, ThumbMST.*, ThumbPos.* FROM (ItemMST LEFT JOIN thumb.ThumbMST AS "
        "ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = "
        "ThumbPos.ItemNo WHERE ItemMST.FolderNo = " +
        std::to_string(m_folderNo) + " AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
    const double start = Now();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "raw read: %s\n", sqlite3_errmsg(m_db));
      std::exit(1);
    }
    const int fields = sqlite3_column_count(select);
    int rows = 0, decoded = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < fields; ++i) {
        if (sqlite3_column_type(select, i) != SQLITE_BLOB) {
          sqlite3_column_text(select, i);
          continue;
        }
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, i));
        img::CImage picture;
        if (img::LoadMemory(data, static_cast<size_t>(sqlite3_column_bytes(select, i)), 0, 0,
                            picture) == 0)
          ++decoded;
      }
    }
    sqlite3_finalize(select);
    const double ms = Now() - start;
    if (rows != kDocuments || decoded != kDocuments)
      std::fprintf(stderr, "raw read: %d rows, %d decoded\n", rows, decoded);
    return ms;
  }

 private:
  sqlite3* m_db = nullptr;
  LONG m_folderNo;
};

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  int wxArgc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  platform::ui::InstallToolkitDiagnostics();  // toolkit warnings to stderr, never a dialog
  quillary::testing::CTempFolder temp("qbench");
  quillary::testing::UsePrivateConfig(temp.Posix());
  std::filesystem::create_directories(temp.Posix("data"));
  std::filesystem::create_directories(temp.Posix("desk"));
  StandardFolderPaths& folders = StandardFolders();
  folders.program = platform::text::ToCp932("Z:" QUILLARY_PROGRAM_DIR "/").value();
  std::replace(folders.program.begin(), folders.program.end(), '/', '\\');
  folders.data = temp.Win("data\\");

  CFilingStore& store = TheFilingStore();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = temp.Win("desk\\qx7.mdb");
  registration->LocalDBName = "Local001.mdb";
  store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0)) Fail("open");
  FolderRecord folder;
  folder.NodeKind = KIND_LOCAL_DESKTOP;
  folder.RegistrationNo = 1;
  if (store.FindFolderByPath(nullptr, folder, false) != 0) Fail("folder row");
  Fill(folder.FolderNo);
  const double fillDone = Now();
  (void)fillDone;

  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1280, 1000));
  auto* browser = new CBrowserWnd;
  BrowserHost host;
  host.autoRegister = [] { return false; };
  if (!browser->Create(frame, 59648, host)) Fail("browser window");
  frame->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  CDataShowPane* pane = browser->GetDataPane();

  auto show = [&](int mode) {
    pane->SetViewMode(mode, CATEGORY_NONE, false);
    FolderRecord record = folder;
    record.ExtFlag = mode;
    const double start = Now();
    pane->ShowFolder(record, nullptr, 1, false);
    wxWindow* view = pane->CurrentView()->Window();
    view->Refresh(false);
    view->Update();
    const double ms = Now() - start;
    if (DisplayedItems().GetSize() != kDocuments)
      std::fprintf(stderr, "shown: %d documents\n", DisplayedItems().GetSize());
    return ms;
  };
  RawRead raw(temp.Posix("desk/qx7.mdb"), temp.Posix("desk/qx7thumb.mdb"), folder.FolderNo);

  for (int mode : {1, 2, 6, 7}) {
    std::vector<double> layer, native, ratios;
    for (int i = 0; i < pairs; ++i) {
      double l, n;
      if (i % 2 == 0) {
        l = show(mode);
        n = raw.Run();
      } else {
        n = raw.Run();
        l = show(mode);
      }
      layer.push_back(l);
      native.push_back(n);
      ratios.push_back(l / n);
    }
    const double median = Median(ratios);
    const double ms = Median(layer);
    std::printf(
        "view mode %d, %d documents: shown and painted %.1f ms, raw SQLite read with %d thumbnails "
        "decoded %.1f ms (medians); ratio %.2f (pairs %.2f-%.2f, n=%d); goal at most 1.5x and "
        "under "
        "300 ms: %s\n",
        mode, kDocuments, ms, kDocuments, Median(native), median,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), pairs,
        median <= 1.5 && ms < 300 ? "met" : "NOT MET");
  }
  show(1);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mb = usage.ru_maxrss / 1024.0;
  std::printf("peak memory with the folder shown: %.1f MB; goal under 250 MB: %s\n", mb,
              mb < 250 ? "met" : "NOT MET");
  frame->Destroy();
  wxTheApp->Yield(true);
  store.CloseDesktop(0);
  wxEntryCleanup();
  return 0;
}
