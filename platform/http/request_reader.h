// The reading of requests as they arrive: the head, the byte ranges, the
// form fields and the matching of paths to routes. Pure text work, no
// sockets: the server's event loops call it, and so do its tests and its
// fuzz target. Texts are UTF-8 (or bytes) as they travel.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// A request as the handlers see it (CRequest reads it).
struct TRequestData {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // as sent
  std::string remote;
  int minor = 1;  // HTTP/1.minor
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::multimap<std::string, std::string> params;
  std::vector<std::string> matches;

  // The first header of that name (letter case ignored), or null.
  const std::string* Find(const char* name) const;
};

// What the head says about the connection and the body.
struct THeadFacts {
  unsigned long long contentLength = 0;
  bool close = false;      // "Connection: close"
  bool keepAlive = false;  // "Connection: keep-alive"
};

// Most header lines a head may have.
constexpr std::size_t kMostHeaders = 100;

// Reads a head (the text before its blank line, without it) into
// `request` and `facts`: 0, or the status of the answer that refuses it
// (400 for anything malformed: a request line that is not three parts, an
// unknown version, bytes other than a token's in the method or a header's
// name, a bare CR or LF anywhere, a folded line, a missing or repeated Host
// of HTTP/1.1, a bad or repeated differing Content-Length; 411 for a
// transfer coding; 431 for more than kMostHeaders lines).
int ReadHead(std::string_view head, TRequestData& request, THeadFacts& facts);

// Where the head at the start of `text` ends: the offset of its blank
// line's "\r\n\r\n", or kHeadNotWhole while it has not come whole. A line
// break that is not CR LF before that end (a bare LF, or a CR followed by
// anything but LF) can only be refused: kHeadBroken at once, rather than a
// wait for an end that may never come. `from` is where the previous look
// at a shorter `text` may go on (0 the first time); it is moved on.
constexpr std::size_t kHeadNotWhole = std::string_view::npos;
constexpr std::size_t kHeadBroken = std::string_view::npos - 1;
std::size_t FindHeadEnd(std::string_view text, std::size_t& from);

// Byte ranges as [first, last] (last -1: to the end; first -1: the last
// `last` bytes).
using TRanges = std::vector<std::pair<long long, long long>>;

enum class RangeVerdict {
  Whole,   // no byte range, or a header that does not read whole: the whole answer
  Ranges,  // `out` holds the ranges to serve
  Refuse,  // more than `maxRanges`, overlapping ranges, or a suffix among others: 416
};

// Reads a Range header whole: only a header whose every range reads is
// served in parts; reading stops as soon as there are more than
// `maxRanges`. `out` is empty unless the verdict is Ranges.
RangeVerdict ReadRanges(std::string_view header, std::size_t maxRanges, TRanges& out);

// "a=1&b=%41+x" into fields, percent-decoded with "+" as a blank; false,
// reading no further, as soon as `fields` would hold more than `most`.
bool ReadFields(std::string_view text, std::multimap<std::string, std::string>& fields,
                std::size_t most);

// Percent-decoding ("+" as a blank when `plusIsBlank`); a "%" without two
// hex digits stays as it is.
std::string Decode(std::string_view text, bool plusIsBlank);

// Matches a path against a route's pattern: literal text with the
// placeholders "{hex}" (one or more of 0-9 a-f) and "{name}" (one or more
// bytes other than "/"), each followed by "/" or the pattern's end. The
// whole path is group 0, each placeholder's text a group after it. Works
// in one pass over the path, whatever its length.
bool MatchRoute(std::string_view pattern, std::string_view path, std::vector<std::string>& groups);

}  // namespace platform::http
