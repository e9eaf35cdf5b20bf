// Office documents to PDF through the headless office suite, and PDF pages
// to TIFF files through Poppler's rasteriser.
#include "platform/media/office_pages.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/media/programs.h"

namespace platform::media {
namespace {

namespace fs = std::filesystem;

// A scratch folder made inside `parent` (the working folder when empty),
// removed with its content.
class CScratch : public detail::CScratchFolder {
 public:
  // A bare file name has an empty parent_path, which becomes "." here. The constructor can't
  // report failure, so callers check that Path() isn't empty before using it.
  explicit CScratch(const std::string& parent)
      : CScratchFolder(parent.empty() ? std::string(".") : parent, ".pages-") {}
};

std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The user settings of a fresh profile: no macro of a document ever runs.
constexpr const char kProfileSettings[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseSystemFileDialog" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// The extension of the file name, lower case, without the dot.
std::string LowerExtension(const std::string& path) {
  // Taking the file name first keeps a dot in a folder's name from counting as the start of an
  // extension.
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  // No dot, or a dot at the very end as in "report.", counts as no extension.
  if (dot == std::string::npos || dot + 1 >= name.size()) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

// Sorts and deduplicates the selection, cuts it to maxPages, then merges neighbours into runs. {5,
// 3, 4, 4, 9} gives (3,5) and (9,9); with maxPages 3 only (3,5) is left.
std::vector<std::pair<int, int>> PageRanges(const std::vector<int>& pages, int maxPages) {
  std::vector<std::pair<int, int>> ranges;
  if (pages.empty()) {
    // A last page of 0 means up to the end of the document; RenderPdfPagesToTiff puts the real
    // page count in its place.
    ranges.emplace_back(1, maxPages > 0 ? maxPages : 0);
    return ranges;
  }
  std::vector<int> sorted;
  for (int p : pages) {
    // Numbers outside 1 to 10000 are dropped silently. If none remain the result is empty, which
    // the renderer ends up reporting as kFailed.
    if (p >= 1 && p <= 10000) sorted.push_back(p);
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The cut comes after duplicates are gone, so a page asked for twice uses up the maximum only
  // once.
  if (maxPages > 0 && static_cast<int>(sorted.size()) > maxPages) sorted.resize(maxPages);
  for (int p : sorted) {
    // Extends the current run when p follows it directly: after (3,3), page 4 makes (3,4), while
    // page 9 opens (9,9).
    if (!ranges.empty() && ranges.back().second == p - 1) {
      ranges.back().second = p;
    } else {
      ranges.emplace_back(p, p);
    }
  }
  return ranges;
}

// Runs the suite on a copy of the source inside a scratch folder and moves the result to pdfPath
// only once it exists and isn't empty, so a failed conversion leaves an earlier file there alone.
Status ConvertOfficeToPdf(const std::string& source, const std::string& pdfPath, int timeoutMs) {
  const std::string office = FindProgram("soffice");
  if (office.empty()) return Status::kMissingComponent;
  struct stat st {};
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::kCannotOpen;

  // Scratch space beside the target normally shares its file system, which lets the final rename
  // work without copying.
  CScratch scratch(fs::path(pdfPath).parent_path().string());
  if (scratch.Path().empty()) return Status::kFailed;
  std::error_code ec;
  const std::string profile = scratch.Path() + "/profile";
  fs::create_directories(profile + "/user", ec);
  fs::create_directories(scratch.Path() + "/in", ec);
  fs::create_directories(scratch.Path() + "/out", ec);
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before the suite starts and reads them.
  std::ofstream(profile + "/user/registrymodifications.xcu") << kProfileSettings;

  // The suite names its output after its input: a copy of a plain name
  // keeps odd names (and names that look like options) away from it.
  const std::string ext = LowerExtension(source);
  // The extension is kept because the suite uses it as a hint to the format: "Report.DOCX" becomes
  // "in/document.docx".
  const std::string input = scratch.Path() + "/in/document" + (ext.empty() ? "" : "." + ext);
  fs::copy_file(source, input, ec);
  if (ec) return Status::kCannotOpen;

  // With a profile of its own, the suite doesn't hand the job to an instance already running under
  // the user's normal profile.
  const std::vector<std::string> argv = {office,
                                         "--headless",
                                         "--invisible",
                                         "--norestore",
                                         "--nologo",
                                         "--nodefault",
                                         "--nolockcheck",
                                         "--nofirststartwizard",
                                         "-env:UserInstallation=" + FileUrl(profile),
                                         "--convert-to",
                                         "pdf",
                                         "--outdir",
                                         scratch.Path() + "/out",
                                         input};
  const detail::RunResult run = detail::RunProgram(argv, timeoutMs, false);
  if (!run.started) return Status::kMissingComponent;
  if (run.timedOut) return Status::kFailed;
  const std::string made = scratch.Path() + "/out/document.pdf";
  // The exit code isn't consulted; a non-empty document.pdf is what counts as success.
  if (!fs::exists(made, ec) || fs::file_size(made, ec) == 0) return Status::kFailed;
  fs::rename(made, pdfPath, ec);
  if (ec) {
    // Rename can't cross file systems, so a copy is tried before giving up.
    fs::copy_file(made, pdfPath, fs::copy_options::overwrite_existing, ec);
    if (ec) return Status::kFailed;
  }
  return Status::kOk;
}

Status RenderPdfPagesToTiff(const std::string& pdfPath, const OfficePagesRequest& request,
                            int& pagesWritten) {
  pagesWritten = 0;
  const std::string rasteriser = FindProgram("pdftoppm");
  if (rasteriser.empty()) return Status::kMissingComponent;
  PdfFile pdf;
  // Opened here to learn the page count, which bounds the ranges below, and to return the reader's
  // own status for a file it can't open.
  if (const Status opened = pdf.Open(pdfPath); opened != Status::kOk) return opened;
  const int pageCount = pdf.PageCount();
  if (pageCount < 1) return Status::kFailed;

  CScratch scratch(request.outputFolder);
  if (scratch.Path().empty()) return Status::kFailed;
  const std::string dpi = std::to_string(request.dpi > 0 ? request.dpi : 300);
  // The rasteriser runs once per range, and each run gets the full timeout.
  for (const auto& [first, lastWanted] : PageRanges(request.pages, request.maxPages)) {
    // The ranges ascend, so once one starts past the end the later ones do too.
    if (first > pageCount) break;
    // For a 12-page file, (1,0) becomes 1 to 12 and (10,20) becomes 10 to 12.
    const int last = lastWanted == 0 ? pageCount : std::min(lastWanted, pageCount);
    const std::vector<std::string> argv = {rasteriser, "-tiff",
                                           "-r",       dpi,
                                           "-f",       std::to_string(first),
                                           "-l",       std::to_string(last),
                                           pdfPath,    scratch.Path() + "/p"};
    const detail::RunResult run = detail::RunProgram(argv, request.timeoutMs, false);
    if (!run.started) return Status::kMissingComponent;
    if (run.timedOut || run.exitCode != 0) return Status::kFailed;
  }

  // "p-07.tif" and the like, in page order, become "<prefix>1.tif" on.
  std::map<int, std::string> made;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch.Path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 6 && name.compare(0, 2, "p-") == 0 &&
        name.compare(name.size() - 4, 4, ".tif") == 0) {
      // Directory order is unspecified; the map sorts by page number. atoi stops at the dot, so
      // "p-07.tif" gives 7.
      made[std::atoi(name.c_str() + 2)] = entry.path().string();
    }
  }
  for (const auto& [page, path] : made) {
    // Output numbers count files, not pages: pages 3 and 7 become 1 and 2 after the prefix.
    const std::string target =
        request.outputFolder + "/" + request.prefix + std::to_string(pagesWritten + 1) + ".tif";
    fs::rename(path, target, ec);
    if (ec) return Status::kFailed;
    // Counted after the rename, so on failure the caller still learns how many files are in place.
    ++pagesWritten;
  }
  return pagesWritten > 0 ? Status::kOk : Status::kFailed;
}

// Chains the two steps through a PDF in a scratch folder that lives until this function returns,
// after rendering has finished with it.
Status ConvertOfficeToPages(const OfficePagesRequest& request, int& pagesWritten) {
  pagesWritten = 0;
  CScratch scratch(request.outputFolder);
  if (scratch.Path().empty()) return Status::kFailed;
  const std::string pdf = scratch.Path() + "/document.pdf";
  // A PDF needs no office suite.
  Status status = Status::kOk;
  if (LowerExtension(request.source) == "pdf") {
    std::error_code ec;
    fs::copy_file(request.source, pdf, ec);
    if (ec) return Status::kCannotOpen;
  } else {
    status = ConvertOfficeToPdf(request.source, pdf, request.timeoutMs);
  }
  if (status != Status::kOk) return status;
  return RenderPdfPagesToTiff(pdf, request, pagesWritten);
}

}  // namespace platform::media
