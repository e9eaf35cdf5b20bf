// The private folder every test program runs in (see
// private_environment.cpp, which every test program links).
#pragma once

#include <string>

namespace quillary::testing {

// The variable that names the private folder; a process started by a test
// inherits it and stays in its parent's folder.
inline constexpr const char kPrivateRootVariable[] = "QUILLARY_TEST_ROOT";

// The private folder of this test program (empty when there is none).
std::string PrivateTestRoot();

}  // namespace quillary::testing
