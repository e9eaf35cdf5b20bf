// The reading of requests: heads, byte ranges, form fields, routes.
#include "platform/http/request_reader.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::http {

// The pointer leads into `headers` and does not outlive a change to that list.
const std::string* TRequestData::Find(const char* name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name) == 0) return &value;
  }
  return nullptr;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns a copy, not a view, so that callers can pass its c_str() to strcasecmp, which needs the
// terminator.
std::string Trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

bool IsTokenChar(char c) {
  // A NUL byte is no token character (strchr would find the terminator).
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

bool HasToken(std::string_view list, const char* token) {
  size_t start = 0;
  // With "<=" a last, empty piece is looked at too; after the final piece `start` is size + 1,
  // which ends the loop. "keep-alive, Close" holds the token "close".
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (strcasecmp(Trimmed(list.substr(start, end - start)).c_str(), token) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Every CR is followed by LF and every LF follows a CR.
bool LineBreaksAreWhole(std::string_view head) {
  // ReadHead splits at CR LF only, so a lone CR or LF would otherwise end up inside a header's
  // value.
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return false;
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
  }
  return true;
}

// The request line into `request`; 0 or 400.
int ReadRequestLine(std::string_view line, TRequestData& request) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // The first and the last blank bound the target. In "GET /a b HTTP/1.1" the target becomes "/a
  // b", which the search for a blank below refuses.
  if (first == std::string_view::npos || last == first) return 400;
  const std::string_view method = line.substr(0, first);
  if (!IsToken(method)) return 400;
  request.method = std::string(method);
  std::string target(line.substr(first + 1, last - first - 1));
  const std::string_view version = line.substr(last + 1);
  if (version == "HTTP/1.1") {
    request.minor = 1;
  } else if (version == "HTTP/1.0") {
    request.minor = 0;
  } else {
    return 400;
  }
  if (target.empty() || target.find(' ') != std::string::npos) return 400;
  if (target[0] != '/') {
    // The absolute form: the path after the host.
    const size_t scheme = target.find("://");
    if (scheme == std::string::npos) return 400;
    const size_t slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? std::string("/") : target.substr(slash);
  }
  // The fragment goes first, so that a "?" behind the "#" does not start a query.
  const size_t fragment = target.find('#');
  if (fragment != std::string::npos) target.resize(fragment);
  const size_t question = target.find('?');
  // Decoded only after the split, so "%3F" gives a "?" within the path. A "+" stays a plus here,
  // unlike in form fields.
  request.path = Decode(std::string_view(target).substr(0, question), false);
  // "%00" decodes to a NUL, at which code taking the path as a C string would stop short.
  if (request.path.find('\0') != std::string::npos) return 400;
  if (question != std::string::npos) request.query = target.substr(question + 1);
  return 0;
}

// One header line; 0 or the refusal's status.
int ReadHeaderLine(std::string_view field, TRequestData& request, THeadFacts& facts,
                   bool& lengthSeen) {
  // `field` must not be empty, which ReadHead sees to.
  if (field[0] == ' ' || field[0] == '\t') return 400;  // folded lines are not taken
  const size_t colon = field.find(':');
  // A blank before the colon ("Host : x") makes the name no token, so such a line is refused as
  // well.
  if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) return 400;
  std::string name(field.substr(0, colon));
  std::string value = Trimmed(field.substr(colon + 1));
  if (strcasecmp(name.c_str(), "Content-Length") == 0) {
    // Up to 18 digits always fit, so stoull below cannot throw. Signs and lists such as "5, 5"
    // fail the digit test.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
      return 400;
    }
    const unsigned long long n = std::stoull(value);
    // The numbers are compared, not the texts: "5" and "05" agree, 5 and 6 do not.
    if (lengthSeen && n != facts.contentLength) return 400;
    lengthSeen = true;
    facts.contentLength = n;
  } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
    return 411;  // bodies come with their length
  } else if (strcasecmp(name.c_str(), "Connection") == 0) {
    // The flags add up over several Connection lines, and both may end up true.
    facts.close = facts.close || HasToken(value, "close");
    facts.keepAlive = facts.keepAlive || HasToken(value, "keep-alive");
  } else if (strcasecmp(name.c_str(), "Host") == 0 && request.Find("Host")) {
    return 400;  // which host is meant is unclear
  }
  request.headers.emplace_back(std::move(name), std::move(value));
  // The new line is already counted: the 100th passes and the 101st gives 431.
  return request.headers.size() > kMostHeaders ? 431 : 0;
}

}  // namespace

std::string Decode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie within the text, so "%4" at the end stays as written. "%41" gives 4 *
    // 16 + 1 = 65, an "A". Output is not decoded again: "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plusIsBlank && c == '+') ? ' ' : c;
  }
  return out;
}

bool ReadFields(std::string_view text, std::multimap<std::string, std::string>& fields,
                std::size_t most) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      // Counts what `fields` already held, so a query and a body read into one map share the
      // limit. Fields read before the refusal stay in the map.
      if (fields.size() >= most) return false;
      const size_t equal = pair.find('=');
      if (equal == std::string_view::npos) {
        fields.emplace(Decode(pair, true), std::string());
      } else {
        // Split at the first "=" before decoding: "a=b=c" has the value "b=c", and an encoded
        // "%3D" does not split.
        fields.emplace(Decode(pair.substr(0, equal), true), Decode(pair.substr(equal + 1), true));
      }
    }
    start = end + 1;
  }
  return true;
}

