/*
 * Runs a save dialog with extra export choices and repeats it until the name is accepted or the
 * user leaves. DoModal opens the toolkit's dialog, whose creator builds a CExportChoices panel;
 * the panel fills its lists from the CDlgExport2 members and, through Store, writes the selections
 * back once the dialog has closed. CheckFileName then judges the path using those stored values,
 * so Store has to come first. The members therefore carry the choices from one pass of the loop to
 * the next, while each pass makes a new dialog and panel.
 */
#include "dialogs/dlg_export2.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <vector>

#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/node_kinds.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "dialogs/format_choice.h"
#include "docfiles/image_formats.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

using namespace resources::dlg;
using platform::ui::ToWx;

namespace {

constexpr const char* kCaption = "エクスポート";

size_t LastDot(const std::string& path) { return common::FindLastSjis(path, '.'); }

void Refuse(const char* text) { MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONEXCLAMATION); }

// The name a format change leaves in the name box (UTF-8): the extension
// of its last part replaced by `ext`, or `ext` added to a last part without
// one; an empty last part stays empty.
std::string WithExtension(const std::string& name, const std::string& ext) {
  // The separator here is '/', and a dot counts only inside the last part: with "pdf", "scan.tif"
  // becomes "scan.pdf", while "v1.2/scan" becomes "v1.2/scan.pdf" because its dot lies before
  // start.
  const size_t start = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
  if (start == name.size()) return name;
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot < start ? name : name.substr(0, dot)) + "." + ext;
}

// The main files of the desktops whose folders hold the folder
// `directory`: the open one and every local and network one registered.
std::vector<std::string> DesktopsHolding(const std::string& directory) {
  CFilingStore& store = TheFilingStore();
  // Registrations are numbered from 1, and a number without one is skipped. The open desktop may
  // turn up again among them, which only repeats a check.
  std::vector<std::string> mains = {store.Db().GetMainDbPath()};
  for (const LONG kind : {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP}) {
    for (LONG n = 1; n <= store.GetDesktopCount(kind); ++n) {
      if (const DesktopRegistration* registration = store.GetDesktopRegistration(kind, n))
        mains.push_back(registration->Path);
    }
  }
  std::vector<std::string> holding;
  for (const std::string& main : mains) {
    if (IsWithinDesktopFolder(main, directory)) holding.push_back(main);
  }
  return holding;
}

std::string WindowsPathOf(const wxString& posix) {
  std::string windows;
  // A path that cannot be converted comes back empty, and CheckFileName answers that with its
  // request for a file name.
  if (!platform::fs::ToWindowsPath(std::string(posix.utf8_str()), windows)) return {};
  return windows;
}

}  // namespace

// The extra-control area of the file dialog: template 10100's controls.
class CExportChoices : public wxPanel {
 public:
  CExportChoices(wxWindow* parent, CDlgExport2& owner) : wxPanel(parent), m_owner(owner) {
    SetFont(parent->GetFont());
    if (const auto* t = platform::ui::FindDialogTemplate(IDD_EXPORT_EXTRA)) {
      for (const auto& c : t->controls) {
        const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = ConvertDialogToPixels(wxSize(c.cx, c.cy));
        using K = platform::ui::res::ControlKind;
        switch (c.kind) {
          case K::LText:
            new wxStaticText(this, c.id, ToWx(c.text), pos, size);
            break;
          case K::ComboBox:
            // The height is left to the toolkit, since a combo box's height in a template takes in
            // its opened list.
            new wxChoice(this, c.id, pos, wxSize(size.x, -1), 0, nullptr,
                         (c.flags & platform::ui::res::kSort) ? wxCB_SORT : 0);
            break;
          case K::CheckBox:
            new wxCheckBox(this, c.id, ToWx(c.text), pos, size);
            break;
          case K::PushButton:
            new wxButton(this, c.id, ToWx(c.text), pos, size);
            break;
          default:
            break;
        }
      }
      SetMinSize(ConvertDialogToPixels(wxSize(t->cx, t->cy)));
      // The save dialog gives its extra area the size the area has, not its
      // minimum: without this the choices were squeezed to a sliver.
      SetSize(GetMinSize());
    }
    Bind(wxEVT_CHOICE, &CExportChoices::OnFormat, this, IDC_EXPORT_FORMAT);
    Bind(wxEVT_BUTTON, &CExportChoices::OnSkip, this, IDC_EXPORT_SKIP);
    Bind(wxEVT_RIGHT_DOWN, &CExportChoices::OnRightButton, this);
    Bind(wxEVT_RIGHT_DCLICK, &CExportChoices::OnRightButton, this);
    // Fill looks the controls up by id, so it runs after they have been made.
    Fill();
  }

  wxChoice* Choice(int id) const { return dynamic_cast<wxChoice*>(FindWindow(id)); }

