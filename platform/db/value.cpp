/*
 * Stores one database value as a kind tag plus a payload and converts it on reading. Integers have
 * their own member, reals and dates share m_real, and text and bytes share m_data. A setter
 * changes the tag and its own payload and may leave an old number in the other member, so each
 * reader switches on m_kind first. Kinds that a reader does not cover come out as zero, empty or
 * false.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/db/ado.h"

CDbValue CDbValue::Integer(long long value) {
  CDbValue v;
  v.SetInteger(value);
  return v;
}

CDbValue CDbValue::Real(double value) {
  CDbValue v;
  v.SetReal(value);
  return v;
}

CDbValue CDbValue::Date(double dayNumber) {
  CDbValue v;
  v.SetDate(dayNumber);
  return v;
}

CDbValue CDbValue::Text(std::string_view cp932) {
  CDbValue v;
  v.SetText(cp932);
  return v;
}

CDbValue CDbValue::Bytes(const void* data, size_t size) {
  CDbValue v;
  v.SetBytes(data, size);
  return v;
}

void CDbValue::SetNull() {
  m_kind = kNull;
  m_data.clear();
}

void CDbValue::SetInteger(long long value) {
  m_kind = kInteger;
  m_integer = value;
  m_data.clear();
}

void CDbValue::SetReal(double value) {
  m_kind = kReal;
  m_real = value;
  m_data.clear();
}

void CDbValue::SetDate(double dayNumber) {
  m_kind = kDate;
  m_real = dayNumber;
  m_data.clear();
}

void CDbValue::SetText(std::string_view cp932) {
  m_kind = kText;
  m_data.assign(cp932.data(), cp932.size());
}

void CDbValue::SetBytes(const void* data, size_t size) {
  m_kind = kBytes;
  m_data.assign(static_cast<const char*>(data), size);
}

long long CDbValue::AsInt64() const {
  switch (m_kind) {
    case kInteger:
      return m_integer;
    case kReal:
    case kDate:
      // Round half to even, as a variant conversion does.
      return static_cast<long long>(std::nearbyint(m_real));
    case kText:
      // Reads leading digits and stops at the first other character: "12.7" gives 12, and text
      // without a number gives 0.
      return std::strtoll(m_data.c_str(), nullptr, 10);
    default:
      return 0;
  }
}

LONG CDbValue::AsLong() const { return static_cast<LONG>(AsInt64()); }

double CDbValue::AsDouble() const {
  switch (m_kind) {
    case kInteger:
      return static_cast<double>(m_integer);
    case kReal:
    case kDate:
      return m_real;
    case kText:
      return std::strtod(m_data.c_str(), nullptr);
    default:
      return 0;
  }
}

// Plain numbers count as day numbers too. For the other kinds *dayNumber is left untouched; a null
// pointer just asks whether there is a date.
bool CDbValue::AsDate(double* dayNumber) const {
  switch (m_kind) {
    case kInteger:
    case kReal:
    case kDate:
      if (dayNumber) *dayNumber = AsDouble();
      return true;
    default:
      return false;
  }
}

std::string CDbValue::AsText() const {
  char buffer[64];
  switch (m_kind) {
    case kInteger:
      std::snprintf(buffer, sizeof(buffer), "%lld", m_integer);
      return buffer;
    case kReal:
    case kDate:
      // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3. A date prints
      // as its day number.
      std::snprintf(buffer, sizeof(buffer), "%.15g", m_real);
      return buffer;
    case kText:
    case kBytes:
      return m_data;
    default:
      return {};
  }
}

std::vector<BYTE> CDbValue::AsBytes() const {
  if (m_kind == kText || m_kind == kBytes) return std::vector<BYTE>(m_data.begin(), m_data.end());
  return {};
}
