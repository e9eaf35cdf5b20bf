// Ids of the windows of searchable PDF conversion and printing (output/ui):
// templates and controls. The tables are in print.cpp.
#pragma once

namespace resources::print {

// PDF options
constexpr unsigned IDD_PDF_OPTIONS = 627;
constexpr int IDC_PDF_TEXT_ON = 1069;
constexpr int IDC_PDF_TEXT_OFF = 1067;
constexpr int IDC_PDF_ANN_ON = 1068;
constexpr int IDC_PDF_ANN_OFF = 1076;
constexpr int IDC_PDF_SIZE_100 = 1070;
constexpr int IDC_PDF_SIZE_50 = 1065;
constexpr int IDC_PDF_SIZE_25 = 1066;
constexpr int IDC_PDF_QUALITY_LOW = 1133;
constexpr int IDC_PDF_QUALITY_MID = 1134;
constexpr int IDC_PDF_QUALITY_HIGH = 1132;
constexpr int IDC_PDF_DONT_SHOW = 1055;

// PDF conversion progress
constexpr unsigned IDD_PDF_CONVERT = 203;
constexpr int IDC_PDF_CONVERT_OCR = 1001;
constexpr int IDC_PDF_CONVERT_STATUS = 1002;

// Printing in progress
constexpr unsigned IDD_PRINTING = 739;
constexpr int IDC_PRINTING_PRINTER = 202;
constexpr int IDC_PRINTING_PORT = 203;
constexpr int IDC_PRINTING_PAGE = 204;

// The print dialog: printer and page range
constexpr unsigned IDD_PRINT_SETUP = 7390;
constexpr int IDC_PRINT_PRINTER = 7391;
constexpr int IDC_PRINT_FROM = 7392;
constexpr int IDC_PRINT_TO = 7393;

// Page images of another program's document
constexpr unsigned IDD_PRINT_TO_IMAGE = 202;
constexpr int IDC_PRINT_TO_IMAGE_STATUS = 1039;
constexpr int IDC_PRINT_TO_IMAGE_SKIP = 3;

}  // namespace resources::print
