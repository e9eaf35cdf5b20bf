// webgrab: saves a web page with the files it uses as one ".mht" file.
//
//   webgrab /save "folder" "link"
//
// Exit code 0 when the page was saved, 1 for wrong arguments, 2 when the
// page could not be fetched or saved. The caller waits 30 seconds; the work
// ends a little before that.
#include <cstdio>
#include <string>

#include "platform/process/process.h"
#include "platform/text/collate.h"
#include "webgrab/page_grab.h"

int main() {
  // The arguments as Windows splits them, in the program's code page.
  std::vector<std::string> args = platform::process::SplitCommandLine(GetCommandLine());
  if (args.size() != 4 || _stricmp(args[1].c_str(), "/save") != 0 || args[2].empty() ||
      !webgrab::IsWebLink(args[3])) {
    std::fprintf(stderr, "usage: webgrab /save \"folder\" \"link\"\n");
    return 1;
  }
  const auto deadline = webgrab::NowMs() + 25000;
  std::string saved;
  const webgrab::FetchResult result = webgrab::SavePage(args[3], args[2], deadline, &saved);
  if (result != webgrab::FetchResult::Ok) {
    std::fprintf(stderr, "webgrab: the page could not be saved (%d)\n", static_cast<int>(result));
    return 2;
  }
  return 0;
}
