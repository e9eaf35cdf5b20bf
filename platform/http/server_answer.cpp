// The making of an answer (server_answer.h). Compiled with UTF-8 literals
// (the protocol's texts).
#include "platform/http/server_answer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/http/server_clock.h"

namespace platform::http::detail {

namespace {

// Codes missing from the list fall back to a text by class, so 202 gives "OK", 307 "Redirect", 418
// "Client Error" and 502 "Server Error"; the status line thus always has a reason text.
const char* StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return status < 300   ? "OK"
             : status < 400 ? "Redirect"
             : status < 500 ? "Client Error"
                            : "Server Error";
  }
}

// A header value without line breaks (never a second header).
std::string HeaderSafe(const std::string& value) {
  // Each CR, LF or NUL becomes one space, so the length stays the same: "a\r\nb" turns into "a",
  // two spaces and "b".
  std::string out = value;
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

// Shared by all threads that make answers, hence atomic; it sets apart multipart boundaries made
// within the same millisecond.
std::atomic<unsigned long long> g_boundary{0};

// "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n" for now, made once a second
// per thread.
const std::string& DateLine() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Being per thread, the cached line needs no lock. The -1 makes a thread's first call format it,
  // and the returned reference shows new text once the same thread calls again in a later second.
  thread_local time_t made = -1;
  thread_local std::string line;
  const time_t now = time(nullptr);
  if (now != made) {
    made = now;
    tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n",
                  kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    line = text;
  }
  return line;
}

// Writes the status line and the date only. The head stays open: the caller adds the other fields
// and the blank line that ends it.
void AppendHead(std::string& head, int status, const TShape& shape) {
  head += shape.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += StatusText(status);
  head += "\r\n";
  head += DateLine();
}

// Parts of one answer at most, whatever the limits say.
constexpr std::size_t kMostParts = 64;

}  // namespace

