// Video documents: one decoded frame for the thumbnail and page image, and
// the re-encoding of a video into an AVI file (turned by quarter turns).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::media {
class VideoReader;
}

// The frame layout of a device-independent bitmap: 24 bits, rows bottom-up,
// each padded to a multiple of 4 bytes, blue-green-red.
struct VideoFrameHeader {
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biBitCount = 24;
  DWORD biSizeImage = 0;
};

class CVideoFrameGrabber {
 public:
  CVideoFrameGrabber();
  ~CVideoFrameGrabber();
  CVideoFrameGrabber(const CVideoFrameGrabber&) = delete;
  CVideoFrameGrabber& operator=(const CVideoFrameGrabber&) = delete;

  // Opens a video file (Windows path); true when a frame can be grabbed.
  bool Open(const char* path);
  // The frame shown at `milliseconds` (the last frame past the end), in the
  // layout of Header(); null when no frame can be decoded. The buffer stays
  // valid until the next grab or Release.
  const BYTE* GrabFrame(int milliseconds);
  bool Release();

  // After Open: the duration, the display aspect and the frame layout.
  int DurationMs() const { return m_durationMs; }
  double DurationSeconds() const { return m_durationSeconds; }
  int AspectX() const { return m_aspectX; }
  int AspectY() const { return m_aspectY; }
  const VideoFrameHeader& Header() const { return m_header; }
  DWORD FrameSize() const { return m_header.biSizeImage; }

 private:
  std::unique_ptr<platform::media::VideoReader> m_reader;
  std::vector<BYTE> m_frame;
  VideoFrameHeader m_header;
  double m_durationSeconds = 0;
  int m_durationMs = 0;
  int m_aspectX = 0;
  int m_aspectY = 0;
};

class CVideoConverter {
 public:
  CVideoConverter();
  ~CVideoConverter();
  CVideoConverter(const CVideoConverter&) = delete;
  CVideoConverter& operator=(const CVideoConverter&) = delete;

  // Clockwise quarter turns (0 to 3) of the conversion; set before Run.
  void SetQuarterTurns(int turns) { m_turns = turns & 3; }
  // Checks the source (Windows paths) and prepares the conversion; true
  // when the source's video can be decoded. Nothing runs yet.
  BOOL Start(const char* source, const char* destination);
  // Starts and stops the conversion, which runs on a worker thread.
  void Run();
  void Stop();
  // True once the conversion has ended (or when nothing was started).
  BOOL PollEvents();
  // 0 to 100.
  int GetProgressPercent() const;
  // Whether the ended conversion wrote its file.
  bool Succeeded() const { return m_succeeded.load(); }
  // Stops, waits for the worker and forgets the conversion.
  void Finish();
  BOOL ReleaseGraph();

 private:
  std::string m_source;
  std::string m_destination;
  int m_turns = 0;
  bool m_prepared = false;
  std::thread m_worker;
  std::atomic<int> m_percent{0};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_succeeded{false};
};
