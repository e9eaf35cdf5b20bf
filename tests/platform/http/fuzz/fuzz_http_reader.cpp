// One libFuzzer entry for the server's reading of requests. The first byte
// picks the reader, the rest is its input: a head, a Range header, form
// fields, the search for a head's end, or a path matched against the
// program's route patterns. Each result is checked against what the server
// relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request_reader.h"

namespace {

using namespace platform::http;

void FuzzHead(std::string_view text) {
  TRequestData request;
  THeadFacts facts;
  if (ReadHead(text, request, facts) != 0) return;
  // A head taken has a token for its method, a path without NUL bytes, a
  // Host when it speaks HTTP/1.1, and no line break in any header.
  if (request.method.empty() || request.path.empty() || request.path[0] != '/') __builtin_trap();
  if (request.path.find('\0') != std::string::npos) __builtin_trap();
  if (request.minor == 1 && !request.Find("Host")) __builtin_trap();
  if (request.headers.size() > kMostHeaders) __builtin_trap();
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(std::string("\r\n\0:", 4)) != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      __builtin_trap();
    }
  }
}

void FuzzRanges(std::string_view text, std::size_t maxRanges) {
  TRanges ranges;
  const RangeVerdict verdict = ReadRanges(text, maxRanges, ranges);
  if (verdict != RangeVerdict::Ranges) {
    if (!ranges.empty()) __builtin_trap();  // nothing of a refused header is served
    return;
  }
  if (ranges.empty() || ranges.size() > std::max<std::size_t>(maxRanges, 1)) __builtin_trap();
  if (ranges.size() == 1) return;
  // Several ranges never overlap and none is a suffix.
  std::vector<std::pair<long long, long long>> spans;
  for (const auto& [first, last] : ranges) {
    if (first < 0) __builtin_trap();
    spans.emplace_back(first, last < 0 ? (1LL << 62) : last);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first <= spans[i - 1].second) __builtin_trap();
  }
}

void FuzzFields(std::string_view text, std::size_t most) {
  std::multimap<std::string, std::string> fields;
  const bool whole = ReadFields(text, fields, most);
  // One field at most for each "&"-separated part, and never more than the
  // bound.
  if (fields.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1 ||
      fields.size() > most || (!whole && fields.size() != most)) {
    __builtin_trap();
  }
}

void FuzzHeadEnd(std::string_view text) {
  // Looking in pieces finds what one look at the whole finds.
  std::size_t from = 0;
  const std::size_t whole = FindHeadEnd(text, from);
  std::size_t step = 0, piecewise = kHeadNotWhole;
  from = 0;
  for (std::size_t size = 0; size <= text.size(); size += 1 + step++ % 7) {
    piecewise = FindHeadEnd(text.substr(0, size), from);
    if (piecewise != kHeadNotWhole) break;
    if (from > size) __builtin_trap();
  }
  if (piecewise == kHeadNotWhole) piecewise = FindHeadEnd(text, from);
  if (piecewise != whole) __builtin_trap();
  // An end found is a blank line with CR LF breaks only before it.
  if (whole != kHeadNotWhole && whole != kHeadBroken) {
    if (text.substr(whole, 4) != "\r\n\r\n") __builtin_trap();
    const std::string_view head = text.substr(0, whole + 2);
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) __builtin_trap();
      if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) __builtin_trap();
    }
  }
}

void FuzzRoute(std::string_view path) {
  static const char* const kPatterns[] = {"/", "/Files/{name}", "/sc/{hex}/{name}",
                                          "/cache/{hex}/{name}"};
  for (const char* pattern : kPatterns) {
    std::vector<std::string> groups;
    if (!MatchRoute(pattern, path, groups)) continue;
    if (groups.empty() || groups[0] != path) __builtin_trap();
    // No placeholder's text is empty or holds a "/".
    for (std::size_t i = 1; i < groups.size(); ++i) {
      if (groups[i].empty() || groups[i].find('/') != std::string::npos) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      FuzzHead(text);
      break;
    case 1:
      FuzzRanges(text, 1 + data[0] / 5 % 32);
      break;
    case 2:
      FuzzFields(text, data[0] / 5 % 32);
      break;
    case 3:
      FuzzHeadEnd(text);
      break;
    default:
      FuzzRoute(text);
      break;
  }
  return 0;
}
