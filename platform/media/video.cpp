// Video frames and conversion through FFmpeg's libraries. Only the video
// stream is decoded; seeking goes to the key frame before the wanted time and
// decodes forward from there.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "platform/sys/lazy_library.h"

// The libraries are opened the first time a video is read or written.
namespace {

// The table of library functions this code calls, filled once by Ff(). A function added here also
// needs its QUILLARY_BIND line, with the library that exports it, and its macro further down.
struct FfmpegApi {
  QUILLARY_LAZY_FUNCTION(av_d2q);
  QUILLARY_LAZY_FUNCTION(avcodec_default_get_buffer2);
  QUILLARY_LAZY_FUNCTION(av_dict_set_int);
  QUILLARY_LAZY_FUNCTION(av_dict_set);
  QUILLARY_LAZY_FUNCTION(av_dict_free);
  QUILLARY_LAZY_FUNCTION(av_find_best_stream);
  QUILLARY_LAZY_FUNCTION(av_frame_alloc);
  QUILLARY_LAZY_FUNCTION(av_frame_free);
  QUILLARY_LAZY_FUNCTION(av_frame_get_buffer);
  QUILLARY_LAZY_FUNCTION(av_frame_make_writable);
  QUILLARY_LAZY_FUNCTION(av_frame_move_ref);
  QUILLARY_LAZY_FUNCTION(av_frame_unref);
  QUILLARY_LAZY_FUNCTION(av_gettime_relative);
  QUILLARY_LAZY_FUNCTION(av_guess_frame_rate);
  QUILLARY_LAZY_FUNCTION(av_guess_sample_aspect_ratio);
  QUILLARY_LAZY_FUNCTION(av_interleaved_write_frame);
  QUILLARY_LAZY_FUNCTION(av_log_set_level);
  QUILLARY_LAZY_FUNCTION(av_packet_alloc);
  QUILLARY_LAZY_FUNCTION(av_packet_free);
  QUILLARY_LAZY_FUNCTION(av_packet_rescale_ts);
  QUILLARY_LAZY_FUNCTION(av_packet_unref);
  QUILLARY_LAZY_FUNCTION(av_read_frame);
  QUILLARY_LAZY_FUNCTION(av_rescale_q);
  QUILLARY_LAZY_FUNCTION(av_seek_frame);
  QUILLARY_LAZY_FUNCTION(av_write_trailer);
  QUILLARY_LAZY_FUNCTION(avcodec_alloc_context3);
  QUILLARY_LAZY_FUNCTION(avcodec_find_encoder);
  QUILLARY_LAZY_FUNCTION(avcodec_flush_buffers);
  QUILLARY_LAZY_FUNCTION(avcodec_free_context);
  QUILLARY_LAZY_FUNCTION(avcodec_open2);
  QUILLARY_LAZY_FUNCTION(avcodec_parameters_copy);
  QUILLARY_LAZY_FUNCTION(avcodec_parameters_from_context);
  QUILLARY_LAZY_FUNCTION(avcodec_parameters_to_context);
  QUILLARY_LAZY_FUNCTION(avcodec_receive_frame);
  QUILLARY_LAZY_FUNCTION(avcodec_receive_packet);
  QUILLARY_LAZY_FUNCTION(avcodec_send_frame);
  QUILLARY_LAZY_FUNCTION(avcodec_send_packet);
  QUILLARY_LAZY_FUNCTION(avformat_alloc_context);
  QUILLARY_LAZY_FUNCTION(avformat_alloc_output_context2);
  QUILLARY_LAZY_FUNCTION(avformat_close_input);
  QUILLARY_LAZY_FUNCTION(avformat_find_stream_info);
  QUILLARY_LAZY_FUNCTION(avformat_free_context);
  QUILLARY_LAZY_FUNCTION(avformat_new_stream);
  QUILLARY_LAZY_FUNCTION(avformat_open_input);
  QUILLARY_LAZY_FUNCTION(avformat_query_codec);
  QUILLARY_LAZY_FUNCTION(avformat_write_header);
  QUILLARY_LAZY_FUNCTION(avio_closep);
  QUILLARY_LAZY_FUNCTION(avio_open);
  QUILLARY_LAZY_FUNCTION(sws_freeContext);
  QUILLARY_LAZY_FUNCTION(sws_getCachedContext);
  QUILLARY_LAZY_FUNCTION(sws_scale);
};

// Null when a library or one of its functions is missing.
const FfmpegApi* Ff() {
  // The static is initialized once, even when several threads come first together, and a failure
  // is remembered as well: later calls return null without trying again. The libraries and the
  // table are static too, because the returned pointer is used long after the lambda has ended.
  static const FfmpegApi* const api = []() -> const FfmpegApi* {
    static platform::sys::CLazyLibrary avutil(QUILLARY_SONAME_AVUTIL);
    static platform::sys::CLazyLibrary avcodec(QUILLARY_SONAME_AVCODEC);
    static platform::sys::CLazyLibrary avformat(QUILLARY_SONAME_AVFORMAT);
    static platform::sys::CLazyLibrary swscale(QUILLARY_SONAME_SWSCALE);
    static FfmpegApi t;
    bool ok = true;
// Bind stands before "&& ok", so the remaining functions are still bound after one has failed, and
// a single failure keeps ok false to the end.
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(avutil, av_d2q);
    QUILLARY_BIND(avcodec, avcodec_default_get_buffer2);
    QUILLARY_BIND(avutil, av_dict_set_int);
    QUILLARY_BIND(avutil, av_dict_set);
    QUILLARY_BIND(avutil, av_dict_free);
    QUILLARY_BIND(avformat, av_find_best_stream);
    QUILLARY_BIND(avutil, av_frame_alloc);
    QUILLARY_BIND(avutil, av_frame_free);
    QUILLARY_BIND(avutil, av_frame_get_buffer);
    QUILLARY_BIND(avutil, av_frame_make_writable);
    QUILLARY_BIND(avutil, av_frame_move_ref);
    QUILLARY_BIND(avutil, av_frame_unref);
    QUILLARY_BIND(avutil, av_gettime_relative);
    QUILLARY_BIND(avformat, av_guess_frame_rate);
    QUILLARY_BIND(avformat, av_guess_sample_aspect_ratio);
    QUILLARY_BIND(avformat, av_interleaved_write_frame);
    QUILLARY_BIND(avutil, av_log_set_level);
    QUILLARY_BIND(avcodec, av_packet_alloc);
    QUILLARY_BIND(avcodec, av_packet_free);
    QUILLARY_BIND(avcodec, av_packet_rescale_ts);
    QUILLARY_BIND(avcodec, av_packet_unref);
    QUILLARY_BIND(avformat, av_read_frame);
    QUILLARY_BIND(avutil, av_rescale_q);
    QUILLARY_BIND(avformat, av_seek_frame);
    QUILLARY_BIND(avformat, av_write_trailer);
    QUILLARY_BIND(avcodec, avcodec_alloc_context3);
    QUILLARY_BIND(avcodec, avcodec_find_encoder);
    QUILLARY_BIND(avcodec, avcodec_flush_buffers);
    QUILLARY_BIND(avcodec, avcodec_free_context);
    QUILLARY_BIND(avcodec, avcodec_open2);
    QUILLARY_BIND(avcodec, avcodec_parameters_copy);
    QUILLARY_BIND(avcodec, avcodec_parameters_from_context);
    QUILLARY_BIND(avcodec, avcodec_parameters_to_context);
    QUILLARY_BIND(avcodec, avcodec_receive_frame);
    QUILLARY_BIND(avcodec, avcodec_receive_packet);
    QUILLARY_BIND(avcodec, avcodec_send_frame);
    QUILLARY_BIND(avcodec, avcodec_send_packet);
    QUILLARY_BIND(avformat, avformat_alloc_context);
    QUILLARY_BIND(avformat, avformat_alloc_output_context2);
    QUILLARY_BIND(avformat, avformat_close_input);
    QUILLARY_BIND(avformat, avformat_find_stream_info);
    QUILLARY_BIND(avformat, avformat_free_context);
    QUILLARY_BIND(avformat, avformat_new_stream);
    QUILLARY_BIND(avformat, avformat_open_input);
    QUILLARY_BIND(avformat, avformat_query_codec);
    QUILLARY_BIND(avformat, avformat_write_header);
    QUILLARY_BIND(avformat, avio_closep);
    QUILLARY_BIND(avformat, avio_open);
    QUILLARY_BIND(swscale, sws_freeContext);
    QUILLARY_BIND(swscale, sws_getCachedContext);
    QUILLARY_BIND(swscale, sws_scale);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the libraries' functions by their own names.
#define av_d2q Ff()->av_d2q
// These macros must follow the table and Ff(), whose own uses of the names they would otherwise
// rewrite. A macro is not expanded again inside itself, so the member name after the arrow stays
// as it is. Inline helpers of the headers, such as av_q2d and av_inv_q, need no entry. Each call
// goes through Ff() unchecked, so code may only get here after Ff() was found not to be null.
#define avcodec_default_get_buffer2 Ff()->avcodec_default_get_buffer2
#define av_dict_set_int Ff()->av_dict_set_int
#define av_dict_set Ff()->av_dict_set
#define av_dict_free Ff()->av_dict_free
#define av_find_best_stream Ff()->av_find_best_stream
#define av_frame_alloc Ff()->av_frame_alloc
#define av_frame_free Ff()->av_frame_free
#define av_frame_get_buffer Ff()->av_frame_get_buffer
#define av_frame_make_writable Ff()->av_frame_make_writable
#define av_frame_move_ref Ff()->av_frame_move_ref
#define av_frame_unref Ff()->av_frame_unref
#define av_gettime_relative Ff()->av_gettime_relative
#define av_guess_frame_rate Ff()->av_guess_frame_rate
#define av_guess_sample_aspect_ratio Ff()->av_guess_sample_aspect_ratio
#define av_interleaved_write_frame Ff()->av_interleaved_write_frame
#define av_log_set_level Ff()->av_log_set_level
#define av_packet_alloc Ff()->av_packet_alloc
#define av_packet_free Ff()->av_packet_free
#define av_packet_rescale_ts Ff()->av_packet_rescale_ts
#define av_packet_unref Ff()->av_packet_unref
#define av_read_frame Ff()->av_read_frame
#define av_rescale_q Ff()->av_rescale_q
#define av_seek_frame Ff()->av_seek_frame
#define av_write_trailer Ff()->av_write_trailer
#define avcodec_alloc_context3 Ff()->avcodec_alloc_context3
#define avcodec_find_encoder Ff()->avcodec_find_encoder
#define avcodec_flush_buffers Ff()->avcodec_flush_buffers
#define avcodec_free_context Ff()->avcodec_free_context
#define avcodec_open2 Ff()->avcodec_open2
#define avcodec_parameters_copy Ff()->avcodec_parameters_copy
#define avcodec_parameters_from_context Ff()->avcodec_parameters_from_context
#define avcodec_parameters_to_context Ff()->avcodec_parameters_to_context
#define avcodec_receive_frame Ff()->avcodec_receive_frame
#define avcodec_receive_packet Ff()->avcodec_receive_packet
#define avcodec_send_frame Ff()->avcodec_send_frame
#define avcodec_send_packet Ff()->avcodec_send_packet
#define avformat_alloc_context Ff()->avformat_alloc_context
#define avformat_alloc_output_context2 Ff()->avformat_alloc_output_context2
#define avformat_close_input Ff()->avformat_close_input
#define avformat_find_stream_info Ff()->avformat_find_stream_info
#define avformat_free_context Ff()->avformat_free_context
#define avformat_new_stream Ff()->avformat_new_stream
#define avformat_open_input Ff()->avformat_open_input
#define avformat_query_codec Ff()->avformat_query_codec
#define avformat_write_header Ff()->avformat_write_header
#define avio_closep Ff()->avio_closep
#define avio_open Ff()->avio_open
#define sws_freeContext Ff()->sws_freeContext
#define sws_getCachedContext Ff()->sws_getCachedContext
#define sws_scale Ff()->sws_scale

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "media.h"
#include "platform/fs/file_handle.h"

namespace platform::media {

// Everything one open file holds. Open creates it only after Ff() has succeeded, which the
// destructor relies on. The demuxer keeps a pointer to `deadline`, so the object must stay at its
// address as long as `format` is open.
struct VideoReader::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int stream = -1;
  // The time the current operation must end by (av_gettime_relative()'s
  // clock): the demuxer asks through its interrupt callback, the decoding
  // loop between packets.
  int64_t deadline = 0;
  // The frame the last request returned, [lastStart, lastEnd) in stream
  // units, so that requests moving forward decode on without seeking.
  AVFrame* last = nullptr;
  // AV_NOPTS_VALUE in lastStart means that no frame of known time is kept, and the next request
  // has to seek.
  int64_t lastStart = AV_NOPTS_VALUE;
  int64_t lastEnd = AV_NOPTS_VALUE;
  // Set once decoding has run out; `last` then answers every time from lastStart on.
  bool atEnd = false;
  // Open can fail at any step, so some members may still be null here; the libraries' free
  // functions accept that.
  ~Impl() {
    av_frame_free(&last);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

namespace {

// `opaque` is the deadline of the operation.
int Interrupted(void* opaque) {
  // A result of 1 makes the demuxer give up a blocking read. The pointer is read at each call, so
  // a new deadline counts as soon as it is stored.
  return av_gettime_relative() > *static_cast<const int64_t*>(opaque) ? 1 : 0;
}

// The decoders check every picture they make against a pixel count, and
// some check their work buffers (up to twice as wide and high as the
// picture) against it too: the count they are given leaves room for those,
// and the pictures themselves are held to the limits as they are allocated
// (AllocatePicture).
std::int64_t DecoderPixelLimit(const VideoLimits& limits) {
  // For example, a maxPixels of 1000000 and a maxSide of 2000 give 4000000 + 256000 + 65536 =
  // 4321536.
  return 4 * limits.maxPixels + 128 * limits.maxSide + 65536;
}

// The decoder's picture allocation: a picture larger than the limits
// allows (with room for the edges and alignment some decoders add on each
// side) is refused before its memory is taken, so that a damaged frame
// header cannot make the decoder hold pictures of any size.
int AllocatePicture(AVCodecContext* codec, AVFrame* frame, int flags) {
  // Open points `opaque` at the reader's m_limits before it opens the decoder.
  const VideoLimits& limits = *static_cast<const VideoLimits*>(codec->opaque);
  constexpr int kEdges = 64;
  // A buffer 1984 wide is judged as 1920. The lower bound of 1 keeps small pictures, say 16 wide,
  // from giving a negative side, and two negative sides from giving a positive product.
  const std::int64_t width = std::max(frame->width - kEdges, 1);
  const std::int64_t height = std::max(frame->height - kEdges, 1);
  if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels)
    return AVERROR(EINVAL);
  // Within the limits, the library's default allocator does the work and owns the rules of
  // alignment and reference counting.
  return avcodec_default_get_buffer2(codec, frame, flags);
}

// Opens a file and finds its streams within the deadline (the demuxer asks
// through its interrupt callback); the decoders that the stream search runs
// are held to the limits. `format` is closed on failure.
bool OpenInput(const std::string& path, const VideoLimits& limits, int64_t* deadline,
               AVFormatContext*& format) {
  // The context is made by hand, not by avformat_open_input, so that the interrupt callback is
  // already in place while the file is being opened.
  format = avformat_alloc_context();
  if (!format) return false;
  format->interrupt_callback.callback = Interrupted;
  format->interrupt_callback.opaque = deadline;
  // Only a regular file is read: a pipe's opening would wait for a writer.
  const platform::fs::CRegularFileName file(path);
  // The context was never opened, so it is freed rather than closed.
  if (file.Name().empty()) {
    avformat_free_context(format);
    format = nullptr;
    return false;
  }
  // On failure avformat_open_input frees the context and sets `format` to null itself.
  if (avformat_open_input(&format, file.Name().c_str(), nullptr, nullptr) < 0) return false;
  // avformat_find_stream_info takes one dictionary for each stream known so far. It opens decoders
  // of its own, which do not use AllocatePicture, so the pixel limit has to reach them as an
  // option.
  std::vector<AVDictionary*> options(format->nb_streams, nullptr);
  for (AVDictionary*& o : options) {
    av_dict_set_int(&o, "max_pixels", DecoderPixelLimit(limits), 0);
    av_dict_set(&o, "threads", "1", 0);
  }
  const int found = avformat_find_stream_info(format, options.data());
  // The call leaves the options it did not use in the dictionaries, so they are freed whether it
  // succeeded or not.
  for (AVDictionary*& o : options) av_dict_free(&o);
  if (found < 0) {
    avformat_close_input(&format);
    return false;
  }
  return true;
}

// The product is taken in 64 bits: 50000 x 50000 is 2500000000, more than an int holds.
bool FitsLimits(int width, int height, const VideoLimits& limits) {
  return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
         static_cast<std::int64_t>(width) * height <= limits.maxPixels;
}

}  // namespace

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() { Close(); }

// Also the way Open backs out of a failure; it may be called again at any time, since deleting
// null does nothing.
void VideoReader::Close() {
  delete m_impl;
  m_impl = nullptr;
  m_info = {};
}

// Opens the file, picks its video stream, opens a decoder held to the limits and fills m_info.
// Each failure goes through Close(), so a reader that did not open has no m_impl and FrameAt
// refuses it. The time limit covers the whole opening.
Status VideoReader::Open(const std::string& path, const VideoLimits& limits) {
  Close();
  // Kept in the reader because the decoder's allocation callback and later FrameAt calls read them
  // after this call has returned.
  m_limits = limits;
  if (!Ff()) return Status::kMissingComponent;
  // The libraries' own notes about damaged streams stay out of the program's output.
  av_log_set_level(AV_LOG_FATAL);
  auto impl = new Impl;
  // Stored before anything can fail, so that Close() frees a half-built Impl.
  m_impl = impl;
  // The limit is in milliseconds and the clock in microseconds.
  impl->deadline = av_gettime_relative() + static_cast<int64_t>(limits.timeLimitMs) * 1000;
  if (!OpenInput(path, limits, &impl->deadline, impl->format)) {
    Close();
    return Status::kCannotOpen;
  }
  const AVCodec* decoder = nullptr;
  impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (impl->stream < 0 || !decoder) {
    Close();
    return Status::kCannotOpen;
  }
  AVStream* st = impl->format->streams[impl->stream];
  // Every other stream (sound, subtitles) is skipped by the demuxer.
  for (unsigned i = 0; i < impl->format->nb_streams; ++i)
    if (static_cast<int>(i) != impl->stream) impl->format->streams[i]->discard = AVDISCARD_ALL;
  // The size the container declares is checked before a decoder is made for it.
  if (!FitsLimits(st->codecpar->width, st->codecpar->height, limits)) {
    Close();
    return Status::kFailed;
  }
  impl->codec = avcodec_alloc_context3(decoder);
  if (!impl->codec || avcodec_parameters_to_context(impl->codec, st->codecpar) < 0) {
    Close();
    return Status::kFailed;
  }
  // A frame the stream later declares larger is refused by the decoder
  // before it allocates; each frame handed out is then held to the limits
  // exactly.
  impl->codec->max_pixels = DecoderPixelLimit(limits);
  impl->codec->opaque = &m_limits;
  impl->codec->get_buffer2 = AllocatePicture;
  // With one thread the decoder does not hold back extra frames for parallel work, each of which
  // would take a picture's memory.
  impl->codec->thread_count = 1;
  if (avcodec_open2(impl->codec, decoder, nullptr) < 0) {
    Close();
    return Status::kFailed;
  }
  impl->frame = av_frame_alloc();
  impl->packet = av_packet_alloc();
  // Opening the decoder may correct the size the container gave, so the final size is taken from
  // it and checked again.
  m_info.width = impl->codec->width;
  m_info.height = impl->codec->height;
  if (!FitsLimits(m_info.width, m_info.height, limits) || Interrupted(&impl->deadline)) {
    Close();
    return Status::kFailed;
  }
  if (impl->format->duration > 0)
    m_info.durationSeconds = impl->format->duration / static_cast<double>(AV_TIME_BASE);
  else if (st->duration > 0)
    m_info.durationSeconds = st->duration * av_q2d(st->time_base);
  // The rate is a fraction of frames per second: 30000/1001 gives 1001/30000, about 0.0334 seconds
  // a frame. 0 stands for an unknown rate.
  AVRational rate = av_guess_frame_rate(impl->format, st, nullptr);
  m_info.frameSeconds = rate.num > 0 ? rate.den / static_cast<double>(rate.num) : 0;
  // The display aspect is the size times the shape of one pixel: 720 x 576 with pixels of 16:15
  // gives 11520:8640, which the common divisor 2880 reduces to 4:3. An unknown pixel shape counts
  // as square.
  AVRational sar = av_guess_sample_aspect_ratio(impl->format, st, nullptr);
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  long long ax = static_cast<long long>(m_info.width) * sar.num;
  long long ay = static_cast<long long>(m_info.height) * sar.den;
  long long g = std::gcd(ax, ay);
  m_info.aspectX = static_cast<int>(ax / g);
  m_info.aspectY = static_cast<int>(ay / g);
  return Status::kOk;
}

// Returns the picture shown at a time, in the cheapest of three ways: the kept frame again,
// decoding on from it, or a seek to the key frame before the target and decoding from there. The
// frame found is kept for the next request. `out` is empty on failure.
Status VideoReader::FrameAt(int milliseconds, RgbImage& out) {
  out = {};
  if (!m_impl) return Status::kFailed;
  Impl& im = *m_impl;
  // Each request gets the full time limit anew; the demuxer sees it through the pointer it was
  // given in Open.
  im.deadline = av_gettime_relative() + static_cast<int64_t>(m_limits.timeLimitMs) * 1000;
  AVStream* st = im.format->streams[im.stream];
  if (milliseconds < 0) milliseconds = 0;
  // Milliseconds become stream units: 1500 ms at a time base of 1/90000 is 135000. Streams need
  // not start at 0, so the stream's start time is added next.
  int64_t target = av_rescale_q(static_cast<int64_t>(milliseconds) * 1000, AVRational{1, 1000000},
                                st->time_base);
  if (st->start_time != AV_NOPTS_VALUE) target += st->start_time;
  // Up to five seconds ahead (450000 units at 1/90000) decoding on is chosen over seeking; a seek
  // goes back to a key frame and could decode the same frames again.
  int64_t forwardLimit = av_rescale_q(5000000, AVRational{1, 1000000}, st->time_base);
  if (!im.last) im.last = av_frame_alloc();
  // The kept frame covers its start but not its end, so a target equal to lastEnd needs the next
  // frame, unless the stream has ended.
  bool reuse =
      im.lastStart != AV_NOPTS_VALUE && target >= im.lastStart && (target < im.lastEnd || im.atEnd);
  bool decodeOn = !reuse && im.lastStart != AV_NOPTS_VALUE && !im.atEnd && target > im.lastStart &&
                  target - im.lastStart < forwardLimit;
  if (!reuse && !decodeOn) {
    // After a seek the decoder still holds pictures and references of the old position, which the
    // flush drops.
    if (av_seek_frame(im.format, im.stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
      avcodec_flush_buffers(im.codec);
    // Forgetting the kept frame keeps a failed search from handing out a picture of the old
    // position.
    im.lastStart = im.lastEnd = AV_NOPTS_VALUE;
    im.atEnd = false;
    av_frame_unref(im.last);
  }
  AVFrame* kept = im.last;
  // When decoding on, the earlier frame already counts as a result, so it is still returned if the
  // stream ends before another frame comes.
  bool haveKept = reuse || (decodeOn && kept->data[0]);
  bool done = reuse;
  bool draining = false;
  while (!done) {
    if (Interrupted(&im.deadline)) {
      // What was decoded so far may be no frame of the wanted time.
      im.lastStart = im.lastEnd = AV_NOPTS_VALUE;
      av_frame_unref(kept);
      return Status::kFailed;
    }
    // Frames are taken out first and a packet is fed only when the decoder asks for more with
    // EAGAIN, because one packet can yield no frame or several.
    int got = avcodec_receive_frame(im.codec, im.frame);
    if (got == 0) {
      int64_t pts = im.frame->best_effort_timestamp;
      // av_frame_move_ref does not release what its target held, so the old picture is dropped
      // first. The move also leaves im.frame empty for the next one.
      av_frame_unref(kept);
      av_frame_move_ref(kept, im.frame);
      haveKept = true;
      // The frame shown at the target is the last one starting at or before it.
      int64_t duration = kept->pkt_duration > 0 ? kept->pkt_duration : 1;
      im.lastStart = pts;
      im.lastEnd = pts == AV_NOPTS_VALUE ? pts : pts + duration;
      // For a target of 135000, a frame at 132000 lasting 3000 ends exactly there and is passed
      // over; the next one, at 135000, ends the search. A frame without a time can't be compared
      // with the target, so it is taken as it is.
      if (pts == AV_NOPTS_VALUE || pts + duration > target) done = true;
      continue;
    }
    // While draining, EAGAIN ends the loop too, since no packets are left to feed.
    if (got == AVERROR_EOF || got != AVERROR(EAGAIN) || draining) {
      // Past the end: the last frame stands for every later time.
      im.atEnd = true;
      break;
    }
    int read = av_read_frame(im.format, im.packet);
    if (read < 0) {
      // An empty packet tells the decoder that the input is over, so it gives out the frames it
      // held back for reordering.
      avcodec_send_packet(im.codec, nullptr);
      draining = true;
      continue;
    }
    if (im.packet->stream_index == im.stream) avcodec_send_packet(im.codec, im.packet);
    // av_read_frame hands over a new reference each time, so it is released for packets of other
    // streams as well.
    av_packet_unref(im.packet);
  }
  Status status = Status::kFailed;
  // The stream may change its picture size midway, so the frame itself is checked, not the size
  // found at opening.
  if (haveKept && FitsLimits(kept->width, kept->height, m_limits)) {
    // The size stays the same and only the pixel format changes, to RGB24. The cached scaler is
    // reused until the frame's size or format differs.
    im.scaler = sws_getCachedContext(
        im.scaler, kept->width, kept->height, static_cast<AVPixelFormat>(kept->format), kept->width,
        kept->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (im.scaler) {
      out.width = kept->width;
      out.height = kept->height;
      // The scaler may write a little past the last row: the buffer has room.
      const std::size_t size = static_cast<std::size_t>(out.width) * 3 * out.height;
      out.rgb.assign(size + 64, 0);
      uint8_t* dst[1] = {out.rgb.data()};
      // Rows follow one another without padding, which Turn and ConvertVideo rely on.
      int dstStride[1] = {out.width * 3};
      sws_scale(im.scaler, kept->data, kept->linesize, 0, kept->height, dst, dstStride);
      out.rgb.resize(size);
      status = Status::kOk;
    }
  }
  return status;
}

namespace {

// Turns a 24-bit picture clockwise by quarter turns.
RgbImage Turn(const RgbImage& in, int quarterTurns) {
  // The mask brings any count into 0 to 3: 5 becomes 1, and -1 becomes 3, a quarter turn
  // counterclockwise.
  quarterTurns &= 3;
  if (quarterTurns == 0) return in;
  RgbImage out;
  bool swap = quarterTurns % 2 == 1;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.rgb.resize(in.rgb.size());
  // In a picture 4 wide and 2 high, the top left pixel goes to (1, 0) after one turn, the top
  // right of a 2 x 4 picture; to (3, 1) after two turns; and to (0, 3) after three, the bottom
  // left.
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int nx, ny;
      if (quarterTurns == 1) {
        nx = in.height - 1 - y;
        ny = x;
      } else if (quarterTurns == 2) {
        nx = in.width - 1 - x;
        ny = in.height - 1 - y;
      } else {
        nx = y;
        ny = in.width - 1 - x;
      }
      const uint8_t* s = &in.rgb[(static_cast<std::size_t>(y) * in.width + x) * 3];
      uint8_t* d = &out.rgb[(static_cast<std::size_t>(ny) * out.width + nx) * 3];
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return out;
}

}  // namespace

// Writes the source as an AVI file of Motion JPEG pictures, turned if asked, with the sound
// packets copied undecoded. The source is opened twice: `reader` supplies pictures by time and
// `audioIn` the sound. The pictures come at a steady rate, whatever the spacing of the source's
// frames. Unless the result is kOk, a destination that was opened for writing is removed.
Status ConvertVideo(const std::string& source, const std::string& destination, int quarterTurns,
                    const std::function<bool(int percent)>& progress) {
  VideoReader reader;
  Status opened = reader.Open(source);
  if (opened != Status::kOk) return opened;
  const VideoInfo& info = reader.Info();
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) return Status::kMissingComponent;
  bool swap = (quarterTurns & 1) != 0;
  // Motion JPEG wants even sides in 4:2:0.
  int width = (swap ? info.height : info.width) & ~1;
  int height = (swap ? info.width : info.height) & ~1;
  if (width <= 0 || height <= 0) return Status::kFailed;

  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", destination.c_str()) < 0 || !out)
    return Status::kFailed;
  AVCodecContext* enc = avcodec_alloc_context3(encoder);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* scaler = nullptr;
  Status status = Status::kFailed;
  bool fileOpen = false;
  double fps = info.frameSeconds > 0 ? 1.0 / info.frameSeconds : 25.0;
  // The closest fraction with terms up to 100000, so 29.97003 becomes 30000/1001 again. An unknown
  // rate counts as 25.
  AVRational rate = av_d2q(fps, 100000);
  // The sound is copied as it is, when the AVI file can hold its coding.
  AVFormatContext* audioIn = nullptr;
  AVStream* audioOut = nullptr;
  int audioIndex = -1;
  AVPacket* audioPacket = av_packet_alloc();
  bool audioPending = false;
  // Every exit from here on calls this once. It works on the variables as they stand at that
  // moment, null ones included. The file is closed before its context is freed, because the
  // context holds the handle.
  auto cleanup = [&]() {
    av_packet_free(&audioPacket);
    avformat_close_input(&audioIn);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (fileOpen) avio_closep(&out->pb);
    avformat_free_context(out);
  };
  if (!enc || !stream || !frame || !packet) {
    cleanup();
    return Status::kFailed;
  }
  enc->width = width;
  enc->height = height;
  enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // One unit of encoder time is one frame, so the frame count serves as the timestamp: at 25
  // frames a second, frame 25 is at one second.
  enc->time_base = av_inv_q(rate);
  enc->framerate = rate;
  // Equal bounds fix the quantizer at 3 for every picture. The QSCALE flag asks for constant
  // quality, which global_quality gives in lambda units, hence the factor.
  enc->qmin = enc->qmax = 3;
  enc->flags |= AV_CODEC_FLAG_QSCALE;
  enc->global_quality = FF_QP2LAMBDA * 3;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The stream's parameters are copied after the encoder is opened, since opening fills in some of
  // them.
  if (avcodec_open2(enc, encoder, nullptr) < 0 ||
      avcodec_parameters_from_context(stream->codecpar, enc) < 0) {
    cleanup();
    return Status::kFailed;
  }
  stream->time_base = enc->time_base;
  // The sound's stream is found within the same limits as the picture's.
  const VideoLimits limits;
  int64_t audioDeadline = av_gettime_relative() + static_cast<int64_t>(limits.timeLimitMs) * 1000;
  // Trouble with the sound does not stop the conversion: audioOut stays null and copyAudio then
  // does nothing.
  if (audioPacket && OpenInput(source, limits, &audioDeadline, audioIn)) {
    // Copying the sound afterwards reads the whole file.
    audioIn->interrupt_callback = {};
    audioIndex = av_find_best_stream(audioIn, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex >= 0 &&
        avformat_query_codec(out->oformat, audioIn->streams[audioIndex]->codecpar->codec_id,
                             FF_COMPLIANCE_NORMAL) == 1) {
      for (unsigned i = 0; i < audioIn->nb_streams; ++i)
        if (static_cast<int>(i) != audioIndex) audioIn->streams[i]->discard = AVDISCARD_ALL;
      audioOut = avformat_new_stream(out, nullptr);
      if (audioOut && avcodec_parameters_copy(audioOut->codecpar,
                                              audioIn->streams[audioIndex]->codecpar) >= 0) {
        // The tag belongs to the source's container; 0 lets the AVI writer choose its own.
        audioOut->codecpar->codec_tag = 0;
        audioOut->time_base = audioIn->streams[audioIndex]->time_base;
      } else {
        audioOut = nullptr;
      }
    }
  }
  // The destination is opened, and so emptied, only after source and encoder are ready, so earlier
  // failures leave an existing file as it was.
  if (avio_open(&out->pb, destination.c_str(), AVIO_FLAG_WRITE) < 0) {
    cleanup();
    return Status::kCannotOpen;
  }
  fileOpen = true;
  if (avformat_write_header(out, nullptr) < 0) {
    cleanup();
    std::remove(destination.c_str());
    return Status::kFailed;
  }
  frame->format = enc->pix_fmt;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);

  // Writes the packets the encoder has ready. With `flush` it first sends a null frame, which ends
  // the encoder's input, so no picture may be sent afterwards.
  auto drain = [&](bool flush) -> bool {
    if (flush) avcodec_send_frame(enc, nullptr);
    while (avcodec_receive_packet(enc, packet) == 0) {
      // Writing the header may have changed the stream's time base, so packets are converted from
      // the encoder's.
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
    return true;
  };

  // Writes the sound packets that start before `untilMs` (all when negative).
  auto copyAudio = [&](double untilMs) -> bool {
    if (!audioOut) return true;
    AVStream* in = audioIn->streams[audioIndex];
    while (true) {
      if (!audioPending) {
        // The end of the sound is no error; the pictures go on without it.
        if (av_read_frame(audioIn, audioPacket) < 0) return true;
        if (audioPacket->stream_index != audioIndex) {
          av_packet_unref(audioPacket);
          continue;
        }
        audioPending = true;
      }
      int64_t t = audioPacket->pts != AV_NOPTS_VALUE ? audioPacket->pts : audioPacket->dts;
      // With a time base of 1/44100, a packet at 44100 starts at 1000 ms, so it waits when untilMs
      // is 1000. A packet without any time is written at once.
      if (untilMs >= 0 && t != AV_NOPTS_VALUE) {
        if (in->start_time != AV_NOPTS_VALUE) t -= in->start_time;
        if (t * av_q2d(in->time_base) * 1000 >= untilMs) return true;
      }
      av_packet_rescale_ts(audioPacket, in->time_base, audioOut->time_base);
      audioPacket->stream_index = audioOut->index;
      // The byte position belonged to the source file and means nothing in the new one.
      audioPacket->pos = -1;
      // Cleared before the write, because av_interleaved_write_frame takes the packet over even
      // when it fails.
      audioPending = false;
      if (av_interleaved_write_frame(out, audioPacket) < 0) return false;
    }
  };

  bool cancelled = false;
  bool ok = true;
  int64_t count = 0;
  int totalMs = static_cast<int>(info.durationSeconds * 1000);
  double step = 1000.0 / fps;
  int lastPercent = -1;
  // The time is kept as a double so that fractions add up: at 29.97 frames a second the step is
  // about 33.37 ms, and 30 steps reach 1001 ms, where whole steps of 33 would reach 990. When the
  // length is unknown, the count ends the loop after one picture.
  for (double ms = 0; ok && (totalMs <= 0 ? count == 0 : ms < totalMs); ms += step) {
    RgbImage picture;
    if (reader.FrameAt(static_cast<int>(ms), picture) != Status::kOk) break;
    RgbImage turned = Turn(picture, quarterTurns);
    // The scaler changes RGB to the encoder's format and also takes up any difference in size,
    // such as the odd row or column rounded off above.
    scaler = sws_getCachedContext(scaler, turned.width, turned.height, AV_PIX_FMT_RGB24, width,
                                  height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the buffer of the previous picture; this gives the
    // frame a buffer of its own before it is overwritten.
    if (!scaler || av_frame_make_writable(frame) < 0) {
      ok = false;
      break;
    }
    const uint8_t* src[1] = {turned.rgb.data()};
    int srcStride[1] = {turned.width * 3};
    sws_scale(scaler, src, srcStride, 0, turned.height, frame->data, frame->linesize);
    frame->pts = count++;
    if (avcodec_send_frame(enc, frame) < 0 || !drain(false) || !copyAudio(ms + step)) ok = false;
    int percent = totalMs > 0 ? static_cast<int>(ms * 100 / totalMs) : 100;
    // Reported only when the whole number changes. With a known length it stays below 100 here, as
    // ms is less than totalMs; the 100 comes after the file is complete.
    if (progress && percent != lastPercent) {
      lastPercent = percent;
      if (!progress(percent)) {
        // Cancelling skips the flush and the trailer, so status stays kFailed and the file is
        // removed below.
        cancelled = true;
        break;
      }
    }
  }
  // The encoder's last packets go out first, then the sound left after the last picture.
  if (ok && !cancelled) ok = drain(true) && copyAudio(-1);
  // The trailer completes the file, so its success is part of the result. With no picture written
  // the conversion counts as failed.
  if (ok && !cancelled && count > 0 && av_write_trailer(out) == 0) status = Status::kOk;
  // The file is closed before it is removed or reported as finished.
  cleanup();
  if (status != Status::kOk)
    std::remove(destination.c_str());
  else if (progress)
    progress(100);
  return status;
}

}  // namespace platform::media
