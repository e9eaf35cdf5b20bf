// Requests other programs hand to the running main program (a scan, an
// import described by a file, paths on a command line, a web link, a
// conversion) wait in these queues until the program is idle; the frame's
// message handlers only queue. Also the reading of what such a request
// names: the import description file, the scanner's hand-off file and the
// link, each checked so that names from outside never reach a path outside
// the folders the import owns.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// ---- the queues ----

struct RequestQueues {
  BYTE hotScan = 0;
  std::deque<std::string> convert;      // "/ZM2.Import ..."
  std::deque<std::string> importIni;    // "/Import name.ini"
  std::deque<std::string> commandLine;  // paths, "/current", "/web", "/memo"
  std::deque<std::string> url;          // "/Url link"
  BYTE scannerButton = 0;

  // Drops every waiting request.
  void Clear();
  bool Empty() const;
};

// The frame's queues (one main frame per process).
RequestQueues& TheRequestQueues();

// The kinds in the order the queue works them.
enum class RequestKind { None, HotScan, Convert, ImportIni, CommandLine, Url, ScannerButton };
RequestKind NextRequestKind(const RequestQueues& queues);

// Takes the first entry of a queue off it (empty when there is none).
std::string TakeFirst(std::deque<std::string>& queue);

// ---- command lines ----

// Whether the first argument of a command line, when it names no file or
// folder, is a switch: "/" followed by one name, with no further separator
// ("/current", "/xyz"). A full path ("/home/taro/gone.txt") is none, however
// missing; neither is "/" alone.
bool IsCommandLineSwitch(const std::string& argument);

// ---- import descriptions ----

// The description's file name of an "/Import" request: the text after the
// switch, up to the closing quote when it is quoted, else up to the first
// blank.
std::string ImportIniFileName(const std::string& entry);

// Whether a name from outside may be joined to the import folder: one file
// name, no folder part, no "..", no drive, no character a file name may not
// hold. Empty names are refused.
bool IsSafeImportName(const std::string& name);

// One object of a description: the item files (title "." ext), their
// attached files (empty: none) and titles, items first..first+count-1.
struct ImportItems {
  std::string stackTitle;
  std::vector<std::string> files;
  std::vector<std::string> attached;
  std::vector<std::string> titles;
};

// Reads the "App" name (default "他のアプリケーション"), checked like a
// file name since it names the new folders; false when it cannot be used.
bool ReadImportAppName(const std::string& iniPath, std::string* app);
// Reads items first..first+count-1 (1-based) of object `object`. False when
// a name would leave the import folder or is not a plain file name.
bool ReadImportItems(const std::string& iniPath, int object, int first, int count,
                     ImportItems* items);

// ---- scanner hand-off ----

// True when `path` is a scanner hand-off file (".INI", [INFO] Application
// of the scanner program); then `files` receives its non-empty "File%d"
// entries and `title` the file's name without folder and extension.
bool ReadScannerHandoff(const std::string& path, std::vector<std::string>* files,
                        std::string* title);

// ---- links ----

// The text after the link's last "/" (without a query or fragment).
std::string LinkLastComponent(const std::string& link);
// True when the text after the link's last "/" (its query and fragment
// included, so "p.jpg?x=1" is no picture) ends in an image extension (.png,
// .gif, .tif, .bmp, .jpg, .jpeg, any case); `ext` receives it lower-case.
bool IsImageLink(const std::string& link, std::string* ext);
// A local file name taken from the link's last component: percent escapes
// decoded, refused (empty) when it is not a plain file name.
std::string SafeFileNameFromLink(const std::string& link);
// Whether a link is one the program fetches (http or https).
bool IsFetchableLink(const std::string& link);
// The parameters of the page saver: /save "folder" "link". The link is
// written so that it stays one argument (quotes, backslashes, blanks and
// control characters percent-encoded).
std::string PageSaverParameters(const std::string& folder, const std::string& link);
// The extension of the image format actually found (".png", ".gif", ".tif",
// ".bmp", ".jpg") from the file's first bytes; empty when none of those.
std::string DetectImageExtension(const std::string& header);
// The extension of what a fetched link really holds: the image format found
// in its first bytes, else ".htm" for a page (by the server's type or its
// first character "<"); empty when neither.
std::string DetectFetchedExtension(const std::string& header, const std::string& contentType);
