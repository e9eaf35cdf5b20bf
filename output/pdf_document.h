// A searchable PDF document: eighteen fixed objects (information, procedure
// set, fonts, catalog, page tree, structure tree) followed by the objects of
// each page, saved as one PDF 1.4 file.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/pdf_objects.h"
#include "platform/win/wintypes.h"

class CPdfPageModel;

// A failure to create or to write the output file. The part written so far
// stays on disk.
class CPdfFileException : public std::runtime_error {
 public:
  enum Cause { Create, Write };
  CPdfFileException(Cause cause, DWORD lastError, const std::string& path);
  Cause GetCause() const { return m_cause; }
  DWORD GetLastError() const { return m_lastError; }

 private:
  Cause m_cause;
  DWORD m_lastError;
};

class CPdfDocument {
 public:
  // The numbers of the fixed objects.
  static constexpr PdfObjectNumber kInfo = 1;
  static constexpr PdfObjectNumber kProcSet = 2;
  static constexpr PdfObjectNumber kCatalog = 3;
  static constexpr PdfObjectNumber kPages = 4;
  static constexpr PdfObjectNumber kStructTreeRoot = 16;
  static constexpr PdfObjectNumber kDocumentElem = 17;
  static constexpr PdfObjectNumber kParentTree = 18;

  CPdfDocument();
  ~CPdfDocument();
  CPdfDocument(const CPdfDocument&) = delete;
  CPdfDocument& operator=(const CPdfDocument&) = delete;

  // Document information, CP932 texts.
  void SetTitle(const char* text) { m_info->SetTitle(text); }
  void SetSubject(const char* text) { m_info->SetSubject(text); }
  void SetAuthor(const char* text) { m_info->SetAuthor(text); }
  void SetKeywords(const char* text) { m_info->SetKeywords(text); }
  void SetCreator(const char* text) { m_info->SetCreator(text); }
  void SetProducer(const char* text) { m_info->SetProducer(text); }

  // Adds the page, its content stream, image and structure elements; the
  // model may be destroyed afterwards. Returns the number of pages.
  int AddPage(const CPdfPageModel& model);

  // Writes the file at `path` (a Windows path, created or truncated). Returns
  // 1 when written, 0 when the document has no page (no file is made).
  // Throws CPdfFileException when the file cannot be created or written.
  int Save(const char* path);

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  PdfObjectNumber GetObjectCount() const { return m_count; }

 private:
  int WriteFile();
  PdfObjectNumber NextNumber() { return ++m_count; }

  std::string m_path;
  PdfObjectNumber m_count = 0;

  std::unique_ptr<CPdfInfo> m_info;
  std::unique_ptr<CPdfProcSet> m_procSet;
  std::unique_ptr<CPdfCatalog> m_catalog;
  std::unique_ptr<CPdfPages> m_pageTree;
  std::vector<std::unique_ptr<CPdfObject>> m_fonts;  // objects 5 to 15
  std::unique_ptr<CPdfStructTreeRoot> m_structTreeRoot;
  std::unique_ptr<CPdfDocumentElem> m_documentElem;
  std::unique_ptr<CPdfParentTree> m_parentTree;

  std::vector<std::unique_ptr<CPdfStructElem>> m_structElems;
  std::vector<std::unique_ptr<CPdfArray>> m_arrays;
  std::vector<std::unique_ptr<CPdfPage>> m_pages;
  std::vector<std::unique_ptr<CPdfContents>> m_contents;
  std::vector<std::unique_ptr<CPdfImage>> m_images;
};
