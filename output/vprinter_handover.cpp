#include "output/vprinter_handover.h"

#include "docfiles/vprinter_file.h"
#include "platform/fs/fileapi.h"
#include "platform/print/print.h"

int CollectVirtualPrinterOutput(const std::string& handedPath, const std::string& spoolFolder,
                                const std::string& outputFolder) {
  if (handedPath.empty() || !platform::print::IsOwnSpoolFile(handedPath, spoolFolder)) return 0;
  std::string base = outputFolder;
  if (base.empty() || base.back() != '\\') base += '\\';
  const int result = ReadVltUniFile(handedPath.c_str(), (base + "image").c_str());
  ::DeleteFile(handedPath.c_str());
  return result;
}
