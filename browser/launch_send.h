// Handing the data pane's selection to a launch entry of the main frame.
// A program entry gets the documents' files, BMP copies of the pictures or
// text files of their recognised text, each as one argument of its own
// (never a command line); an entry with a negative code is one of the
// program's own targets (printing, mail, OCR, PDF, the PDF printers, the
// office applications, the outside products).
#pragma once

#include <functional>
#include <string>
#include <vector>

class CDataShowPane;

// Code bits of a program entry.
constexpr int LAUNCH_ALONE = 0x1;         // started without documents
constexpr int LAUNCH_ONE_ONLY = 0x2;      // one document; a stack gives its shown page
constexpr int LAUNCH_EACH = 0x4;          // one start per argument, each awaited
constexpr int LAUNCH_IMAGE_MASK = 0xF00;  // what a picture document passes:
constexpr int LAUNCH_IMAGE_FILE = 0x100;  //   its file
constexpr int LAUNCH_IMAGE_BMP = 0x200;   //   a BMP copy of its own depth
constexpr int LAUNCH_IMAGE_BMP1 = 0x400;  //   a 1-bit BMP copy
constexpr int LAUNCH_IMAGE_TEXT = 0x800;  //   a text file of its recognised text

// How long a started application is given to become ready.
constexpr unsigned kLaunchReadyMs = 30000;

struct LaunchTarget {
  std::string menu;
  std::string program;  // Windows path
  int code = 0;
};

// Sends the selection of the pane's current view to a launch entry; every
// refusal and failure is told in a message box.
void SendSelectionToApplication(CDataShowPane& pane, const LaunchTarget& target);

// A built-in target (negative code): the selection's checks, then its work.
void RunBuiltInTarget(CDataShowPane& pane, int code);

// The office applications (1 Word, 2 Excel, any other 一太郎): documents
// as their files, pictures as text files of their recognised text.
void SendSelectionToOffice(CDataShowPane& pane, int kind);

// The working folder of a program: its path up to the last "\" ("C:\" for
// a program at a drive's root); empty for a path without "\".
std::string ProgramWorkingFolder(const std::string& program);

// The name a work file of a document gets in the work folder: its title,
// with every character the title rule forbids replaced by "_" (a title
// read from a desktop is never trusted to be a plain name), or "無題"
// when nothing is left.
std::string WorkFileTitle(const std::string& title);

// The outside products' hand-overs (codes -11, -12, -9001, -9002, -9004 to
// -9006) are other parts of the program: they install their work here.
// Without one the user is told the product cannot be found.
void SetOutsideProductLauncher(std::function<void(CDataShowPane& pane, int code)> launcher);
