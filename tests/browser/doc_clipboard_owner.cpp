// A second program that hands one document over the way a running main
// program does, so that a paste or a drop in another process goes through
// the real X clipboard or drag and drop:
//   doc_clipboard_owner [--drag] DESKTOPFOLDER FOLDERPATH TITLE EXT FILE
// Without --drag it puts the document's private block and its file on the
// clipboard and keeps answering for them. With --drag it shows a window of
// 120 x 120 magenta pixels at (1100, 100) of the screen; a press in it (either
// button) starts a drag of the same data, offering copy and move.
// When DOC_OWNER_MARK names a file, the drag's steps are written to it a
// line each ("shown" once the window is drawn, "dragging" as a drag starts,
// "ended" when it is over), so that a test can wait for them instead of
// guessing how long a loaded machine takes.
// Stays until it is ended or three minutes have passed. Exit code 1 when the
// clipboard could not be taken, 2 for wrong arguments.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "docfiles/doc_clipboard.h"
#include "platform/process/process.h"
#include "platform/ui/app.h"
#include "store/filing_store.h"

namespace {

wxDataObject* MakeData(const DocumentClipboardEntry& entry, const std::string& file) {
  auto* composite = new wxDataObjectComposite;
  const std::vector<std::uint8_t> block = EncodeDocumentClipboardBlock({entry});
  auto* custom = new wxCustomDataObject(wxDataFormat(wxString(DOC_CLIPBOARD_FORMAT_NAME)));
  custom->SetData(block.size(), block.data());
  composite->Add(custom, true);
  const std::string list = BuildUriList({file});
  auto* files = new wxCustomDataObject(wxDataFormat(wxString(FILE_LIST_FORMAT_NAME)));
  files->SetData(list.size(), list.data());
  composite->Add(files);
  return composite;
}

void Mark(const char* step) {
  if (const char* file = std::getenv("DOC_OWNER_MARK"))
    std::ofstream(file, std::ios::app) << step << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::process::SplitCommandLine(GetCommandLine());
  const bool drag = args.size() > 1 && args[1] == "--drag";
  if (drag) args.erase(args.begin() + 1);
  if (args.size() != 6) return 2;
  if (!platform::ui::StartToolkit(argc, argv)) return 3;
  DocumentClipboardEntry entry;
  entry.NodeKind = args[2].empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
  entry.DesktopFolder = args[1];
  entry.Path = args[2];
  entry.Title = args[3];
  entry.Ext = args[4];
  const std::string file = args[5];
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  if (drag) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "source", wxPoint(1100, 100), wxSize(120, 120),
                              wxBORDER_NONE);
    auto* panel = new wxWindow(frame, wxID_ANY);
    // A colour of its own, so that a test can see when the window is up.
    panel->SetBackgroundColour(wxColour(255, 0, 255));
    bool drawn = false;
    panel->Bind(wxEVT_PAINT, [&, panel](wxPaintEvent&) {
      wxPaintDC dc(panel);
      if (!drawn) Mark("shown");
      drawn = true;
    });
    auto startDrag = [&, panel](wxMouseEvent&) {
      std::unique_ptr<wxDataObject> data(MakeData(entry, file));
      wxDropSource source(*data, panel);
      Mark("dragging");
      source.DoDragDrop(wxDrag_AllowMove);
      Mark("ended");
    };
    panel->Bind(wxEVT_LEFT_DOWN, startDrag);
    panel->Bind(wxEVT_RIGHT_DOWN, startDrag);
    frame->Show();
  } else {
    if (!PutDocumentsOnClipboard({entry}, {file})) return 1;
  }
  const wxLongLong end = wxGetLocalTimeMillis() + 180000;
  while (wxGetLocalTimeMillis() < end) {
    loop.YieldFor(wxEVT_CATEGORY_ALL);
    wxMilliSleep(5);
  }
  return 0;
}
