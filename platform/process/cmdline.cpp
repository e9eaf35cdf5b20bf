// Windows command-line rules. The program token is taken as CreateProcess
// takes it; the arguments are split as the C runtime splits them (2n
// backslashes before a quote give n backslashes and a quote that opens or
// closes quoting; 2n+1 give n backslashes and a literal quote; "" inside
// quotes is a literal quote; other backslashes are literal). A double-byte
// character is always kept whole, so a trail byte 0x5C is never taken for a
// backslash.
#include "platform/process/cmdline.h"

#include "platform/process/process.h"
#include "platform/text/cp932.h"

namespace platform::process {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDoubleByteAt(std::string_view s, std::size_t i) {
  return platform::text::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
}

// Whether the last byte is a lead byte that no trail byte follows, stepping
// over whole double-byte characters from the start.
bool IsLoneLeadByteAtEnd(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (IsDoubleByteAt(s, i)) {
      i += 2;
    } else if (i + 1 == s.size()) {
      return platform::text::IsLeadByte(static_cast<unsigned char>(s[i]));
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

std::size_t ProgramTokenEnd(std::string_view line, std::size_t start, std::string& program) {
  std::size_t i = start;
  program.clear();
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') {
      if (IsDoubleByteAt(line, i)) program += line[i++];
      program += line[i++];
    }
    if (i < line.size()) ++i;  // the closing quote
    return i;
  }
  while (i < line.size() && !IsBlank(line[i])) {
    if (IsDoubleByteAt(line, i)) program += line[i++];
    program += line[i++];
  }
  return i;
}

std::vector<std::string> SplitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (!quoted && IsBlank(c)) break;
      if (IsDoubleByteAt(line, i)) {
        arg += line[i++];
        arg += line[i++];
      } else if (c == '\\') {
        std::size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
  std::string program;
  std::size_t end = ProgramTokenEnd(commandLine, start, program);
  std::vector<std::string> args{program};
  for (auto& arg : SplitArguments(commandLine.substr(end))) args.push_back(std::move(arg));
  return args;
}

std::string QuoteArgument(std::string_view argument) {
  // A lead byte with nothing after it is no character: the splitter would
  // pair it with whatever follows (the closing quote or the blank before the
  // next argument), so it is left out.
  if (!argument.empty() && IsLoneLeadByteAtEnd(argument)) argument.remove_suffix(1);
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t i = 0;
  for (;;) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i >= argument.size()) {
      out.append(backslashes * 2, '\\');  // before the closing quote
      break;
    }
    if (argument[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
      ++i;
    } else {
      out.append(backslashes, '\\');
      if (IsDoubleByteAt(argument, i)) out += argument[i++];
      out += argument[i++];
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::process