// Settles the status and the byte spans first, since the status line comes first in the head, then
// writes the head and lines up the body. A body in memory that goes out whole is appended to the
// head; ranges and provided content become parts, sent in their order. The file hold may be moved
// out of `res`, so one response makes one answer.
std::unique_ptr<TAnswer> MakeAnswer(const TShape& shape, TResponseData& res) {
  auto answer = std::make_unique<TAnswer>();
  int status = res.status;
  const bool hasBody = status >= 200 && status != 204 && status != 304;
  const std::size_t total = res.provided ? res.length : res.body.size();
  std::string type = res.type;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end)
  bool whole = true;
  // Only a plain 200 is cut into ranges; an error page or a redirect goes out whole whatever the
  // request asked for.
  if (status == 200 && shape.get && !shape.ranges.empty()) {
    for (const auto& [first, last] : shape.ranges) {
      std::size_t start, end;
      if (first < 0) {
        // A negative `first` means the last `last` bytes: 200 of 1000 gives [800, 1000), and
        // asking for more than there is gives everything.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(last), total);
        if (n == 0) continue;
        start = total - n;
        end = total;
      } else {
        if (static_cast<unsigned long long>(first) >= total) continue;
        start = static_cast<std::size_t>(first);
        // `last` is inclusive and the span's end is not, so 0 to 499 becomes [0, 500), cut to [0,
        // 300) when there are 300 bytes. A negative `last` runs to the end.
        end = last < 0 ? total : std::min<std::size_t>(static_cast<std::size_t>(last) + 1, total);
      }
      spans.emplace_back(start, end);
    }
    // Several parts never add up to more than the whole (the ranges were
    // checked not to overlap); should they, the whole goes instead.
    std::size_t sum = 0;
    for (const auto& [start, end] : spans) sum += end - start;
    if (spans.size() > 1 && (spans.size() > kMostParts || sum > total)) {
      spans.clear();
    } else {
      whole = false;
      // Ranges that start past the end were skipped above, so 416 is left for when none could be
      // met, as with any range of empty content.
      status = spans.empty() ? 416 : 206;
    }
  }
  std::string& head = answer->head;
  AppendHead(head, status, shape);
  for (const auto& [name, value] : res.headers) {
    head += HeaderSafe(name);
    head += ": ";
    head += HeaderSafe(value);
    head += "\r\n";
  }
  // HTTP/1.1 keeps a connection open unless told otherwise and HTTP/1.0 closes it, so only the
  // departure from each default is spelled out.
  if (!shape.keepAlive) {
    head += "Connection: close\r\n";
  } else if (shape.http10) {
    head += "Connection: keep-alive\r\n";
  }
  auto slice = [&](std::size_t start, std::size_t end) {
    TSegment part;
    // Provided content is noted as offset and length only, its bytes being produced later; a body
    // in memory is copied here.
    if (res.provided) {
      part.provided = true;
      part.offset = start;
      part.length = end - start;
    } else {
      part.text = res.body.substr(start, end - start);
    }
    answer->parts.push_back(std::move(part));
  };
  if (!whole && spans.empty()) {
    head += "Content-Range: bytes */" + std::to_string(total) + "\r\nContent-Length: 0\r\n\r\n";
  } else if (!whole && spans.size() == 1) {
    const auto [start, end] = spans[0];
    if (!type.empty()) head += "Content-Type: " + HeaderSafe(type) + "\r\n";
    // Content-Range names the last byte itself: [0, 500) of 1000 reads "bytes 0-499/1000" with a
    // length of 500.
    head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" +
            std::to_string(total) + "\r\nContent-Length: " + std::to_string(end - start) +
            "\r\n\r\n";
    if (!shape.head) slice(start, end);
  } else if (!whole) {
    char boundary[40];
    std::snprintf(boundary, sizeof boundary, "%016llx%08llx",
                  static_cast<unsigned long long>(NowMs()), ++g_boundary);
    std::vector<std::string> partHeads;
    std::size_t length = 0;
    for (const auto& [start, end] : spans) {
      std::string partHead = std::string("--") + boundary + "\r\n";
      if (!type.empty()) partHead += "Content-Type: " + HeaderSafe(type) + "\r\n";
      partHead += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end - 1) +
                  "/" + std::to_string(total) + "\r\n\r\n";
      // The 2 is the line break after each part's bytes. It is sent in front of the next part's
      // head, or of the closing boundary, so this sum must change together with the texts built
      // below.
      length += partHead.size() + (end - start) + 2;
      partHeads.push_back(std::move(partHead));
    }
    const std::string tail = std::string("--") + boundary + "--\r\n";
    length += tail.size();
    head += std::string("Content-Type: multipart/byteranges; boundary=") + boundary +
            "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    // A HEAD answer keeps the lengths computed for GET and drops only the bytes.
    if (!shape.head) {
      for (std::size_t i = 0; i < spans.size(); ++i) {
        TSegment text;
        text.text = (i == 0 ? std::string() : std::string("\r\n")) + partHeads[i];
        answer->parts.push_back(std::move(text));
        slice(spans[i].first, spans[i].second);
      }
      TSegment end;
      end.text = "\r\n" + tail;
      answer->parts.push_back(std::move(end));
    }
  } else if (hasBody) {
    if (!type.empty()) head += "Content-Type: " + HeaderSafe(type) + "\r\n";
    head += "Content-Length: " + std::to_string(total) + "\r\n\r\n";
    if (!shape.head) {
      if (res.provided) {
        // Empty provided content gets no part, as a provider is asked for at least one byte.
        if (total > 0) slice(0, total);
      } else {
        head += res.body;
      }
    }
  } else {
    // 1xx, 204 and 304 have no body, so the head ends without type or length.
    head += "\r\n";
  }
  // The provider and the file hold go along only when parts will be streamed; for HEAD, 416 or
  // empty content the hold stays with `res`.
  if (!answer->parts.empty() && res.provided) {
    answer->provider = res.provider;
    answer->fileHold = std::move(res.fileHold);
  }
  answer->close = !shape.keepAlive;
  answer->known = res.known;
  return answer;
}

}  // namespace platform::http::detail