  // Keeps the selections for the next opening and for the name check.
  void Store() {
    m_owner.m_formatSel =
        Choice(IDC_EXPORT_FORMAT) ? Choice(IDC_EXPORT_FORMAT)->GetSelection() : -1;
    m_owner.m_depthSel = Choice(IDC_EXPORT_DEPTH) ? Choice(IDC_EXPORT_DEPTH)->GetSelection() : -1;
    m_owner.m_qualitySel =
        Choice(IDC_EXPORT_QUALITY) ? Choice(IDC_EXPORT_QUALITY)->GetSelection() : -1;
    auto* multi = dynamic_cast<wxCheckBox*>(FindWindow(IDC_EXPORT_MULTIPAGE));
    // A ticked box counts only while enabled, that is, while the chosen format can hold several
    // pages.
    m_owner.m_multiPage = multi && multi->IsEnabled() && multi->GetValue() ? 1 : 0;
    m_owner.m_format =
        static_cast<int>(GetChoiceItemData(Choice(IDC_EXPORT_FORMAT), m_owner.m_formatSel));
    m_owner.m_depth =
        static_cast<int>(GetChoiceItemData(Choice(IDC_EXPORT_DEPTH), m_owner.m_depthSel));
    m_owner.m_quality =
        static_cast<int>(GetChoiceItemData(Choice(IDC_EXPORT_QUALITY), m_owner.m_qualitySel));
  }

 private:
  void Fill() {
    if (wxWindow* skip = FindWindow(IDC_EXPORT_SKIP)) skip->Enable(m_owner.m_skipEnabled != 0);
    if (wxWindow* multi = FindWindow(IDC_EXPORT_MULTIPAGE)) {
      multi->Show(m_owner.m_mode == 2);
      static_cast<wxCheckBox*>(multi)->SetValue(m_owner.m_multiPage != 0);
    }
    wxChoice* formats = Choice(IDC_EXPORT_FORMAT);
    if (!formats) return;
    CChoiceFormatList list(formats);
    list.ResetContent();
    list.SetItemData(list.AddString("(同一形式)"), 0);
    if (m_owner.m_mode == 3) {
      formats->Disable();
    } else {
      FillSaveFormatCombo(list);
    }
    SelectChoiceByData(formats, m_owner.m_format);
    // FormatChanged refills the depth and quality lists for the selected format, so the remembered
    // depth and quality are selected afterwards; before it they would be lost.
    FormatChanged();
    if (m_owner.m_format != 0) {
      if (m_owner.m_depth != -1) SelectChoiceByData(Choice(IDC_EXPORT_DEPTH), m_owner.m_depth);
      if (m_owner.m_quality != -1) {
        SelectChoiceByData(Choice(IDC_EXPORT_QUALITY), m_owner.m_quality);
      }
    }
  }

  void FormatChanged() {
    wxChoice* formats = Choice(IDC_EXPORT_FORMAT);
    // Zero stands for the same format, and a negative value is treated likewise when the lists and
    // the extension are chosen.
    const long f = GetChoiceItemData(formats, formats->GetSelection());
    FillDepthChoicesForFormat(f > 0 ? static_cast<int>(f) : 0, Choice(IDC_EXPORT_DEPTH),
                              Choice(IDC_EXPORT_QUALITY));
    if (wxWindow* multi = FindWindow(IDC_EXPORT_MULTIPAGE)) {
      multi->Enable(CDlgExport2::IsMultiPageFormat(static_cast<int>(f)));
    }
    // The name takes the format's extension (the source's for "(同一形式)").
    const std::string ext =
        GetFormatExtension(f > 0 ? static_cast<int>(f) : 0, m_owner.m_sourceExt);
    std::string name;
    // Without an extension or a readable name the name box is left alone.
    if (ext.empty() || !platform::ui::GetSaveDialogName(this, &name)) return;
    platform::ui::SetSaveDialogName(this, WithExtension(name, ext));
  }

  void OnFormat(wxCommandEvent&) { FormatChanged(); }

  // The hidden-settings gesture offers every format the program reads.
  void OnRightButton(wxMouseEvent& event) {
    const UINT keys = platform::ui::MouseKeyFlags(event);
    const bool doubleClick = event.GetEventType() == wxEVT_RIGHT_DCLICK;
    // A double click needs only IsHiddenSettingsGesture; a single click must also pass
    // IsHiddenSettingsClick. Other clicks go on to the default handling.
    if (!(IsHiddenSettingsGesture(keys) && (doubleClick || IsHiddenSettingsClick(keys)))) {
      event.Skip();
      return;
    }
    wxChoice* formats = Choice(IDC_EXPORT_FORMAT);
    CChoiceFormatList list(formats);
    list.ResetContent();
    list.SetItemData(list.AddString("(同一形式)"), 0);
    if (m_owner.m_mode == 3) {
      formats->Disable();
    } else {
      FillFileFormatCombo(list);
    }
    // Setting the selection from code raises no choice event, so the dependent lists and the name
    // are brought up to date by the direct call.
    formats->SetSelection(0);
    FormatChanged();
  }

  void OnSkip(wxCommandEvent&) {
    // EndModal reports a plain cancel; the -1 is what lets the caller tell skipping from
    // cancelling, and DoModal resets it to 0 before each showing.
    m_owner.m_result = -1;
    if (auto* dialog = dynamic_cast<wxDialog*>(wxGetTopLevelParent(this))) {
      dialog->EndModal(wxID_CANCEL);
    }
  }

