#include "quillary/program_services.h"

#include <wx/app.h>
#include <wx/filedlg.h>

#include <memory>

#include "app/main_frame.h"
#include "app/output_hooks.h"
#include "app/quillary_app.h"
#include "browser/browser_wnd.h"
#include "dialogs/chooser_start.h"
#include "dialogs/delete_question.h"
#include "dialogs/dlg_decrypt.h"
#include "dialogs/dlg_import_progress.h"
#include "dialogs/dlg_login.h"
#include "dialogs/dlg_media_change.h"
#include "dialogs/dlg_yes_all_no.h"
#include "dialogs/picture_read.h"
#include "dialogs/progress_sink_dialog.h"
#include "dialogs/pump.h"
#include "docfiles/doc_import.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "docfiles/outside_formats.h"
#include "docfiles/outside_media.h"
#include "docfiles/pdf_pages.h"
#include "docfiles/storage_format.h"
#include "foldertree/folder_tree.h"
#include "output/ocr_session.h"
#include "output/ui/print_dlg.h"
#include "output/ui/print_to_image_dlg.h"
#include "output/ui/search_command.h"
#include "platform/fs/delete_question.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "prefs/launch_settings.h"
#include "prefs/preferences_command.h"
#include "quillary/annotation_services.h"
#include "quillary/browser_wiring.h"
#include "quillary/pdf_text_source.h"
#include "quillary/preference_pages.h"
#include "quillary/scan_services.h"
#include "quillary/search_dialogs.h"
#include "resources/quillary/quillary.h"
#include "store/filing_store.h"

