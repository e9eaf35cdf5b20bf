// Video frames and conversion of videos made by the ffmpeg tool.
#include "docfiles/video.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "docfiles/outside_formats.h"
#include "docfiles/outside_media.h"
#include "docfiles_testing.h"
#include "outside_fixtures.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/media/media.h"
#include "tests/support/test_tools.h"

namespace {

using docfiles_testing::CTempFolder;

// 4 s: red for two seconds, then blue; 10 frames a second, 160 x 120.
bool MakeRedBlue(const std::string& path) {
  // The two colour sources are joined into one video stream, and the sine tone is the third input,
  // mapped as 2:a. With -g 15 key frames are at most 15 frames (1.5 s) apart, so many frames can
  // only be reached by decoding on from an earlier one.
  return outside_fixtures::Run({"ffmpeg",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=red:s=160x120:d=2:r=10",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=blue:s=160x120:d=2:r=10",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=d=4",
                                "-filter_complex",
                                "[0:v][1:v]concat=n=2:v=1:a=0[v]",
                                "-map",
                                "[v]",
                                "-map",
                                "2:a",
                                "-g",
                                "15",
                                "-c:v",
                                "mpeg4",
                                "-pix_fmt",
                                "yuv420p",
                                path});
}

// 3 s, green, pixels twice as wide as high.
bool MakeWidePixels(const std::string& path) {
  // setsar=2/1 leaves the stored picture at 160 x 120 and only marks its pixels as twice as wide,
  // so it is to be shown as 320 x 120.
  return outside_fixtures::Run({"ffmpeg", "-y", "-f", "lavfi", "-i",
                                "color=c=green:s=160x120:d=3:r=10,setsar=2/1", "-c:v", "mpeg4",
                                path});
}

// The colour of the frame's centre pixel, blue-green-red bottom-up rows.
void Centre(const CVideoFrameGrabber& g, const BYTE* bits, int& r, int& gr, int& b) {
  const VideoFrameHeader& h = g.Header();
  // Rows are padded to a multiple of four bytes: a width of 99 gives 297, rounded up to 300. The
  // widths used here, 160 and 120, need no padding.
  int stride = (h.biWidth * 3 + 3) & ~3;
  const BYTE* p = bits + (h.biHeight / 2) * stride + (h.biWidth / 2) * 3;
  b = p[0];
  gr = p[1];
  r = p[2];
}

// The colour changes at 2000 ms. The times jump back and forth, so a grabber that could only read
// onwards would give the wrong colour; 9000 ms lies past the end and still gives a blue frame.
TEST(Video, FramesAtTheAskedTimesForwardAndBack) {
  CTempFolder dir;
  QUILLARY_SKIP_WITHOUT_TOOL("ffmpeg", "ffmpeg");
  ASSERT_TRUE(MakeRedBlue(dir.Posix("rb.avi")));
  CVideoFrameGrabber grabber;
  ASSERT_TRUE(grabber.Open(dir.Win("rb.avi").c_str()));
  EXPECT_NEAR(4000, grabber.DurationMs(), 150);
  EXPECT_EQ(160, grabber.Header().biWidth);
  EXPECT_EQ(120, grabber.Header().biHeight);
  EXPECT_EQ(160u * 3 * 120, grabber.FrameSize());
  // 160 : 120 reduced to lowest terms.
  EXPECT_EQ(4, grabber.AspectX());
  EXPECT_EQ(3, grabber.AspectY());
  struct Case {
    int ms;
    bool red;
  } cases[] = {{0, true}, {3000, false}, {1500, true}, {2500, false}, {200, true}, {9000, false}};
  for (const Case& c : cases) {
    const BYTE* bits = grabber.GrabFrame(c.ms);
    ASSERT_NE(nullptr, bits) << c.ms;
    int r, g, b;
    Centre(grabber, bits, r, g, b);
    // The limits are loose because the lossy coding and the colour conversion shift pure red and
    // blue a little.
    if (c.red) {
      EXPECT_GT(r, 200) << c.ms;
      EXPECT_LT(b, 60) << c.ms;
    } else {
      EXPECT_GT(b, 200) << c.ms;
      EXPECT_LT(r, 60) << c.ms;
    }
  }
  EXPECT_TRUE(grabber.Release());
  // Only the first Release has something to release, and after it GrabFrame gives null instead of
  // an old frame.
  EXPECT_FALSE(grabber.Release());
  EXPECT_EQ(nullptr, grabber.GrabFrame(0));
}

// Each limit is tried alone: 160 * 120 = 19200 pixels and a side of 160 are just allowed, and one
// less of either is refused.
TEST(Video, PicturesBeyondTheSizeLimitAndWorkBeyondTheTimeLimitFail) {
  namespace media = platform::media;
  CTempFolder dir;
  ASSERT_TRUE(MakeRedBlue(dir.Posix("rb.avi")));
  struct Case {
    media::VideoLimits limits;
    bool opens;
  } kCases[] = {
      {{160 * 120, 160, 20000}, true},
      {{160 * 120 - 1, 160, 20000}, false},
      {{1 << 20, 159, 20000}, false},
      {{1 << 20, 1 << 20, 0}, false},  // no time at all
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.limits.maxPixels) + " " + std::to_string(c.limits.maxSide) + " " +
                 std::to_string(c.limits.timeLimitMs));
    media::VideoReader reader;
    EXPECT_EQ(c.opens, reader.Open(dir.Posix("rb.avi"), c.limits) == media::Status::kOk);
    media::RgbImage frame;
    // Called even when Open failed: the reader must then refuse and leave the frame empty, with a
    // width of 0.
    EXPECT_EQ(c.opens, reader.FrameAt(2500, frame) == media::Status::kOk);
    EXPECT_EQ(c.opens ? 160 : 0, frame.width);
  }
}

