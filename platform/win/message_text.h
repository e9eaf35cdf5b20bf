// The system's message texts for Win32 error codes (FormatMessage with
// FORMAT_MESSAGE_FROM_SYSTEM), in Japanese as the program's users read them.
#pragma once

#include <cstdarg>

#include "platform/win/wintypes.h"

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Copies the system's text for `messageId` (ending with "\r\n", as the
// system's texts do) and returns its length. Only FORMAT_MESSAGE_FROM_SYSTEM
// (with FORMAT_MESSAGE_IGNORE_INSERTS) is offered; `source`, `languageId` and
// `arguments` are not used. 0 with ERROR_MR_MID_NOT_FOUND for a code without
// a text, ERROR_INSUFFICIENT_BUFFER when the text does not fit,
// ERROR_INVALID_PARAMETER for other flags.
DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                    DWORD size, va_list* arguments);
