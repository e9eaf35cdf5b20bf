// The plain text of a document file, in Shift-JIS (CP932): web pages, MHT
// and mail by the web-text decoders, plain text by its detected character
// set, memo files by their memo lines, PDF and office documents through the
// media service. Paths are Windows paths (CP932).
#pragma once

#include <string>

// Writes the document's text into `textPath` (created or overwritten).
// False when the document is missing, its kind can't be read, or the text
// file can't be written.
bool ExtractDocumentText(const char* documentPath, const char* textPath);

// The document's text in `text`; emptied first and left empty on failure.
// The text ends at its first zero byte.
bool ExtractDocumentTextToString(const char* documentPath, std::string& text);

// Writes the text parts of an MHT or mail file as "<folder>\<n>.htm" (n from
// 0), each headed by "<!-- MIME charset=... -->" when the part names one.
// True when the file's MIME structure was understood.
bool SplitMhtToHtmlParts(const char* mhtPath, const char* folder);

// Writes the text of an HTML file (tags removed, each kept line trimmed and
// ended by CR LF) converted to Shift-JIS by its detected character set.
bool ConvertHtmlToText(const char* htmlPath, const char* textPath);

// The bytes of a plain text file in CP932, by their detected character set
// (Shift-JIS and ASCII stay as they are), as the text extraction reads them.
std::string PlainTextBytesToCp932(const std::string& bytes);

// Any UTF-8 text to CP932 for running text; a character without a CP932
// form becomes "?".
std::string Utf8TextToCp932(const std::string& utf8);
