// Finding the outside programs the program works with: the maker's launcher,
// the three editions of the PDF text-input product and the two PDF printers.
// Each is found through its registry values and files; a missing key, value
// or file counts as "not installed". Nothing here shows a message.
#pragma once

#include <string>

// Starts "pivotrun4.exe /c" from the program folder, waits until it takes
// input (at most 10 s) and reads its "AppPath". True with a non-empty path.
bool StartPivotrun(std::string* appPath = nullptr);

// The editions of the PDF text-input product.
enum class QuillformEdition { Pro = 0, Edit = 1, Form = 2 };

// The highest installed version of the edition whose executable exists
// (InstPath + stem + version + ".exe"), with its folder (ending with "\")
// and executable file name; 0 when none is installed.
int FindQuillform(QuillformEdition edition, std::string* folder = nullptr,
                  std::string* executable = nullptr);
inline int FindQuillformPro(std::string* folder = nullptr, std::string* executable = nullptr) {
  return FindQuillform(QuillformEdition::Pro, folder, executable);
}
inline int FindQuillformEdit(std::string* folder = nullptr, std::string* executable = nullptr) {
  return FindQuillform(QuillformEdition::Edit, folder, executable);
}
inline int FindQuillformForm(std::string* folder = nullptr, std::string* executable = nullptr) {
  return FindQuillform(QuillformEdition::Form, folder, executable);
}

// A start-up ("Run") value as a program path: a value that starts with a
// double quote is cut to the text up to the next double quote.
std::string RunValueProgram(const std::string& value);

// 1 for the Pro edition's dispatcher, 2 for the standard edition's, 0 when
// neither is registered; the dispatcher's path is handed out.
int IsPdfFactoryInstalled(std::string* dispatcher = nullptr);
bool IsFinePrintInstalled(std::string* dispatcher = nullptr);

// The first printer whose driver is the PDF printer's own; its name is
// handed out.
bool FindPdfFactoryPrinter(std::string* printer = nullptr);
bool FindFinePrintPrinter(std::string* printer = nullptr);

// The print queue a PDF printer's documents go to (`kind` 2 pdfFactory, 3
// FinePrint): the printer with the product's own driver, else the queue the
// preferences name (`preferred`) when it exists. False when there is none.
bool FindPdfPrinterQueue(int kind, const std::string& preferred, std::string* printer);
