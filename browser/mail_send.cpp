#include "browser/mail_send.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "dialogs/picture_read.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/process/mail.h"
#include "platform/registry/profile.h"
#include "platform/ui/app.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/node_kinds.h"
#include "store/stack_changes.h"

using platform::ui::ToWx;

namespace {

constexpr char kCaption[] = "メールの送信";
constexpr char kQuestion[] = "メールで送信する画像サイズを縮小しますか？";
constexpr char kSendFailed[] = "メールの送信に失敗しました。";

void BringMainWindowForward() {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
}

// No program of the desktop takes mailto: links: says so, and where one is
// chosen.
void TellNoMailProgram() {
  MessageBox(platform::ui::GetHwnd(AfxGetMainWnd()),
             platform::ui::LoadResourceString(resources::frame::IDS_NO_MAIL_PROGRAM).c_str(),
             kCaption, MB_OK | MB_ICONWARNING);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

double FactorOfChoice(int choice) {
  switch (choice) {
    case 1:
      return 0.5;
    case 2:
      return 0.25;
    default:
      return 1.0;
  }
}

// The size question: a list of 100%, 50% and 25% and "do not ask again".
class CMailImageSizeDialog : public wxDialog {
 public:
  CMailImageSizeDialog(wxWindow* parent, int stored)
      : wxDialog(parent, wxID_ANY, ToWx("画像のサイズ")) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, 1054, ToWx(kQuestion)), 0, wxALL, 10);
    m_list = new wxChoice(this, 1051);
    for (const char* text : {"100%", "50%", "25%"}) m_list->Append(ToWx(text));
    if (stored >= 0 && stored <= 2) m_list->SetSelection(stored);
    sizer->Add(m_list, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    m_hide = new wxCheckBox(this, 1055, ToWx("次回からこのダイアログを表示しない"));
    sizer->Add(m_hide, 0, wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ")));
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(sizer);
    CentreOnParent();
  }
  int Choice() const { return m_list->GetSelection(); }
  bool HideNextTime() const { return m_hide->IsChecked(); }

 private:
  wxChoice* m_list = nullptr;
  wxCheckBox* m_hide = nullptr;
};

// The files of one document or of a stack's pages, in page order.
std::vector<ItemRecord> DocumentsOf(CDesktopDb& db, const ThumbItem& item) {
  if (!item.IsStack) return {item.ShownRecord};
  std::vector<ItemRecord> pages;
  ReadStackPages(db, item.StackRecord.ItemNo, pages);
  return pages;
}

bool IsEncrypted(const ItemRecord& item) { return (item.ExtFlag & 1) != 0; }

void Finish(CDataShowPane& pane, const platform::ui::CFocusKeeper& focus) {
  focus.Restore();
  if (pane.Host().processImportQueue)
    pane.Host().processImportQueue();
  else
    AppBusy = 0;
}

}  // namespace

void SendFilesByMail(const std::vector<std::string>& paths) {
  CWaitCursor wait;
  // A path too long for the mail system's fixed buffers is still sent
  // whole: nothing here copies it into such a buffer.
  const platform::process::MailResult result = platform::process::ComposeMailWithAttachments(paths);
  switch (result) {
    case platform::process::MailResult::HandedOver:
      return;
    case platform::process::MailResult::NoMailProgram:
      BringMainWindowForward();
      TellNoMailProgram();
      return;
    default:
      BringMainWindowForward();
      AfxMessageBox(kSendFailed, MB_OK);
      return;
  }
}

bool AskMailImageFactor(double* factor) {
  CProfile& profile = BrowserProfile();
  const int stored = profile.GetProfileInt("Browser", "AppRegMLImageSize", 0);
  if (profile.GetProfileInt("Browser", "AppRegMLImageSizeCheck", 1) == 0) {
    // Switched off: the stored answer, without a window. A stored value
    // outside the list counts as no reduction.
    *factor = FactorOfChoice(stored);
    return true;
  }
  CMailImageSizeDialog dialog(AfxGetMainWnd(), stored);
  if (dialog.ShowModal() != wxID_OK) return false;
  const int choice = std::max(dialog.Choice(), 0);
  profile.WriteProfileInt("Browser", "AppRegMLImageSize", choice);
  profile.WriteProfileInt("Browser", "AppRegMLImageSizeCheck", dialog.HideNextTime() ? 0 : 1);
  *factor = FactorOfChoice(choice);
  return true;
}

