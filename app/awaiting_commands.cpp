#include "app/awaiting_commands.h"

namespace {

struct IdRange {
  int first;
  int last;
};

// One table for the whole program: the frame's and the browser window's
// commands alike. A command the browser window takes before the frame is
// never looked up here.
constexpr IdRange kAwaiting[] = {
    // File menu
    {32797, 32797},  // new folder
    {32800, 32800},  // open
    {32780, 32780},  // export
    {32805, 32806},  // scan, choose the scanner
    {57607, 57607},  // print
    {32904, 32905},  // backup, restore
    {32809, 32809},  // send by mail
    {32783, 32783},  // properties of the selected document
    // Edit menu
    {32772, 32773},  // title change, delete
    {32775, 32775},  // duplicate
    {32808, 32808},  // select all
    {32810, 32810},  // stack
    {32839, 32840},  // release one page, all pages
    {32801, 32801},  // page order
    {32802, 32804},  // rotation
    {32884, 32884},  // encrypt
    {32903, 32903},  // decrypt
    // View menu
    {32831, 32833},  // auto arrange, title and issue-date order
    {32911, 32911},  // reference-date order
    {32812, 32812},  // arrange evenly
    {32887, 32887},  // move to a category
    {32861, 32861},  // update the selected thumbnails
    // Tools menu
    {32807, 32807},  // search
    {32882, 32882},  // keyword search
    {32799, 32799},  // OCR
    {32838, 32838},  // to PDF
    {32939, 32939},  // to images
    {32914, 32914},  // join images
    {32768, 32768},  // launch application settings
    {32784, 32784},  // preferences
    {2200, 2263},    // launch entries of the Tools menu
    {10701, 10764},  // launch buttons of the application bar
    // Help menu
    {32769, 32769},  // automatic update
    // Viewer: the canvas's image and annotation commands, mail and print
    {3010, 3037},
    {3046, 3047},
    {3049, 3073},
    {3130, 3133},
};

}  // namespace

bool IsCommandAwaitingItsWork(int id) {
  for (const IdRange& range : kAwaiting) {
    if (id >= range.first && id <= range.last) return true;
  }
  return false;
}
