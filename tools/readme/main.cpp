// make_readme README.md OUT.htm: writes the README as the HTML page the
// main program's Help menu opens from the program folder.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/readme/readme_html.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_readme README.md OUT.htm\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_readme: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string html = readme::RenderHtml(text.str());
  const std::string partial = std::string(argv[2]) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << html;
    if (!out.flush()) {
      std::cerr << "make_readme: cannot write " << partial << "\n";
      return 1;
    }
  }
  if (std::rename(partial.c_str(), argv[2]) != 0) {
    std::cerr << "make_readme: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
