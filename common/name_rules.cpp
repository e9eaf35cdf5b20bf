/*
 * Checks names character by character and finds free numbered ones. Both file name checks share
 * one scan that steps by whole characters, so positions count characters, not bytes.
 */
#include "common/name_rules.h"

#include "common/sjis_scan.h"

int FindForbiddenNameChar(std::string_view name) {
  int position = 0;
  for (size_t i = 0; i < name.size(); i += common::CharLengthAt(name, i)) {
    ++position;
    const char c = name[i];
    if (common::CharLengthAt(name, i) == 1 &&
        std::string_view(kForbiddenTitleChars).find(c) != std::string_view::npos) {
      return position;
    }
  }
  return 0;
}

int CheckFileNameChars(const std::string& name) {
  if (name.empty()) return -1;
  return FindForbiddenNameChar(name);
}

int CheckFileNameParts(const std::string& name, const std::string& extension) {
  if (name.empty()) return -1;
  if (extension.empty()) return -3;
  // The 5 is "." plus ".TXT": with a 3-byte extension, a 247-byte name passes (255) and a 248-byte
  // one gives -5.
  if (name.size() + extension.size() + 5 > kMaxFileNameBytes) return -5;
  if (int p = FindForbiddenNameChar(name)) return p;
  // The length check above keeps name positions below 1000, so the two ranges cannot overlap.
  if (int p = FindForbiddenNameChar(extension)) return 1000 + p;
  return 0;
}

std::string RepeatedName(std::string_view base, RepeatForm form, int number) {
  const std::string n = std::to_string(number);
  return form == RepeatForm::kSono ? std::string(base) + "その" + n
                                   : std::string(base) + "(" + n + ")";
}

std::optional<std::string> FirstFreeName(
    std::string_view base, RepeatRule rule,
    const std::function<std::optional<bool>(const std::string&)>& isTaken) {
  std::string candidate(base);
  // There is no upper limit; only a free name or a failed lookup ends the loop.
  for (int n = rule.firstNumber;; ++n) {
    const std::optional<bool> taken = isTaken(candidate);
    if (!taken) return std::nullopt;
    if (!*taken) return candidate;
    candidate = RepeatedName(base, rule.form, n);
  }
}
