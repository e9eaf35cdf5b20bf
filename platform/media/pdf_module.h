// The interface of the PDF module (pdf_module.cpp, the shared module
// "libquillary_pdf.so" in the program folder): plain C, so that PdfFile
// takes its functions by name when it first reads a PDF file.
#pragma once

#include <stddef.h>

#define QUILLARY_PDF_MODULE "libquillary_pdf.so"

enum {
  QUILLARY_PDF_OK = 0,
  QUILLARY_PDF_CANNOT_OPEN = 1,  // missing, unreadable or not a PDF file
  QUILLARY_PDF_LOCKED = 2,       // protected, and the password does not open it
  QUILLARY_PDF_FAILED = 3,
};

extern "C" {
struct QuillaryPdf;
int quillary_pdf_open(const char* path, const char* password, QuillaryPdf** out);
void quillary_pdf_close(QuillaryPdf* pdf);
int quillary_pdf_pages(const QuillaryPdf* pdf);
// The size in pixels the page comes out at, with its own rotation.
int quillary_pdf_page_size(const QuillaryPdf* pdf, int index, double dpi, double* wide,
                           double* high);
// The page as rows of RGB (three bytes a pixel, no padding), in memory that
// quillary_pdf_free releases.
int quillary_pdf_render(const QuillaryPdf* pdf, int index, double dpi, unsigned char** rgb,
                        int* width, int* height);
// The text of every page, each ended by a form feed (UTF-8, NUL-terminated),
// in memory that quillary_pdf_free releases.
int quillary_pdf_text(const QuillaryPdf* pdf, char** utf8, size_t* size);
void quillary_pdf_free(void* memory);
}
