// The other processes of the filing store's tests: the same test program
// started again as another user on another computer. Running the test
// program again in a mount namespace or a share server's session is in
// media_testing.h.
#pragma once

#include <string>
#include <vector>

#include "tests/store/media_testing.h"

namespace fstest {

// "--child lock <folder>": takes the folder lock as user root on computer
// OTHERPC; exit 0 when taken, 1 when refused.
int RunChild(int argc, char** argv);

}  // namespace fstest