namespace {

// The import's progress shown in the import progress dialog.
class CImportProgressDialog : public IImportProgress {
 public:
  explicit CImportProgressDialog(int total) {
    m_dialog.m_fileTotal = total;
    m_dialog.Create(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  }
  ~CImportProgressDialog() override { m_dialog.DestroyWindow(); }

  void SetPos(int pos) override { m_dialog.SetPos(pos); }
  bool IsCancelled() override { return m_dialog.IsCancelled(); }
  void SetFileName(const std::string& name) override {
    ++m_dialog.m_fileIndex;
    m_dialog.SetFileName(name);
  }
  void SetFileName2(const std::string& text) override { m_dialog.SetFileName2(text); }
  void SetText2(const std::string& text) override { m_dialog.SetText2(text); }

 private:
  CDlgImportProgress m_dialog;
};

// The OCR preferences are the main frame's; a fallback that changes the
// engine for good goes back there.
void TakeOcrPreferences(COcrSession& ocr) {
  CMainFrame* frame = GetMainFrame();
  if (!frame || ocr.Started()) return;
  const AppSettings& s = frame->Settings();
  ocr.m_program = s.OCRProgram;
  ocr.m_language = s.OCRLanguage;
  ocr.m_mode = s.OCRMode;
  ocr.m_stringType = s.OCRStringType;
}

void GiveBackOcrEngineChoice(const COcrSession& ocr) {
  if (CMainFrame* frame = GetMainFrame()) frame->Settings().OCRProgram = ocr.m_program;
}

// Automatic OCR of imported and scanned pages through the program's engine.
void InstallOcrServices() {
  COcrSession& ocr = TheOcrSession();
  OcrSessionHooks& hooks = ocr.Hooks();
  hooks.showMessage = [](const std::string& text) { AfxMessageBox(text.c_str()); };
  hooks.setBusy = [](bool busy) {
    if (CMainFrame* frame = GetMainFrame()) frame->SetBusyMenu(busy);
  };
  hooks.profile = []() -> CProfile* { return &TheApp().Profile(); };
  hooks.tmpFolder = [] { return TheFilingStore().GetTmpFolder(); };
  hooks.pump = [] { platform::ui::PumpWaitingMessages(); };
  ImportServices& services = TheImportServices();
  services.selectOcrEngine = [](bool forceBasic) {
    COcrSession& session = TheOcrSession();
    TakeOcrPreferences(session);
    session.SelectOcrEngine(forceBasic);
    GiveBackOcrEngineChoice(session);
    return session.Started() && session.EngineInUse() != kOcrEngineBasic;
  };
  services.ocrImageFile = [](const std::string& path, int page, int language, bool wantText,
                             bool wantOrientation, std::string& text, int& angle) {
    COcrSession& session = TheOcrSession();
    TakeOcrPreferences(session);
    session.SetOcrLanguage(language);
    GiveBackOcrEngineChoice(session);
    return session.OcrImageFile(path, page, wantText ? &text : nullptr,
                                wantOrientation ? &angle : nullptr);
  };
  services.announceOcrPages = [](const std::vector<std::pair<std::string, int>>& pages,
                                 int language, bool wantText, bool wantOrientation) {
    COcrSession& session = TheOcrSession();
    TakeOcrPreferences(session);
    session.AnnouncePages(pages, language, wantText, wantOrientation);
    GiveBackOcrEngineChoice(session);
  };
  services.endOcrEngine = [] { TheOcrSession().EndOcrEngine(); };
  // The engine holds the frame's busy state (its menu greyed, the browser
  // window without input). Every command that starts it ends it; should one
  // miss that on some way out, the engine ends all the same once the
  // program is back in its main loop, so the window never stays dead.
  platform::ui::AfterOutermostEvent([] { TheOcrSession().EndOcrEngine(); });
}

}  // namespace

void InstallProgramServices() {
  InstallPreferencesCommand();
  InstallLaunchSettingsCommand();
  InstallServicePreferencePages();
  SetDisplayFontApplier([](int fontSize) {
    CMainFrame* frame = GetMainFrame();
    IBrowserWindow* browser = frame ? frame->GetBrowserWnd() : nullptr;
    auto* window = browser ? dynamic_cast<CBrowserWnd*>(browser->Window()) : nullptr;
    if (window && window->GetDataPane()) window->GetDataPane()->ApplyDisplaySettings(fontSize);
  });
  InstallOcrServices();
  InstallAnnotationBurners();
  InstallPdfTextSource();
  InstallProgressDialogSinks();
  CMainFrame::SetSearchCommand(&RunSearchCommand);
  InstallSearchSheetDialogs();
  InstallScanServices();
  SetImportProgressFactory([](int total) -> std::unique_ptr<IImportProgress> {
    return std::make_unique<CImportProgressDialog>(total);
  });
  InstallDocumentImport(TheFilingStore());
  FilingStoreHooks hooks = TheFilingStore().Hooks();
  // The store's questions to the user.
  hooks.requestMedium = &RequestMedium;
  hooks.askLogin = &AskLogin;
  hooks.askYesAllNo = &AskYesAllNo;
  // The file operations ask before they replace a file.
  platform::fs::SetReplaceQuestion(&AskReplaceFile);
  // ... and before they delete, unless their caller said not to.
  platform::fs::SetDeleteQuestion(&AskDeleteFiles);
  // The display flags of search results are the main frame's.
  hooks.searchFolderExtFlag = []() -> LONG {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->SearchState().searchFolderExtFlag : 0;
  };
  // One thumbnail maker for the import, the data pane and the store.
  hooks.renderThumbnail = [](ThumbRecord& thumb, const ItemRecord& item, const std::string& path) {
    return RenderFileImage(3, thumb, item, &path);
  };
  // The picture a user chose as a document's thumbnail, read as the import
  // reads one: the windows keep painting, and Cancel ends a slow read.
  hooks.thumbnailOfPicture = [](const std::string& path, ThumbRecord& thumb) {
    return ReadChosenThumbnail(path, thumb, AfxGetMainWnd());
  };
  // The image file a user picks as a document's thumbnail.
  hooks.chooseImageFile = [](const std::string& title, const std::string& filter,
                             std::string& path) {
    wxFileDialog dialog(AfxGetMainWnd(), platform::ui::ToWx(title), ChooserStartFolder(),
                        wxString(), ToolkitFilter(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return false;
    // A name without a CP932 form cannot be opened by the program.
    return platform::fs::ToWindowsPath(std::string(dialog.GetPath().utf8_str()), path);
  };
  // Folder synchronisation keeps the folder limit the preferences set.
  hooks.folderDocumentLimit = [] { return TheImportSettings().ShowFolderMax2000; };
  TheFilingStore().SetHooks(hooks);
  // Web pages, mail, videos, PDF pages and document text for the import;
  // documents of other programs printed to page images through the virtual
  // printer's window.
  InstallOutsideFormats();
  // The rarer picture kinds are read by a program of their own: the window
  // keeps painting while one is read.
  InstallPictureReadWait(false);
  TheOutsideFormats().printToImage = [](const std::string& path, const std::string& folder,
                                        int maxPages, int dpi, bool showSkip, bool* cancelled,
                                        bool* skipped) {
    CMainFrame* frame = GetMainFrame();
    return RunPrintToImage(frame, path, folder, maxPages, dpi, showSkip,
                           frame ? frame->Settings().PrintTimeoutTime : 0, cancelled, skipped);
  };
  TheOutputHooks().printItems = [](CMainFrame& frame, const std::vector<LONG>& itemNos) {
    RunPrintItems(&frame, frame.Settings(), itemNos);
  };
  SetPdfPasswordPrompt([](const std::string& fileName, std::string& password) {
    CDlgDecrypt dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    dialog.m_caption = fileName;
    if (dialog.DoModal() != IDOK) return false;
    password = dialog.m_password;
    return true;
  });
}

int RunQuillaryProgram(CFilingApp& app, int argc, char** argv) {
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  // The main frame with the browser window as its client.
  InstallBrowserWindow();
  InstallFolderTree();
  InstallProgramServices();
  app.m_createMainFrame = [] { return new CMainFrame; };
  return AfxWinMain(argc, argv);
}
