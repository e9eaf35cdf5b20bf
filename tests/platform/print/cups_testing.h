// A private print server for the tests: cupsd on a free loopback port with
// its own configuration, spool and state folders in a temporary folder, and
// printers whose device is a file there. The process's print client is
// pointed at it; everything stops and goes when the object is destroyed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace printtest {

struct TestPrinter {
  std::string name;
  bool a4Ppd = true;     // A4 at 600 dpi with 18 pt side and 36 pt top and bottom margins
  bool stopped = false;  // jobs wait in the queue
  std::string model = "Test A4";  // the driver the printer reports (its PPD's model)
};

class CPrivateCups {
 public:
  explicit CPrivateCups(std::vector<TestPrinter> printers);
  ~CPrivateCups();
  CPrivateCups(const CPrivateCups&) = delete;
  CPrivateCups& operator=(const CPrivateCups&) = delete;

  // Empty when the server runs; otherwise why not.
  const std::string& Failure() const { return m_failure; }
  // The files the printer's jobs arrived in, one per job in job order
  // (POSIX paths).
  std::vector<std::string> DeviceFiles(const std::string& printer) const;
  // Waits until `files` jobs have arrived and no job of the printer is active.
  bool WaitForOutput(const std::string& printer, int files = 1, int seconds = 30) const;
  // A job held in the queue, sent by "another program" (not through the
  // program's print layer); its id.
  int SubmitForeignHeldJob(const std::string& printer, const std::string& posixFile) const;

 private:
  quillary::testing::CTempFolder m_folder{"qcups"};
  pid_t m_pid = -1;
  std::string m_failure;
};

}  // namespace printtest
