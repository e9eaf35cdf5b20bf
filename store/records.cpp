/*
 * Replaces a byte array with a field's bytes, or empties it.
 */
#include "store/records.h"

void CopyVariantBytes(std::vector<BYTE>& out, const CDbValue& value) {
  if (value.GetKind() != CDbValue::kBytes) {
    out.clear();
    return;
  }
  std::string_view bytes = value.Data();
  out.assign(bytes.begin(), bytes.end());
}
