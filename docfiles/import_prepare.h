// Camera pictures of a chosen list made ready ahead of their import on
// worker threads: the picture's description and its thumbnail, taken from
// a reduced decode. Workers only read the source files into memory of
// their own; the import still stores every file and writes every row on
// the calling thread, one file after the other in the list's order, so a
// stop or a failure leaves nothing the workers made.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/wintypes.h"

// One picture as its worker found it.
struct PreparedPicture {
  int format = 0;  // the engine's format code (10 or 11 for JPEG)
  int bits = 0;
  int width = 0;
  int height = 0;
  int pageCount = 1;
  // The import's thumbnail: JPEG bytes and the size the views show it at.
  std::vector<BYTE> thumbnail;
  LONG displayX = 0;
  LONG displayY = 0;
};

class CImportPreparer {
 public:
  // Starts `workers` threads (0: half the processors, one to four)
  // over the Windows paths `paths`; only full-colour JPEG files are
  // prepared, and the workers stay at most `workers` files ahead of Take.
  explicit CImportPreparer(const std::vector<std::string>& paths, int workers = 0);
  // Stops the workers: a file being read is finished into memory and
  // dropped.
  ~CImportPreparer();
  CImportPreparer(const CImportPreparer&) = delete;
  CImportPreparer& operator=(const CImportPreparer&) = delete;

  // The picture of paths[index] once its worker is done, or null when it
  // was not prepared (another kind, or the worker could not read it: the
  // import then does that work itself). While it waits, `wait` (when
  // given) is called every few milliseconds, so that the caller's window
  // goes on answering. The entry stays valid until the next Take or the
  // end of the preparer.
  const PreparedPicture* Take(std::size_t index, const std::function<void()>& wait = {});

 private:
  void Work();

  std::vector<std::string> m_paths;  // whole Windows paths; empty: not one for the workers
  std::vector<PreparedPicture> m_pictures;
  std::vector<char> m_state;  // 0 waiting, 1 taken by a worker, 2 ready, 3 failed
  std::size_t m_next = 0;     // the next entry a worker takes
  std::size_t m_taken = 0;    // entries before this one were handed out
  std::size_t m_ahead = 1;
  bool m_stop = false;
  std::mutex m_mutex;
  std::condition_variable m_room;  // workers wait for the caller to take
  std::condition_variable m_done;  // the caller waits for a worker
  std::vector<std::thread> m_threads;
};
