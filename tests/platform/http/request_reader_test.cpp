// The reading of heads, byte ranges, form fields and routes.
#include "platform/http/request_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::http::FindHeadEnd;
using platform::http::kHeadBroken;
using platform::http::kHeadNotWhole;
using platform::http::MatchRoute;
using platform::http::RangeVerdict;
using platform::http::ReadFields;
using platform::http::ReadHead;
using platform::http::ReadRanges;
using platform::http::THeadFacts;
using platform::http::TRanges;
using platform::http::TRequestData;

// A literal with the NUL bytes inside it.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N includes the literal's closing NUL, which is dropped. Building the string from a plain
  // pointer would stop at the first NUL inside, and the "GE\0T" case would test only "GE".
  return std::string(text, N - 1);
}

// Gives 0 for a head that is taken, otherwise the HTTP status to refuse it with. Request and facts
// are new for each call, so nothing carries over between cases.
int Status(const std::string& head) {
  TRequestData request;
  THeadFacts facts;
  return ReadHead(head, request, facts);
}

TEST(RequestReader, HeadsAreTakenOnlyWhenStrictlyFormed) {
  // The heads are given without their closing blank line, which is how ReadHead takes them.
  // Malformed ones expect 400; a Transfer-Encoding alone expects 411, since the body's length is
  // then not stated.
  struct Case {
    std::string head;
    int status;
  } cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x", 0},
      {"GET /a HTTP/1.0", 0},  // HTTP/1.0 needs no Host
      {"GET /a HTTP/1.1", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nHost: y", 400},
      {Bytes("GE\0T /a HTTP/1.1\r\nHost: x"), 400},
      {Bytes("GET /a HTTP/1.1\r\nHost: x\r\nX-\0A: 1"), 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nX: y\nTransfer-Encoding: chunked", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nX: y\rZ", 400},
      {"GET /a HTTP/1.1\nHost: x", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\n folded", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked", 411},
      {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6", 400},
      {"GET /a%00b HTTP/1.1\r\nHost: x", 400},
      {"GET /a HTTP/2.0\r\nHost: x", 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Status(c.head), c.status) << c.head;
  }
  std::string many = "GET / HTTP/1.1\r\nHost: x";
  // Every name differs and every line is well formed, so only the number of headers, 201 with
  // Host, can bring the 431.
  for (int i = 0; i < 200; ++i) many += "\r\nX" + std::to_string(i) + ": 1";
  EXPECT_EQ(Status(many), 431);
}

TEST(RequestReader, AHeadGivesItsPartsAndFacts) {
  TRequestData request;
  THeadFacts facts;
  // The target is a full URL: scheme and host must be left out of the path, %20 decoded to a
  // space, and the fragment #f kept out of the query.
  ASSERT_EQ(ReadHead("POST http://h/x%20y?a=1#f HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n"
                     "Connection: close",
                     request, facts),
            0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/x y");
  EXPECT_EQ(request.query, "a=1");
  EXPECT_EQ(facts.contentLength, 12u);
  EXPECT_TRUE(facts.close);
  // The header was sent as Host, so this also checks that names are found whatever their case. The
  // assert stops the test before a null result is dereferenced below.
  ASSERT_NE(request.Find("host"), nullptr);
  EXPECT_EQ(*request.Find("host"), "h");
}

TEST(RequestReader, ARangeHeaderIsServedOnlyWhenItReadsWhole) {
  // The x at the end would make the header malformed, which reads as Whole. Expecting Refuse means
  // the verdict must come from the parts before it.
  std::string flood = "bytes=";
  for (int i = 0; i < 4000; ++i) flood += "0-,";
  flood += "x";
  // Whole is for headers that don't parse, or that run backwards like 9-1. Refuse is for
  // well-formed ones that ask too much: overlapping ranges, or a suffix among several. In both
  // cases no range may be left in the result.
  struct Case {
    std::string header;
    RangeVerdict verdict;
    size_t ranges;
  } cases[] = {
      {"bytes=0-9", RangeVerdict::Ranges, 1},    {"bytes=0-9,20-29, 40-", RangeVerdict::Ranges, 3},
      {"bytes=-5", RangeVerdict::Ranges, 1},     {"bytes=0-9,x", RangeVerdict::Whole, 0},
      {"bytes=0-9,", RangeVerdict::Whole, 0},    {"bytes=0-9,20-29,9-1", RangeVerdict::Whole, 0},
      {"items=0-9", RangeVerdict::Whole, 0},     {"bytes=0-9,5-15", RangeVerdict::Refuse, 0},
      {"bytes=0-9,-5", RangeVerdict::Refuse, 0}, {"bytes=0-,0-", RangeVerdict::Refuse, 0},
      {flood, RangeVerdict::Refuse, 0},
  };
  for (const auto& c : cases) {
    TRanges ranges;
    EXPECT_EQ(ReadRanges(c.header, 16, ranges), c.verdict) << c.header.substr(0, 40);
    EXPECT_EQ(ranges.size(), c.ranges) << c.header.substr(0, 40);
  }
  // Many ranges, each valid, up to the bound.
  std::string seventeen = "bytes=0-0";
  // Builds 0-0,2-2 and so on up to 32-32: single bytes with gaps between them, so overlap plays no
  // part and only the bound decides.
  for (int i = 1; i < 17; ++i)
    seventeen += "," + std::to_string(i * 2) + "-" + std::to_string(i * 2);
  TRanges ranges;
  EXPECT_EQ(ReadRanges(seventeen, 16, ranges), RangeVerdict::Refuse);
  EXPECT_EQ(ReadRanges(seventeen, 17, ranges), RangeVerdict::Ranges);
  EXPECT_EQ(ranges.size(), 17u);
}

TEST(RequestReader, FormFieldsArePercentDecodedUpToTheirBound) {
  std::multimap<std::string, std::string> fields;
  // The empty part between the two & signs must not count: with it, d would be a fifth field, over
  // the bound of 4. A name without = gets an empty value, and the cut-off escape %4 stays as
  // written.
  EXPECT_TRUE(ReadFields("a=1&b=%41+x&&c&d=%4", fields, 4));
  EXPECT_EQ(fields.find("a")->second, "1");
  EXPECT_EQ(fields.find("b")->second, "A x");
  EXPECT_EQ(fields.find("c")->second, "");
  EXPECT_EQ(fields.find("d")->second, "%4");
  EXPECT_EQ(fields.size(), 4u);
  // A form of half a million fields is refused after the bound, its rest
  // never read.
  std::string many;
  for (int i = 0; i < 500000; ++i) many += "f&";
  fields.clear();
  EXPECT_FALSE(ReadFields(many, fields, 256));
  // All the fields share one name, and the multimap keeps duplicates, so the size shows how many
  // were read.
  EXPECT_EQ(fields.size(), 256u);
  fields.clear();
  EXPECT_FALSE(ReadFields("a=1&b=2&c=3", fields, 2));
}

TEST(RequestReader, AHeadsEndIsFoundAsItArrivesAndABareLineBreakAtOnce) {
  // `end` is the index of the first CR of the closing blank line: 14 bytes of request line, 2 for
  // its break and 7 for the Host header make 23.
  struct Case {
    std::string text;
    size_t end;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", 23},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r", kHeadNotWhole},
      {"GET / HTTP/1.1\r\nHost: x\r", kHeadNotWhole},
      {"GET / HTTP/1.1\nHost: x\n\n", kHeadBroken},
      {"GET / HTTP/1.1\n", kHeadBroken},
      {"GET / HTTP/1.1\r\nHost: x\n", kHeadBroken},
      {"GET / HTTP/1.1\rHost: x", kHeadBroken},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\r", kHeadBroken},
      // What follows the end is the body's: any bytes.
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n\n\r", 23},
  };
  for (const auto& c : cases) {
    // FindHeadEnd both reads and updates `from`, so it must be back at 0 before each new search.
    size_t from = 0;
    EXPECT_EQ(FindHeadEnd(c.text, from), c.end) << c.text;
    // A byte at a time, going on where the last look stopped, finds the
    // same.
    size_t found = kHeadNotWhole;
    from = 0;
    // The pieces also end between a CR and its LF. A CR as the last byte so far must read as not
    // whole, not as broken, since its LF may still come.
    for (size_t size = 1; size <= c.text.size() && found == kHeadNotWhole; ++size) {
      found = FindHeadEnd(std::string_view(c.text).substr(0, size), from);
    }
    EXPECT_EQ(found, c.end) << c.text;
  }
}

TEST(RequestReader, RoutesMatchTheirPlaceholdersAndAnyLengthOfPath) {
  // On a match, groups[0] is the whole path and the placeholders' texts follow in order. {hex}
  // refuses the G in 0aG9 and the dots of "..", and {name} may be neither empty nor hold a slash.
  struct Case {
    const char* pattern;
    std::string path;
    std::vector<std::string> groups;  // empty: no match
  } cases[] = {
      {"/", "/", {"/"}},
      {"/", "/x", {}},
      {"/Files/{name}", "/Files/logo.jpg", {"/Files/logo.jpg", "logo.jpg"}},
      {"/Files/{name}", "/Files/", {}},
      {"/Files/{name}", "/Files/a/b", {}},
      {"/sc/{hex}/{name}", "/sc/0af9/t.jpg", {"/sc/0af9/t.jpg", "0af9", "t.jpg"}},
      {"/sc/{hex}/{name}", "/sc/0aG9/t.jpg", {}},
      {"/sc/{hex}/{name}", "/sc/../t.jpg", {}},
      {"/sc/{hex}/{name}", "/sc/ab/", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> groups;
    // An empty list can stand for no match because a match gives at least the path itself.
    EXPECT_EQ(MatchRoute(c.pattern, c.path, groups), !c.groups.empty()) << c.path;
    if (!c.groups.empty()) {
      EXPECT_EQ(groups, c.groups) << c.path;
    }
  }
  // A path of any length is matched in one pass, never by recursion.
  const std::string longName(4 << 20, 'a');
  std::vector<std::string> groups;
  EXPECT_TRUE(MatchRoute("/Files/{name}", "/Files/" + longName, groups));
  // The letter a is a hex digit, so all 4,194,304 of them fit {hex}, and the match fails only at
  // the empty name after the last slash.
  EXPECT_FALSE(MatchRoute("/sc/{hex}/{name}", "/sc/" + longName + "/", groups));
}

}  // namespace
