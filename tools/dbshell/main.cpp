// dbshell: runs SQL statements on a desktop database file, through the same
// layer as the programs, so a database can be inspected and changed.
//
//   dbshell [--password PW] [--read-only] [--create] FILE [STATEMENT...]
//
// Without --password the shell uses the desktop database password setting.
// FILE is a POSIX path or a Windows path ("Z:\..."). Without statements the
// shell reads them from standard input, one per line (a line ending in "\"
// goes on in the next). ".tables" lists the tables with their kinds. Rows are
// printed tab-separated with a header line; text is shown as UTF-8, bytes as
// x'hex'. The exit status is 1 when a statement failed.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "platform/fs/path_map.h"
#include "platform/text/collate.h"
#include "platform/text/cp932.h"
#include "store/db_password.h"

namespace {

using platform::text::ToCp932;
using platform::text::ToUtf8Lossy;

void PrintError(const CAdoConnection& c) {
  if (c.GetErrors().empty()) {
    std::fprintf(stderr, "error\n");
    return;
  }
  const CAdoError& e = c.GetErrors().front();
  std::fprintf(stderr, "error %ld (%ld): %s\n", static_cast<long>(e.Number), e.NativeError,
               ToUtf8Lossy(e.Description).c_str());
}

std::string Show(const CDbValue& v) {
  char buffer[64];
  switch (v.GetKind()) {
    case CDbValue::kNull:
      return "NULL";
    case CDbValue::kInteger:
      std::snprintf(buffer, sizeof buffer, "%lld", v.AsInt64());
      return buffer;
    case CDbValue::kReal:
    case CDbValue::kDate:
      std::snprintf(buffer, sizeof buffer, "%.6f", v.AsDouble());
      return buffer;
    case CDbValue::kText:
      return ToUtf8Lossy(v.Data());
    case CDbValue::kBytes: {
      static const char kDigits[] = "0123456789abcdef";
      std::string out = "x'";
      for (unsigned char c : v.Data()) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
      }
      return out + "'";
    }
  }
  return {};
}

bool IsQuery(const std::string& sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  return i != std::string::npos && (_strnicmp(sql.c_str() + i, "SELECT", 6) == 0 ||
                                    _strnicmp(sql.c_str() + i, "PRAGMA", 6) == 0);
}

bool Run(CAdoConnection& c, const std::string& utf8) {
  if (utf8 == ".tables") {
    CAdoCatalog catalog;
    catalog.SetActiveConnection(c);
    std::vector<CAdoTableInfo> tables;
    if (!catalog.GetTables(tables)) {
      PrintError(c);
      return false;
    }
    for (const CAdoTableInfo& t : tables) {
      std::printf("%s\t%s\n", ToUtf8Lossy(t.Name).c_str(), t.Type.c_str());
    }
    return true;
  }
  auto sql = ToCp932(utf8);
  if (!sql) {
    std::fprintf(stderr, "error: the statement has characters outside CP932\n");
    return false;
  }
  if (!IsQuery(utf8)) {
    long changed = 0;
    if (!c.Execute(sql->c_str(), &changed)) {
      PrintError(c);
      return false;
    }
    std::printf("(%ld rows changed)\n", changed);
    return true;
  }
  CAdoRecordset rs;
  if (!rs.Open(sql->c_str(), c, adOpenForwardOnly, adLockReadOnly, adCmdText)) {
    PrintError(c);
    return false;
  }
  long fields = rs.GetFieldCount();
  for (long i = 0; i < fields; ++i) {
    std::printf("%s%s", i ? "\t" : "", ToUtf8Lossy(rs.GetFieldName(i)).c_str());
  }
  std::printf("\n");
  CDbValue v;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    for (long i = 0; i < fields; ++i) {
      if (!rs.GetField(i, v)) {
        PrintError(c);
        return false;
      }
      std::printf("%s%s", i ? "\t" : "", Show(v).c_str());
    }
    std::printf("\n");
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dbshell [--password PW] [--read-only] [--create] FILE [STATEMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::optional<std::string> password;
  bool readOnly = false, create = false;
  std::vector<std::string> statements;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else if (arg == "--read-only") {
      readOnly = true;
    } else if (arg == "--create") {
      create = true;
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else if (file.empty()) {
      file = arg;
    } else {
      statements.push_back(arg);
    }
  }
  if (file.empty()) return Usage();
  // The layer takes Windows paths.
  std::optional<std::string> path;
  if (file.size() >= 2 && file[1] == ':') {
    path = ToCp932(file);
  } else {
    std::string windows;
    if (platform::fs::ToWindowsPath(file, windows)) path = windows;
  }
  auto pw = password ? ToCp932(*password) : std::optional<std::string>(GetDesktopDbPassword());
  if (!path || !pw) {
    std::fprintf(stderr, "error: the path or password has characters outside CP932\n");
    return 2;
  }
  if (create) {
    CAdoError error;
    if (!CAdoCatalog::Create(path->c_str(), pw->c_str(), &error)) {
      std::fprintf(stderr, "error %ld (%ld): %s\n", static_cast<long>(error.Number),
                   error.NativeError, ToUtf8Lossy(error.Description).c_str());
      return 1;
    }
  }
  CAdoConnection c;
  if (!c.Open(path->c_str(), readOnly ? adModeRead : adModeReadWrite, pw->c_str())) {
    PrintError(c);
    return 1;
  }
  bool ok = true;
  if (!statements.empty()) {
    for (const std::string& sql : statements) ok = Run(c, sql) && ok;
    return ok ? 0 : 1;
  }
  std::string line, pending;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1) + "\n";
      continue;
    }
    pending += line;
    if (pending.find_first_not_of(" \t\r") != std::string::npos) {
      if (pending == ".quit") break;
      ok = Run(c, pending) && ok;
    }
    pending.clear();
  }
  return ok ? 0 : 1;
}