  CDlgExport2& m_owner;
};

// A null fileName becomes an empty name; DoModal uses it only while m_path is empty.
CDlgExport2::CDlgExport2(bool open, const char*, const char* fileName, DWORD, const char*,
                         wxWindow* parent)
    : m_parent(parent),
      m_fileName(fileName ? fileName : ""),
      m_style(open ? wxFD_OPEN : wxFD_SAVE) {}

// Governs both the enabling of the multi-page box and, in CheckFileName, whether m_multiPage is
// kept.
bool CDlgExport2::IsMultiPageFormat(int format) {
  return format == 1 || format == 3 || IsTiffVariant(format);
}

int CDlgExport2::DoModal() {
  std::string suggested = m_path.empty() ? m_fileName : m_path;
  for (;;) {
    std::string folder, name = suggested;
    // C:\out\a.pdf is split into the folder C:\out and the name a.pdf; without a backslash the
    // whole text is the name and no folder is set.
    const size_t slash = common::FindLastSjis(suggested, '\\');
    if (slash != std::string::npos) {
      folder = suggested.substr(0, slash);
      name = suggested.substr(slash + 1);
    }
    std::string posixFolder;
    if (!folder.empty()) platform::fs::ToPosixPath(folder, posixFolder);
    // Without a title of its own a save dialog is the system's "名前を付けて保存".
    wxFileDialog dialog(m_parent ? m_parent : AfxGetMainWnd(), ToWx("名前を付けて保存"),
                        wxString::FromUTF8(posixFolder), ToWx(name),
                        wxFileSelectorDefaultWildcardStr, m_style);
    // The toolkit calls a plain function to make the area; it finds this
    // dialog through the one export dialog that is open.
    static CDlgExport2* s_current = nullptr;
    s_current = this;
    dialog.SetExtraControlCreator(
        [](wxWindow* parent) -> wxWindow* { return new CExportChoices(parent, *s_current); });
    m_result = 0;
    const int rc = dialog.ShowModal();
    // Runs after a cancel or skip too, so the selections outlive the dialog whichever way it
    // closes; m_path changes only on acceptance.
    if (auto* choices = dynamic_cast<CExportChoices*>(dialog.GetExtraControl())) choices->Store();
    if (rc != wxID_OK || m_result == -1) return IDCANCEL;
    std::string path = WindowsPathOf(dialog.GetPath());
    if (CheckFileName(path)) {
      m_path = path;
      return IDOK;
    }
    // A refusal leaves path as it was confirmed, without an added extension, and that is offered
    // again.
    suggested = path;
  }
}

bool CDlgExport2::CheckFileName(std::string& path) {
  if (path.empty()) {
    Refuse("ファイル名を入力して下さい。");
    return false;
  }
  const size_t slash = common::FindLastSjis(path, '\\');
  if (slash == std::string::npos) {
    Refuse("ファイル名はフルパスで入力して下さい。");
    return false;
  }
  const char* missing = "入力されたパスが存在しません。\n入力し直して下さい。";
  if (slash < 3) {
    const UINT type = GetDriveType(path.substr(0, 3).c_str());
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_REMOTE &&
        type != DRIVE_RAMDISK) {
      Refuse(missing);
      return false;
    }
  } else if (GetFolderState(path.substr(0, slash)) != 0) {
    Refuse(missing);
    return false;
  }
  if (slash + 1 == path.size()) {
    Refuse("ファイル名を入力して下さい。");
    return false;
  }
  // Every check is of the name the file will have: a name typed without an
  // extension takes the format's.
  const size_t dot = LastDot(path);
  const std::string ext = GetFormatExtension(m_format, m_sourceExt);
  std::string named = path;
  // In C:\v1.2\scan the dot at 5 precedes the backslash at 7, so "pdf" gives C:\v1.2\scan.pdf; an
  // extension the user typed stays, even when it differs from the format's.
  if ((dot == std::string::npos || dot < slash) && !ext.empty()) named += "." + ext;
  const std::string folder = path.substr(0, slash);
  // The extension was added at the end, so slash is still the right index in named.
  const std::string name = named.substr(slash + 1);
  if (IsSystemOrManagementFile(name)) {
    Refuse("このファイル名は使用できません。");
    return false;
  }
  if (CheckFileNameChars(name) != 0) {
    Refuse("ファイル名が不正です。");
    return false;
  }
  // A file written into a desktop's folder becomes a document there: its
  // name must be one a document's file may take.
  for (const std::string& main : DesktopsHolding(folder)) {
    if (!MayNameDocumentFile(main, folder, name)) {
      Refuse("このファイル名はこのフォルダでは使用できません。");
      return false;
    }
  }
  if (GetFileState(named) == 0) {
    Refuse("入力されたファイル名はすでに存在します。\n入力し直して下さい。");
    return false;
  }
  // This method is public and can run without Store, so the flag is cleared here for single-page
  // formats as well.
  if (!IsMultiPageFormat(m_format)) m_multiPage = 0;
  path = named;
  return true;
}
