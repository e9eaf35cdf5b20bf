// Number formatting that never depends on the user's locale: the program
// writes dates and amounts with "%f" into SQL and files, where the decimal
// point must be "." whatever LC_NUMERIC says.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform::sys {

// The value as "%.*f" prints it in the C locale ("%f" is precision 6).
std::string FormatDouble(double value, int precision = 6);

// snprintf / vsnprintf in the C locale: the same answers as the standard
// functions, with "." as the decimal point for every floating conversion.
int CSnprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int CVsnprintf(char* buffer, size_t size, const char* format, va_list args);

// The whole text, however long.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::sys
