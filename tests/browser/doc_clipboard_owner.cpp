// A second program that copies one document the way a running main program
// does: it puts the document's private block and its file on the X
// clipboard and keeps answering for them, so that a paste in another
// process goes through the real clipboard.
//   doc_clipboard_owner DESKTOPFOLDER FOLDERPATH TITLE EXT FILE
// Stays until it is ended or 30 s have passed. Exit code 1 when the
// clipboard could not be taken, 2 for wrong arguments.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "docfiles/doc_clipboard.h"
#include "platform/process/process.h"
#include "platform/ui/app.h"
#include "store/filing_store.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::process::SplitCommandLine(GetCommandLine());
  if (args.size() != 6) return 2;
  if (!platform::ui::StartToolkit(argc, argv)) return 3;
  DocumentClipboardEntry entry;
  entry.NodeKind = args[2].empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
  entry.DesktopFolder = args[1];
  entry.Path = args[2];
  entry.Title = args[3];
  entry.Ext = args[4];
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  if (!PutDocumentsOnClipboard({entry}, {args[5]})) return 1;
  const wxLongLong end = wxGetLocalTimeMillis() + 30000;
  while (wxGetLocalTimeMillis() < end) {
    loop.YieldFor(wxEVT_CATEGORY_ALL);
    wxMilliSleep(5);
  }
  return 0;
}
