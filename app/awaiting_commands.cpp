#include "app/awaiting_commands.h"

#include "resources/quillary/command_ids.h"

namespace {

using namespace resources::cmd;

struct IdRange {
  int first;
  int last;
};

// One table for the whole program: the frame's and the browser window's
// commands alike. A command the browser window takes before the frame is
// never looked up here.
constexpr IdRange kAwaiting[] = {
    // Help menu: updates come from the package system
    {ID_UPDATE_CHECK, ID_UPDATE_CHECK},
    // Viewer: ids of its ranges that no menu, bar or key uses and that
    // have no work
    {3024, 3029},
    {3036, 3037},
    {3067, 3067},
    {3132, 3133},
};

}  // namespace

bool IsCommandAwaitingItsWork(int id) {
  for (const IdRange& range : kAwaiting) {
    if (id >= range.first && id <= range.last) return true;
  }
  return false;
}