std::size_t FindHeadEnd(std::string_view text, std::size_t& from) {
  // `text` must be the earlier text with more added, since the bytes before `from` are not checked
  // again.
  size_t i = from;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (i == 0 || text[i - 1] != '\r') return kHeadBroken;
    } else if (c == '\r') {
      if (i + 1 >= text.size()) break;  // its LF may still come
      if (text[i + 1] != '\n') return kHeadBroken;
      if (i + 3 < text.size() && text[i + 2] == '\r' && text[i + 3] == '\n') return i;
      // `from` stays at this CR. "GET / HTTP/1.1" and one CR LF stop at 14; when the second CR LF
      // arrives, the look resumes there and returns 14.
      if (i + 3 >= text.size()) break;  // the blank line may still come
    }
  }
  from = i;
  return kHeadNotWhole;
}

int ReadHead(std::string_view head, TRequestData& request, THeadFacts& facts) {
  // Only `facts` is reset. Headers are added to those in `request`, so it should come in fresh, or
  // old lines count for the limit and the Host check.
  facts = THeadFacts();
  if (!LineBreaksAreWhole(head)) return 400;
  size_t lineEnd = head.find("\r\n");
  // With no line break `lineEnd` is npos: the whole head is the request line and the loop below
  // does not run.
  if (const int status = ReadRequestLine(head.substr(0, lineEnd), request)) return status;
  bool lengthSeen = false;
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view field = head.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    // A head ending in CR LF leaves an empty last piece, which ReadHeaderLine could not take.
    if (field.empty()) continue;
    if (const int status = ReadHeaderLine(field, request, facts, lengthSeen)) return status;
  }
  if (request.minor == 1 && !request.Find("Host")) return 400;
  return 0;
}

RangeVerdict ReadRanges(std::string_view header, std::size_t maxRanges, TRanges& out) {
  out.clear();
  constexpr std::string_view prefix = "bytes=";
  if (header.substr(0, prefix.size()) != prefix) return RangeVerdict::Whole;
  const std::string_view rest = header.substr(prefix.size());
  auto number = [](const std::string& digits, long long& value) {
    // 18 digits stay below the largest long long, so the sum cannot overflow.
    if (digits.empty() || digits.size() > 18) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  TRanges ranges;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(',', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string spec = Trimmed(rest.substr(start, end - start));
    const size_t dash = spec.find('-');
    // An empty piece, as after the comma in "bytes=0-1,", has no dash and makes the whole header
    // unread.
    if (dash == std::string::npos || spec.size() > 40) return RangeVerdict::Whole;
    long long first = -1, last = -1;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // "0-99" gives (0, 99), "200-" gives (200, -1) and "-500" gives (-1, 500). A lone "-" fails,
    // as its suffix has no digits.
    if (a.empty()) {
      if (!number(b, last)) return RangeVerdict::Whole;  // a suffix of `last` bytes
    } else {
      if (!number(a, first)) return RangeVerdict::Whole;
      if (!b.empty() && (!number(b, last) || last < first)) return RangeVerdict::Whole;
    }
    ranges.emplace_back(first, last);
    // A flood of ranges is refused whole; no need to read every one.
    if (ranges.size() > std::max<std::size_t>(maxRanges, 1)) return RangeVerdict::Refuse;
    start = end + 1;
  }
  if (ranges.size() > 1) {
    std::vector<std::pair<long long, long long>> spans;  // [first, last]
    for (const auto& [first, last] : ranges) {
      // A suffix range ("-500") lies somewhere at the end: beside others it
      // cannot be told apart from an overlap without the length.
      if (first < 0) return RangeVerdict::Refuse;
      // An open range reaches to the largest number, so it overlaps whatever starts after it.
      spans.emplace_back(first, last < 0 ? LLONG_MAX : last);
    }
    // Sorted in a copy, so `out` keeps the order the client asked for. Once sorted, comparing
    // neighbours finds every overlap: 0-99 beside 100-199 passes, beside 99-150 it is refused.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first <= spans[i - 1].second) return RangeVerdict::Refuse;
    }
  }
  out = std::move(ranges);
  return RangeVerdict::Ranges;
}

bool MatchRoute(std::string_view pattern, std::string_view path, std::vector<std::string>& groups) {
  groups.clear();
  // Groups are filled along the way, so after a false return they may hold a partial match.
  groups.emplace_back(path);
  size_t p = 0, i = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '{') {
      const size_t close = pattern.find('}', p);
      if (close == std::string_view::npos) return false;
      const std::string_view kind = pattern.substr(p + 1, close - p - 1);
      // Any other word between the braces takes all bytes up to the next "/". For "/f/{hex}" the
      // path "/f/0a" gives the groups "/f/0a" and "0a"; "/f/0A" does not match.
      const bool hex = kind == "hex";
      const size_t from = i;
      // Takes as much as it can and never gives any back, which is why literal text right after a
      // placeholder must start with "/".
      while (i < path.size() && path[i] != '/' &&
             (!hex || (path[i] >= '0' && path[i] <= '9') || (path[i] >= 'a' && path[i] <= 'f'))) {
        ++i;
      }
      if (i == from) return false;
      groups.emplace_back(path.substr(from, i - from));
      p = close + 1;
      continue;
    }
    if (i >= path.size() || path[i] != pattern[p]) return false;
    ++i;
    ++p;
  }
  // The pattern is used up, so path left over means no match: "/a" does not take "/a/b".
  return i == path.size();
}

}  // namespace platform::http