// A VP8 stream's key frames declare their own picture size, whatever the
// container says: a damaged one can ask for a picture of any size, and the
// frames after it are decoded at that size.
std::vector<char> WithKeyFramesDeclaring(std::vector<char> webm, int width, int height) {
  const std::string start = "\x9d\x01\x2a";  // after each key frame's tag
  // The search runs in the loop condition and moves `at` to the next start code, or to the end,
  // which stops the loop. Stepping over the three bytes found keeps the same place from matching
  // again.
  for (auto at = webm.begin();
       (at = std::search(at, webm.end(), start.begin(), start.end())) != webm.end();) {
    at += 3;
    // A start code found this close to the end has no room for the four size bytes.
    if (webm.end() - at < 4) break;
    // Width and height are stored low byte first: 16000 is 0x3E80, so 80 then 3E. The top two bits
    // of each pair hold a scale in VP8, so a size has to stay below 16384.
    at[0] = static_cast<char>(width & 0xFF);
    at[1] = static_cast<char>(width >> 8);
    at[2] = static_cast<char>(height & 0xFF);
    at[3] = static_cast<char>(height >> 8);
  }
  return webm;
}

TEST(Video, DamagedFramesDeclaringHugePicturesCostLittle) {
  CTempFolder dir;
  QUILLARY_SKIP_WITHOUT_TOOL("ffmpeg", "ffmpeg");
  // 2 s at 160 x 120, key frames every half second.
  ASSERT_TRUE(outside_fixtures::Run({"ffmpeg", "-y", "-f", "lavfi", "-i",
                                     "testsrc=s=160x120:d=2:r=10", "-c:v", "libvpx", "-deadline",
                                     "realtime", "-g", "5", dir.Posix("good.webm")}));
  std::ifstream in(dir.Posix("good.webm"), std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)), {});
  // Done before the fork, so that the child inherits the installed functions.
  InstallOutsideFormats();
  struct Case {
    int width, height;  // what every key frame declares
  } kCases[] = {
      {16000, 16000},  // past what the decoder is told to make at all
      {6000, 6000},    // within that, but no picture of it is allocated
      {160, 120},      // undamaged
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<char> bytes = WithKeyFramesDeclaring(good, c.width, c.height);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it.
    std::ofstream(dir.Posix("v.webm"), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The thumbnail's frame, taken in a child process whose peak memory is
    // then known: 0 a frame of the container's size, 1 a refusal.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      int ax = 0, ay = 0;
      // The child leaves through _exit, which skips destructors and exit handlers; otherwise it
      // would delete the temporary folder that the parent still uses.
      if (!TheOutsideFormats().grabVideoFrame(dir.Win("v.webm"), 1500, dir.Win("f.bmp"), ax, ay))
        _exit(1);
      platform::imaging::CImage frame;
      // Code 2 means that a frame was written but can't be loaded or has another size; the parent
      // accepts only 0 and 1.
      _exit(platform::imaging::LoadFile(dir.Posix("f.bmp"), 0, 1, frame) == 0 &&
                    frame.Width() == 160 && frame.Height() == 120
                ? 0
                : 2);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so the peak of an earlier case can't hide or spoil
    // this one.
    ASSERT_EQ(child, wait4(child, &status, 0, &usage));
    // False when a signal ended the child, so a crash is not taken for a refusal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1);
    if (c.width == 160) {
      EXPECT_EQ(0, WEXITSTATUS(status));
    }
    // Linux reports ru_maxrss in kilobytes. One 16000 x 16000 picture at 1.5 bytes a pixel would
    // take 384 million bytes, more than the 256 MB allowed below.
    const long peakMb = usage.ru_maxrss / 1024;
    std::printf("key frames of %d x %d: %s, peak %ld MB, %.1f s of processor\n", c.width, c.height,
                WEXITSTATUS(status) == 0 ? "a frame" : "refused", peakMb,
                usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    EXPECT_LT(peakMb, 256);
  }
}

TEST(Video, NotAVideoCannotBeOpened) {
  CTempFolder dir;
  dir.Write("fake.avi", "RIFF junk");
  // One grabber serves both attempts, so a failed Open must leave it ready for another.
  CVideoFrameGrabber grabber;
  EXPECT_FALSE(grabber.Open(dir.Win("fake.avi").c_str()));
  EXPECT_FALSE(grabber.Open(dir.Win("missing.avi").c_str()));
  EXPECT_EQ(nullptr, grabber.GrabFrame(0));
}

TEST(Video, ThumbnailFrameHasTheDisplayAspect) {
  CTempFolder dir;
  QUILLARY_SKIP_WITHOUT_TOOL("ffmpeg", "ffmpeg");
  ASSERT_TRUE(MakeWidePixels(dir.Posix("wide.avi")));
  InstallOutsideFormats();
  int ax = 0, ay = 0;
  // 3000 ms lies past nine tenths of a 3-second video: its first frame.
  ASSERT_TRUE(
      TheOutsideFormats().grabVideoFrame(dir.Win("wide.avi"), 3000, dir.Win("f.bmp"), ax, ay));
  // 160 pixels of double width by 120 is 320 : 120, or 8 : 3.
  EXPECT_EQ(8, ax);
  EXPECT_EQ(3, ay);
  platform::imaging::CImage frame;
  ASSERT_EQ(0, platform::imaging::LoadFile(dir.Posix("f.bmp"), 0, 1, frame));
  // The bitmap keeps the stored width; the wider shape is told only through ax and ay.
  EXPECT_EQ(160, frame.Width());
  EXPECT_EQ(24, frame.Bits());
}

TEST(Video, ConversionTurnsTheVideoAndReportsProgress) {
  CTempFolder dir;
  QUILLARY_SKIP_WITHOUT_TOOL("ffmpeg", "ffmpeg");
  ASSERT_TRUE(MakeRedBlue(dir.Posix("rb.avi")));
  CVideoConverter converter;
  // With nothing started, PollEvents already answers that there is nothing to wait for.
  EXPECT_TRUE(converter.PollEvents());
  EXPECT_FALSE(converter.Start(dir.Win("missing.avi").c_str(), dir.Win("out.avi").c_str()));
  ASSERT_TRUE(converter.Start(dir.Win("rb.avi").c_str(), dir.Win("out.avi").c_str()));
  // The turn is set after Start and before Run.
  converter.SetQuarterTurns(1);
  converter.Run();
  while (!converter.PollEvents()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(converter.Succeeded());
  EXPECT_EQ(100, converter.GetProgressPercent());
  converter.Finish();
  // False, because Finish has left nothing to release.
  EXPECT_FALSE(converter.ReleaseGraph());

  // The sound went along.
  AVFormatContext* probe = nullptr;
  // With a null pointer avformat_open_input allocates the context itself; avformat_close_input
  // frees it below.
  ASSERT_EQ(0, avformat_open_input(&probe, dir.Posix("out.avi").c_str(), nullptr, nullptr));
  avformat_find_stream_info(probe, nullptr);
  // The result is a stream index, or a negative error code when there is no audio stream.
  EXPECT_GE(av_find_best_stream(probe, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);
  avformat_close_input(&probe);

  CVideoFrameGrabber grabber;
  ASSERT_TRUE(grabber.Open(dir.Win("out.avi").c_str()));
  // One quarter turn swaps the sides, 160 x 120 becoming 120 x 160.
  EXPECT_EQ(120, grabber.Header().biWidth);
  EXPECT_EQ(160, grabber.Header().biHeight);
  EXPECT_NEAR(4000, grabber.DurationMs(), 200);
  const BYTE* bits = grabber.GrabFrame(3000);
  ASSERT_NE(nullptr, bits);
  int r, g, b;
  Centre(grabber, bits, r, g, b);
  // 3000 ms lies in the blue half, so the order in time has survived the conversion.
  EXPECT_GT(b, 200);
}

TEST(Video, StoppedConversionLeavesNoFile) {
  CTempFolder dir;
  QUILLARY_SKIP_WITHOUT_TOOL("ffmpeg", "ffmpeg");
  ASSERT_TRUE(MakeRedBlue(dir.Posix("rb.avi")));
  CVideoConverter converter;
  ASSERT_TRUE(converter.Start(dir.Win("rb.avi").c_str(), dir.Win("out.avi").c_str()));
  converter.Stop();  // before Run: nothing happens
  converter.Run();
  converter.Stop();
  // True at once and without a waiting loop: Stop returns only when the conversion is over.
  EXPECT_TRUE(converter.PollEvents());
  // The short video may be finished before Stop takes effect, and then the file rightly stays;
  // only a conversion cut short must leave none.
  if (!converter.Succeeded()) {
    EXPECT_FALSE(dir.Exists("out.avi"));
  }
}

}  // namespace
