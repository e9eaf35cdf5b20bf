// The README (Markdown, UTF-8) as the HTML page put beside the programs,
// which the main program's Help menu opens. The README uses headings,
// paragraphs, lists with indented continuation lines, indented code blocks
// and `code` spans; other characters are shown as they are written.
#pragma once

#include <string>
#include <string_view>

namespace readme {

std::string RenderHtml(std::string_view markdown);

}  // namespace readme
