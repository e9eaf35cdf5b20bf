// The main program with a probe for the import benchmark. Once the frame is
// up it makes the registered desktop's top folder current, as clicking its
// node does, and runs the Import command as the menu does.
// The toolkit's file dialog is shown as a user sees it; the probe opens the
// folder named by QUILLARY_BENCH_PHOTOS in it, selects every file there
// and presses Open. From that moment to the command's end is the time
// written to QUILLARY_BENCH_REPORT, with the number of documents the
// folder holds afterwards; then the program ends. With
// QUILLARY_BENCH_SCREENSHOT set, the screen with the dialog is saved there
// as a PNG file before Open is pressed.
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/quillary_app.h"
#include "quillary/program_services.h"
#include "store/filing_store.h"

namespace {

constexpr int kImportCommand = 32782;

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int CountPhotos(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) ++n;
  return n;
}

void Fail(const char* why) {
  std::fprintf(stderr, "import probe: %s\n", why);
  _exit(3);
}

// Drives the file dialog once it is up: opens the photo folder, selects all
// its files when the dialog has listed them, and accepts.
class CImportProbe : public wxEvtHandler, public wxModalDialogHook {
 public:
  CImportProbe() {
    const char* photos = std::getenv("QUILLARY_BENCH_PHOTOS");
    if (!photos) Fail("QUILLARY_BENCH_PHOTOS is not set");
    m_photos = photos;
    m_expected = CountPhotos(m_photos);
    m_startTimer.SetOwner(this);
    m_dialogTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CImportProbe::OnTimer, this);
  }
  void Start() {
    Register();
    m_startTimer.Start(200);
  }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
      m_dialog = files;
      m_folderSet = false;
      m_dialogTimer.Start(100);
    }
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  void OnTimer(wxTimerEvent& event) {
    if (&event.GetTimer() == &m_startTimer) {
      if (!AfxGetMainWnd() || m_ran) return;
      m_ran = true;
      m_startTimer.Stop();
      CallAfter([this] { RunImport(); });
      return;
    }
    if (!m_dialog) return;
    auto* chooser = GTK_FILE_CHOOSER(m_dialog->GetHandle());
    if (!m_folderSet) {
      gtk_file_chooser_set_current_folder(chooser, m_photos.c_str());
      m_folderSet = true;
      return;
    }
    gtk_file_chooser_select_all(chooser);
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    const int n = static_cast<int>(g_slist_length(chosen));
    g_slist_free_full(chosen, g_free);
    if (n != m_expected) return;  // still listing the folder
    m_dialogTimer.Stop();
    if (const char* shot = std::getenv("QUILLARY_BENCH_SCREENSHOT")) SaveScreen(shot);
    m_dialog = nullptr;
    m_accepted = NowNs();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  static void SaveScreen(const char* path) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                   gdk_window_get_height(root));
    if (!screen) return;
    gdk_pixbuf_save(screen, path, "png", nullptr, nullptr);
    g_object_unref(screen);
  }

  void RunImport() {
    // The desktop's top folder made current.
    CFilingStore& store = TheFilingStore();
    if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 1)) Fail("the desktop cannot be opened");
    FolderRecord folder;
    folder.NodeKind = KIND_LOCAL_DESKTOP;
    folder.RegistrationNo = 1;
    if (store.FindFolderByPath(nullptr, folder, false) != 0) Fail("the desktop has no top folder");
    store.SelectFolder(&folder, nullptr);
    store.NotifyCurrentChanged(0, false);
    wxCommandEvent command(wxEVT_MENU, kImportCommand);
    AfxGetMainWnd()->GetEventHandler()->ProcessEvent(command);
    const long long done = NowNs();
    if (!m_accepted) Fail("the file dialog was never accepted");
    LONG count = 0;
    TheFilingStore().Db().CountFolderDocuments(folder.FolderNo, &count);
    if (const char* path = std::getenv("QUILLARY_BENCH_REPORT")) {
      if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld %ld\n", done - m_accepted, static_cast<long>(count));
        std::fclose(file);
      }
    }
    _exit(0);
  }

  std::string m_photos;
  int m_expected = 0;
  wxTimer m_startTimer, m_dialogTimer;
  wxFileDialog* m_dialog = nullptr;
  bool m_folderSet = false;
  bool m_ran = false;
  long long m_accepted = 0;
};

class CProbeApp : public CFilingApp {
 public:
  BOOL InitInstance() override {
    if (!CFilingApp::InitInstance()) return FALSE;
    m_probe = new CImportProbe;
    m_probe->Start();
    return TRUE;
  }

 private:
  CImportProbe* m_probe = nullptr;
};

CProbeApp theApp;

}  // namespace

int main(int argc, char** argv) {
  return RunQuillaryProgram(theApp, argc, argv);
}
