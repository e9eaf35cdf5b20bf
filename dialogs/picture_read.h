// Reading a picture file a user opens or names outside an import (a page in
// the viewer, a picture chosen as a document's thumbnail, the documents a
// command works on) as the import reads one: a picture of the rarer kinds
// is read by the reader program while the window's thread waits, the
// windows keep painting, and when the read takes longer than a moment a
// progress dialog with Cancel comes up over the owner; Cancel ends the read
// at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CImagingCtrl;
class wxWindow;
struct ThumbRecord;

// The picture reads of one command, under one progress: the reads of a
// loop over pages or documents share the dialog, and a Cancel ends the read
// under way and every later one of the run at once (each then answers
// cancelled), so that the command can stop before it writes anything.
class CPictureReadRun {
 public:
  // `owner`: the window the dialog comes up over. `commandCancelled`: for a
  // command that shows a progress dialog with Cancel of its own, the check
  // of that Cancel (which handles the waiting messages); the run then shows
  // no dialog of its own and its reads end on that Cancel.
  explicit CPictureReadRun(wxWindow* owner, std::function<bool()> commandCancelled = {});
  ~CPictureReadRun();
  CPictureReadRun(const CPictureReadRun&) = delete;
  CPictureReadRun& operator=(const CPictureReadRun&) = delete;

  // Page `page` of `fileName` (a Windows path) into `control`: the
  // control's load result, 0 when loaded, platform::imaging::kErrCancelled
  // when the user cancelled.
  short Load(CImagingCtrl& control, const std::string& fileName, int page = 1);
  // What `control` learns of page `page` of `fileName` (its GetFileInfo):
  // its result, platform::imaging::kErrCancelled when the user cancelled.
  short Info(CImagingCtrl& control, const std::string& fileName, int page = 1);
  // Runs `read`, whose loads go through `control`, as a read of the run:
  // what it answers, false when the user cancelled. `fileName`: the file
  // it reads, named by Reason.
  bool Read(CImagingCtrl& control, const std::function<bool()>& read);
  bool Read(CImagingCtrl& control, const std::string& fileName, const std::function<bool()>& read);

  // Whether the user cancelled a read of the run.
  bool Cancelled() const;
  // Why a picture of the run's last read (Load, Info or Read) was not read
  // when the reading itself ended it (the file took longer than a file of
  // its kind may, or the program that reads such files could not be
  // confined on this system): a sentence naming the file, which every
  // command tells. Empty when nothing of that read ended so.
  std::string Reason() const { return ReasonFor(m_readFile); }
  // The same, naming `fileName`: for a Read of several files, the one that
  // was not read.
  std::string ReasonFor(const std::string& fileName) const;
  // Takes the run's dialog down, before a message or a dialog of the
  // command; a later slow read brings it up again.
  void Close();

 private:
  class CProgress;
  std::unique_ptr<CProgress> m_progress;
  // How the reading ended the last read (platform::imaging::TakeReaderEnd),
  // and the file it read.
  int m_readEnd = 0;
  std::string m_readFile;
  // The read under way on the window's thread: a read may start another
  // while it lets the windows paint (a picture filled after a paint), which
  // ends before it goes on.
  static CProgress* s_reading;
};

// Loads page `page` (from 1) of `fileName` (a Windows path) into `control`
// as a run of one read: the control's load result, 0 when loaded,
// platform::imaging::kErrCancelled when the user cancelled the read.
short LoadPictureWithCancel(CImagingCtrl& control, const std::string& fileName, wxWindow* owner,
                            int page = 1);

// The thumbnail of the picture `fileName` (a Windows path) a user chose
// for a document, its file read as a run of one read: false when none was
// made. A read the reading ended is told, naming the file and why.
bool ReadChosenThumbnail(const std::string& fileName, ThumbRecord& thumb, wxWindow* owner);
