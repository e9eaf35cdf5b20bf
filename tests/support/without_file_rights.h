// Root passes every permission check on files. A test of how the program
// meets a refused file or folder holds this while it acts: the calling
// thread then lacks the rights that override file permissions (it stays the
// owner of the test's files), as an ordinary user meets them. For a user
// without those rights it changes nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillary::testing {

class CWithoutFileRights {
 public:
  CWithoutFileRights() {
    // The raw call changes this thread only, and the permitted set keeps
    // the rights for the way back.
    if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[0].effective &= ~(1u << cap);
    m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~CWithoutFileRights() {
    if (m_dropped) syscall(SYS_capset, &m_header, m_saved);
  }
  CWithoutFileRights(const CWithoutFileRights&) = delete;
  CWithoutFileRights& operator=(const CWithoutFileRights&) = delete;

  // False when the rights could not be given up (then the test cannot
  // show anything and should say so).
  bool Dropped() const { return m_dropped; }

 private:
  __user_cap_header_struct m_header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2] = {};
  bool m_dropped = false;
};

}  // namespace quillary::testing
