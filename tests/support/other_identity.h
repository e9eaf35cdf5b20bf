// For the cross-process tests: a child process that acts as another user on
// another computer.
#pragma once

namespace quillary::testing {

// Becomes another user on another computer: a user namespace in which this
// process is root (the files it makes still belong to the real user) and the
// host name "otherpc". False when the machine does not allow it.
bool TakeOtherIdentity();

}  // namespace quillary::testing
