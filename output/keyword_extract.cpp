/*
 * Picks nouns out of CP932 text by way of the morphological analyser. ExtractNounTerms returns
 * them one by one in text order, repeats included; ExtractKeywords counts them together with the
 * compounds they form, scores the candidates and returns the best that fit. Both rely on
 * HasJapaneseCharacter to turn away Latin words, numbers and symbols, and both return an empty
 * list when the analysis fails.
 */
#include "output/keyword_extract.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/text/cp932.h"

namespace {

using platform::morph::Word;
using platform::morph::WordClass;

bool IsContentNoun(WordClass c) {
  return c == WordClass::Noun || c == WordClass::ProperNoun || c == WordClass::VerbalNoun;
}

size_t CharCount(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count)
    i += platform::text::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  return count;
}

struct Candidate {
  int count = 0;
  // Order of first addition, which settles equal scores. Within a run the compound is added after
  // its parts, when the run ends.
  size_t first = 0;
  bool proper = false;
};

}  // namespace

bool HasJapaneseCharacter(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xA6 && c <= 0xDF) return true;  // half-width kana
    if (!platform::text::IsLeadByte(c) || i + 1 >= text.size()) continue;
    const unsigned char t = static_cast<unsigned char>(text[i + 1]);
    // The trail byte is skipped; read on its own, it could pass for half-width kana.
    ++i;
    // Row 0x81 holds symbols, 0x82 up to 0x8259 full-width Latin and digits.
    if (c == 0x81) continue;
    if (c == 0x82 && t < 0x9F) continue;
    return true;
  }
  return false;
}

std::vector<std::string> ExtractNounTerms(const std::string& cp932) {
  std::vector<Word> words;
  std::vector<std::string> terms;
  if (!platform::morph::AnalyzeText(cp932, words)) return terms;
  for (const Word& word : words)
    if (IsContentNoun(word.wordClass) && HasJapaneseCharacter(word.base) &&
        (CharCount(word.base) > 1 || word.wordClass == WordClass::ProperNoun))
      terms.push_back(word.base);
  return terms;
}

std::vector<std::string> ExtractKeywords(const std::string& cp932, int limit) {
  std::vector<Word> words;
  std::vector<std::string> out;
  if (limit <= 0 || !platform::morph::AnalyzeText(cp932, words)) return out;
  std::map<std::string, Candidate> candidates;
  size_t order = 0;
  auto add = [&](const std::string& text, bool proper) {
    if (text.empty() || !HasJapaneseCharacter(text)) return;
    if (CharCount(text) < 2) return;
    Candidate& c = candidates[text];
    if (c.count++ == 0) c.first = order++;
    c.proper = c.proper || proper;
  };
  // Runs of nouns make compound keywords ("請求書" and "発行" in
  // "請求書発行" give "請求書発行"); the single nouns count as well.
  std::string run;
  int runLength = 0;
  bool runProper = false;
  auto endRun = [&] {
    // A run of one noun has already been added by itself and would be counted twice.
    if (runLength > 1) add(run, runProper);
    run.clear();
    runLength = 0;
    runProper = false;
  };
  for (const Word& word : words) {
    if (IsContentNoun(word.wordClass)) {
      // A noun that `add` refuses, such as a single character, still lengthens the run.
      run += word.surface;
      ++runLength;
      runProper = runProper || word.wordClass == WordClass::ProperNoun;
      add(word.surface, word.wordClass == WordClass::ProperNoun);
    } else {
      endRun();
    }
  }
  endRun();
  std::vector<std::pair<std::string, Candidate>> ranked(candidates.begin(), candidates.end());
  auto score = [](const std::pair<std::string, Candidate>& c) {
    // Three characters found twice score 2 * (1 + log2(4)) = 6, seven characters found once 1 +
    // log2(8) = 4; a proper noun gains 1.
    return c.second.count * (1.0 + std::log2(1.0 + static_cast<double>(CharCount(c.first)))) +
           (c.second.proper ? 1.0 : 0.0);
  };
  std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
    const double sa = score(a), sb = score(b);
    if (sa != sb) return sa > sb;
    return a.second.first < b.second.first;
  });
  size_t bytes = 0;
  for (const auto& [text, candidate] : ranked) {
    if (static_cast<int>(out.size()) >= limit) break;
    // The first keyword that does not fit ends the list, even if a shorter one follows.
    if (bytes + text.size() + 1 > static_cast<size_t>(KEYWORD_EXTRACT_BUFFER)) break;
    bytes += text.size() + 1;
    out.push_back(text);
  }
  return out;
}