std::string WriteReducedCopy(CPictureReadRun& reads, const std::string& source,
                             const std::string& folder, const std::string& title,
                             const std::string& ext, double factor) {
  std::string target = folder + title + "." + ext;
  for (int n = 1; FileExists(target); ++n)
    target = folder + RepeatedName(title, RepeatForm::kSono, n) + "." + ext;

  CImagingCtrl& control = theImagingCtrl;
  if (control.GetBitmap()) control.SetBitmap(0);
  bool saved = false;
  try {
    if (reads.Info(control, source, 0) == 0) {
      const short format = control.GetInfoFormat();
      const short bits = control.GetInfoBits();
      if (reads.Load(control, source, 0) == 0) {
        const short dpiX = control.GetXResolution();
        const short dpiY = control.GetYResolution();
        const float width =
            std::max(1.0f, static_cast<float>(std::floor(control.GetImageWidth() * factor)));
        const float height =
            std::max(1.0f, static_cast<float>(std::floor(control.GetImageHeight() * factor)));
        if (control.Resize(width, height, 2) == 0) {
          control.SetXResolution(static_cast<short>(dpiX * factor));
          control.SetYResolution(static_cast<short>(dpiY * factor));
          saved = control.SaveImageFile(target.c_str(), format, bits, 100, 0) == 0;
        }
      }
    }
  } catch (...) {
    saved = false;
  }
  if (control.GetBitmap()) control.SetBitmap(0);
  if (!saved) {
    DeleteFile(target.c_str());
    return {};
  }
  return target;
}

void SendSelectionByMail(CDataShowPane& pane) {
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  if (!platform::process::MailProgramAvailable()) {
    BringMainWindowForward();
    TellNoMailProgram();
    Finish(pane, focus);
    return;
  }
  CFilingStore& store = TheFilingStore();
  const LONG kind = store.CurrentFolder().NodeKind;
  if (kind == 0 || store::detail::MatchesKind(kind, NODE_LEVEL_ROOT)) {
    Finish(pane, focus);
    return;
  }
  CDesktopDb& db = store.Db();

  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<int> ids(static_cast<size_t>(room));
  const int count = std::max(pane.GetSelectedIds(ids.data(), room), 0);
  ids.resize(static_cast<size_t>(count));

  double factor = 1.0;
  for (int id : ids) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    const ItemRecord& shown = item->ShownRecord;
    if (!IsEncrypted(shown) && (shown.ItemType == 5 || shown.ItemType == 9)) {
      if (!AskMailImageFactor(&factor)) {
        Finish(pane, focus);
        return;
      }
      break;
    }
  }

  store.ClearTempFolders();
  std::string tmp = store.GetTmpFolder();
  if (!common::EndsWithCharSjis(tmp, '\\')) tmp += '\\';

  std::vector<std::string> paths;
  // The pictures reduced on the way are read as a picture a user opens
  // is: Cancel of a slow one ends the command.
  CPictureReadRun reads(&pane);
  for (int id : ids) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    // Every document's own folder: on a search-result node they differ,
    // elsewhere it is the displayed folder.
    std::string directory;
    if (!store.GetFolderPathByNo(item->OwnRecord().FolderNo, directory, true) ||
        directory.empty()) {
      if (store.CurrentFolder().NodeKind & NODE_SEARCH) continue;
      Finish(pane, focus);
      return;
    }
    if (!common::EndsWithCharSjis(directory, '\\')) directory += '\\';
    for (const ItemRecord& doc : DocumentsOf(db, *item)) {
      std::string path = directory + doc.Title + "." + doc.Ext;
      if (!FileExists(path)) {
        reads.Close();
        const std::string text =
            std::string("ファイルが見つかりません。\n") + platform::fs::PathForUser(path);
        MessageBox(nullptr, text.c_str(), kCaption, MB_OK);
        continue;
      }
      // An encrypted file cannot be read as a picture: it goes as stored.
      // A picture that cannot be reduced goes at its stored size.
      if (doc.ItemType == 5 && factor != 1.0 && !IsEncrypted(doc)) {
        const std::string reduced = WriteReducedCopy(reads, path, tmp, doc.Title, doc.Ext, factor);
        if (reads.Cancelled()) {
          Finish(pane, focus);
          return;
        }
        if (!reduced.empty()) {
          path = reduced;
        } else if (!reads.Reason().empty()) {
          // The user hears why this picture goes as it is stored.
          reads.Close();
          const std::string text = reads.Reason() + "\nこのファイルは元の大きさのまま送ります。";
          MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
        }
      }
      paths.push_back(path);
    }
  }
  reads.Close();
  if (!paths.empty()) SendFilesByMail(paths);
  Finish(pane, focus);
}
