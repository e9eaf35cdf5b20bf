// MHT files unpacked for the browser that renders them.
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docfiles/html_render.h"
#include "docfiles/web_text.h"
#include "platform/fs/file_handle.h"

namespace {

// Decodes the RFC 2047 words ("=?charset?B?...?=") of a header value; other
// text is kept, blanks between two words dropped.
std::string DecodeMimeWords(const std::string& value) {
  std::string out, pendingBlank;
  std::size_t i = 0;
  bool lastWasWord = false;
  // The searched positions only move forward from one word to the next, so
  // the first "?=" after one is kept for the next: a value of many
  // unfinished words is read once, not once a word. Once a word is found
  // unclosed no later one can close either.
  bool wordsLeft = true;
  std::size_t close = 0, closeFrom = 0;
  bool closeKnown = false;
  while (i < value.size()) {
    if (wordsLeft && value.compare(i, 2, "=?") == 0) {
      std::size_t q1 = value.find('?', i + 2);
      std::size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
      std::size_t end = std::string::npos;
      if (q2 != std::string::npos) {
        if (!closeKnown || close < q2 + 1 || closeFrom > q2 + 1) {
          close = value.find("?=", q2 + 1);
          closeFrom = q2 + 1;
          closeKnown = true;
        }
        end = close;
      }
      if (end == std::string::npos) wordsLeft = false;
      if (end != std::string::npos && q2 == q1 + 2) {
        char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
        std::string data = value.substr(q2 + 1, end - q2 - 1);
        std::vector<char> decoded(data.size() + 8);
        if (kind == 'B') {
          DecodeBase64Line(data.c_str(), data.size(), decoded.data(), decoded.size());
        } else {
          for (char& c : data)
            if (c == '_') c = ' ';
          DecodeQuotedPrintableLine(data.c_str(), data.size(), decoded.data(), decoded.size());
        }
        if (!lastWasWord) out += pendingBlank;
        pendingBlank.clear();
        out += decoded.data();
        lastWasWord = true;
        i = end + 2;
        continue;
      }
    }
    char c = value[i++];
    if (c == ' ' || c == '\t') {
      pendingBlank += c;
      continue;
    }
    out += pendingBlank;
    pendingBlank.clear();
    out += c;
    lastWasWord = false;
  }
  return out;
}

// The page with every link that names a key of `files` changed to its value.
// A link is a run of the page between quotes, parentheses, blanks and tag
// marks, inside a tag (an attribute's value, one entry of a srcset) or
// opened by "url(" (style sheets in the page), or such a run after its
// "name=" or without a closing comma; the page's text is left alone. Each
// byte of the page is looked at a bounded number of times, whatever the
// number of parts.
std::string RewriteLinks(const std::string& html,
                         const std::unordered_map<std::string, std::string>& files) {
  if (files.empty()) return html;
  const auto isStop = [](char c) {
    return c == '"' || c == '\'' || c == '(' || c == ')' || c == '<' || c == '>' || c == ' ' ||
           c == '\t' || c == '\r' || c == '\n';
  };
  const auto lookup = [&files](std::string_view run) -> const std::string* {
    auto it = files.find(std::string(run));
    return it == files.end() ? nullptr : &it->second;
  };
  // Whether the run starting at `at` follows "url(" or "url(" and a quote.
  const auto afterUrl = [&html](std::size_t at) {
    if (at > 0 && (html[at - 1] == '"' || html[at - 1] == '\'')) --at;
    return at >= 4 && html[at - 1] == '(' &&
           FindNoCase(std::string_view(html).substr(at - 4, 3), "url") == 0;
  };
  std::string out;
  out.reserve(html.size());
  bool inTag = false;
  char quote = 0;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (isStop(c)) {
      if (!inTag) {
        inTag = c == '<';
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      } else if (quote == 0 && c == '>') {
        inTag = false;
      }
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < html.size() && !isStop(html[end])) ++end;
    std::string_view run(html.data() + i, end - i);
    std::size_t skip = 0;  // bytes of the run kept before the link
    std::string_view link = run;
    const std::string* name = nullptr;
    if (inTag || afterUrl(i)) {
      name = lookup(link);
      if (!name && link.size() > 1 && link.back() == ',') {
        link.remove_suffix(1);
        name = lookup(link);
      }
      const std::size_t equals = run.find('=');
      if (!name && equals != std::string_view::npos) {
        skip = equals + 1;
        link = run.substr(skip);
        name = lookup(link);
        if (!name && link.size() > 1 && link.back() == ',') {
          link.remove_suffix(1);
          name = lookup(link);
        }
      }
    }
    if (name) {
      out.append(run.substr(0, skip));
      out += *name;
      out.append(run.substr(skip + link.size()));
    } else {
      out.append(run);
    }
    i = end;
  }
  return out;
}

// Unpacks an MHT archive for the browser: every part becomes a file of the
// work folder and the page's links to the parts' locations lead to those
// files, so the page shows with its own pictures and nothing else.
}  // namespace

