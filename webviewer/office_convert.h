// Office documents to web pages: a Word (".doc"), Excel (".xls") or
// PowerPoint (".ppt") document is converted by the office suite running
// headless on the server, when it is installed. One conversion runs per
// application at a time; each has a time limit and a private, fresh
// profile of its own, so document macros stay disabled.
#pragma once

#include <string>

// Converts `source` into the HTML file `destination` (Windows paths); the
// pictures of the page go beside it. False for another extension (letter
// case counts), when no office suite is installed, on its failure or time
// limit.
bool ConvertToHtml(const std::string& source, const std::string& destination);
bool ConvertWordToHtml(const std::string& source, const std::string& destination);
bool ConvertExcelToHtml(const std::string& source, const std::string& destination);
bool ConvertPowerPointToHtml(const std::string& source, const std::string& destination);

// The program that converts ("soffice" by default, looked for on PATH),
// and the time limit of one conversion; for tests.
void SetOfficeProgram(const std::string& program);
void SetOfficeTimeLimit(unsigned milliseconds);

// Stops the conversions that run or wait (the server ends); false lets
// them run again.
void CancelConversions(bool cancel);
