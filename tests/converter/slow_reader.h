// A program folder for the tests whose Jet reader program is a stand-in, as
// a reader taking long over a file would be: for a file whose path holds a
// given text it never answers, for the others it waits a while and then
// becomes the real reader. The other programs' files of the folder ("db")
// are the build's own. While it is in use, the program folder setting
// (QUILLARY_PROGRAM_DIR) of this process, and of the programs it starts,
// names it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"

namespace quillary::testing {

class CSlowReaderFolder {
 public:
  // `stall`: the text of the paths never answered; `delaySeconds`: how long
  // the others wait.
  explicit CSlowReaderFolder(const std::string& stall, int delaySeconds = 0)
      : m_folder("qslowreader") {
    const char* real = std::getenv("QUILLARY_PROGRAM_DIR");
    if (!real || *real != '/') throw std::runtime_error("no program folder to stand in for");
    m_real = real;
    const std::string script = m_folder.Posix("quilljetread");
    {
      std::ofstream out(script);
      // The reader starts with no environment: every program by its path.
      out << "#!/bin/sh\n"
          << "case \"$1\" in *" << stall << "*) exec /bin/sleep 600 ;; esac\n";
      if (delaySeconds > 0) out << "/bin/sleep " << delaySeconds << "\n";
      out << "exec '" << m_real << "/quilljetread' \"$@\"\n";
    }
    if (chmod(script.c_str(), 0755) != 0 ||
        symlink((m_real + "/db").c_str(), m_folder.Posix("db").c_str()) != 0)
      throw std::runtime_error("cannot make the stand-in reader's folder");
  }
  ~CSlowReaderFolder() { setenv("QUILLARY_PROGRAM_DIR", m_real.c_str(), 1); }
  CSlowReaderFolder(const CSlowReaderFolder&) = delete;
  CSlowReaderFolder& operator=(const CSlowReaderFolder&) = delete;

  // Makes it the program folder until the end of this object.
  void Use() { setenv("QUILLARY_PROGRAM_DIR", m_folder.Posix().c_str(), 1); }
  // The build's own program folder.
  const std::string& Real() const { return m_real; }

 private:
  CTempFolder m_folder;
  std::string m_real;
};

}  // namespace quillary::testing
