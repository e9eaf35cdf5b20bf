// A program folder for tests whose reader programs (quillpict for the
// rarer picture kinds, quilljetread for old database files) are the
// build's own, started as they would start on another system: on a kernel
// without Landlock (the Landlock calls answer ENOSYS, as the confinement
// tests' probe makes them), or, for pictures, with a processor time of one
// second, so that a picture that takes long ends at its bound at once, or
// as they are with each start of the picture reader noted. The
// folder's other programs and files are the build's own, by links. While
// it lives, the program folder setting (QUILLARY_PROGRAM_DIR) of this
// process, and of the programs it starts, names it.
//
// A test of the first kind names the probe module: QUILLARY_CONFINE_PROBE.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillary::testing {

enum class ReaderSystem {
  WithoutLandlock,  // both readers start on a kernel without Landlock
  OneSecondBound,   // the picture reader may take one second of processor time
  Noted,            // as they are, each start of the picture reader noted (Starts)
};

class CStandInReaders {
 public:
  explicit CStandInReaders(ReaderSystem system) : m_folder("qreaders") {
    const char* real = std::getenv("QUILLARY_PROGRAM_DIR");
    if (!real || *real != '/') throw std::runtime_error("no program folder to stand in for");
    m_real = real;
    for (const auto& entry : std::filesystem::directory_iterator(m_real)) {
      const std::string name = entry.path().filename().string();
      if (name == "quillpict" || name == "quilljetread") continue;
      std::filesystem::create_symlink(entry.path(), m_folder.Posix(name));
    }
    // The readers start with no environment: every program by its path.
    for (const char* reader : {"quillpict", "quilljetread"}) {
      std::string body;
      const std::string program = "'" + m_real + "/" + reader + "'";
      if (system == ReaderSystem::WithoutLandlock) {
#ifdef QUILLARY_CONFINE_PROBE
        body = std::string("exec /usr/bin/env LD_PRELOAD='") + QUILLARY_CONFINE_PROBE +
               "' QUILLARY_PROBE_NO_LANDLOCK=1 " + program + " \"$@\"\n";
#else
        throw std::runtime_error("the test names no probe module (QUILLARY_CONFINE_PROBE)");
#endif
      } else if (system == ReaderSystem::OneSecondBound && std::string(reader) == "quillpict") {
        // The third argument is the processor time in seconds, whatever
        // the reader does.
        body = "verb=$1 second=$2\nshift 3\nexec " + program + " \"$verb\" \"$second\" 1 \"$@\"\n";
      } else if (system == ReaderSystem::Noted && std::string(reader) == "quillpict") {
        body = "echo \"$*\" >> '" + m_folder.Posix("starts") + "'\nexec " + program + " \"$@\"\n";
      } else {
        body = "exec " + program + " \"$@\"\n";
      }
      const std::string script = m_folder.Posix(reader);
      std::ofstream(script) << "#!/bin/sh\n" << body;
      if (chmod(script.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make the stand-in reader " + script);
    }
    setenv("QUILLARY_PROGRAM_DIR", m_folder.Posix().c_str(), 1);
  }
  ~CStandInReaders() { setenv("QUILLARY_PROGRAM_DIR", m_real.c_str(), 1); }

  // The picture reader's starts so far, by their arguments ("eps 300 9").
  std::vector<std::string> Starts() const {
    std::ifstream in(m_folder.Posix("starts"));
    std::vector<std::string> starts;
    for (std::string line; std::getline(in, line);) starts.push_back(line);
    return starts;
  }
  CStandInReaders(const CStandInReaders&) = delete;
  CStandInReaders& operator=(const CStandInReaders&) = delete;

 private:
  CTempFolder m_folder;
  std::string m_real;
};

}  // namespace quillary::testing