bool UnpackMhtForBrowser(const std::string& mhtPosix, const std::string& workPosix,
                         std::string& page) {
  // Only a regular file is read: a pipe's opening would wait for a writer.
  const platform::fs::CRegularFileName file(mhtPosix);
  std::ifstream in(file.Name(), std::ios::binary);
  if (!in) return false;
  std::string boundary, line;
  // The archive's boundary, from its first header block.
  while (std::getline(in, line)) {
    int at = FindNoCase(line, "boundary=");
    if (at >= 0) {
      std::string rest = line.substr(static_cast<std::size_t>(at) + 9);
      if (!rest.empty() && rest[0] == '"') {
        std::size_t q = rest.find('"', 1);
        boundary = rest.substr(1, q == std::string::npos ? std::string::npos : q - 1);
      } else {
        std::size_t end = rest.find_first_of("; \r");
        boundary = rest.substr(0, end);
      }
      break;
    }
  }
  struct Part {
    std::string type, location, encoding, body;
  };
  std::vector<Part> parts;
  Part* current = nullptr;
  bool inHeaders = false;
  // Parts past the limit are read into this one and dropped at the end of
  // their headers, unless one is the first page of the archive.
  Part dropped;
  bool keepBody = true;
  bool pageKept = false;
  std::size_t keptFiles = 0;  // parts kept besides the page
  const auto isPage = [](const Part& p) { return FindNoCase(p.type, "text/html") >= 0; };
  // An archive without a boundary holds one part: the page, headed by the
  // archive's own headers.
  const bool single = boundary.empty();
  if (single) {
    in.clear();
    in.seekg(0);
    current = &parts.emplace_back();
    inHeaders = true;
  }
  std::string lastHeader;
  std::vector<char> decoded(8192);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A part starts at a line of "--" and the boundary.
    if (!single && line.size() >= boundary.size() + 2 && line.compare(0, 2, "--") == 0 &&
        line.compare(2, boundary.size(), boundary) == 0) {
      if (keptFiles < kMaxMhtParts) {
        current = &parts.emplace_back();
      } else {
        dropped = Part{};
        current = &dropped;
      }
      inHeaders = true;
      keepBody = true;
      lastHeader.clear();
      continue;
    }
    if (!current) continue;
    if (inHeaders) {
      if (line.empty()) {
        inHeaders = false;
        current->location = DecodeMimeWords(current->location);
        const bool page = !pageKept && isPage(*current);
        if (current == &dropped) {
          keepBody = page;
          if (page) current = &parts.emplace_back(std::move(dropped));
        } else if (!page) {
          ++keptFiles;
        }
        pageKept = pageKept || page;
        continue;
      }
      if ((line[0] == ' ' || line[0] == '\t') && lastHeader == "location") {
        current->location += line;
        continue;
      }
      lastHeader.clear();
      if (FindNoCase(line, "Content-Type:") == 0) current->type = line.substr(13);
      if (FindNoCase(line, "Content-Transfer-Encoding:") == 0) current->encoding = line.substr(26);
      if (FindNoCase(line, "Content-Location:") == 0) {
        current->location = line.substr(17);
        lastHeader = "location";
      }
      continue;
    }
    if (!keepBody) continue;
    if (FindNoCase(current->encoding, "base64") >= 0) {
      // Binary parts are decoded whole here: the line decoder stops at a zero byte.
      const std::string& data = line;
      static const std::string alphabet =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      unsigned value = 0;
      int bits = 0;
      for (char c : data) {
        std::size_t v = alphabet.find(c);
        if (v == std::string::npos) continue;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          current->body += static_cast<char>((value >> bits) & 0xFF);
        }
      }
    } else if (FindNoCase(current->encoding, "quoted-printable") >= 0) {
      DecodeQuotedPrintableLine((line + "\n").c_str(), line.size() + 1, decoded.data(),
                                decoded.size());
      current->body += decoded.data();
    } else {
      current->body += line + "\n";
    }
  }
  int main = -1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (FindNoCase(parts[i].type, "text/html") >= 0) {
      main = static_cast<int>(i);
      break;
    }
  }
  if (main < 0) return false;
  // Each part is written as a file of its own; the page's links that name a
  // part's location are then changed to that file in one pass over the page.
  std::unordered_map<std::string, std::string> files;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (static_cast<int>(i) == main || parts[i].location.empty()) continue;
    std::string location = parts[i].location;
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t'))
      location.pop_back();
    while (!location.empty() && (location[0] == ' ' || location[0] == '\t')) location.erase(0, 1);
    std::string name = "part" + std::to_string(i);
    std::ofstream out(workPosix + "/" + name, std::ios::binary | std::ios::trunc);
    out << parts[i].body;
    if (!location.empty()) files.emplace(location, name);
  }
  const std::string html = RewriteLinks(parts[static_cast<std::size_t>(main)].body, files);
  page = workPosix + "/page.html";
  std::ofstream out(page, std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  return static_cast<bool>(out);
}
