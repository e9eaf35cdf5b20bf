// make_db_templates SCHEMA FOLDER: makes the template database files of the
// description SCHEMA in FOLDER (POSIX paths), with the database password's
// default value. Each file is made aside and renamed into place, so a failed
// run leaves no half-made template.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/path_map.h"
#include "store/db_password.h"
#include "store/schema.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_db_templates SCHEMA FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<SchemaFile> files;
  std::string error;
  if (!in || !ParseSchema(text.str(), files, error)) {
    std::fprintf(stderr, "make_db_templates: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::filesystem::path folder = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const SchemaFile& file : files) {
    std::filesystem::path target = folder / file.name;
    std::filesystem::path aside = folder / (file.name + ".new");
    std::filesystem::remove(aside, ec);
    std::string windows;
    if (!platform::fs::ToWindowsPath(aside.string(), windows) ||
        !CreateDatabaseFromSchema(file, windows, DefaultDesktopDbPassword(), error)) {
      std::fprintf(stderr, "make_db_templates: %s: %s\n", file.name.c_str(), error.c_str());
      std::filesystem::remove(aside, ec);
      return 1;
    }
    std::filesystem::rename(aside, target, ec);
    if (ec) {
      std::fprintf(stderr, "make_db_templates: %s: %s\n", target.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
