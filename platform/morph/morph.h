// Morphological analysis of Japanese text: a text cut into its words with
// their part of speech and base form. The program speaks CP932; the
// analyser and its dictionary work in UTF-8, converted here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::morph {

enum class WordClass {
  Noun,        // common noun
  ProperNoun,  // names of people, places, organisations
  VerbalNoun,  // a noun that takes "する" (サ変接続)
  Number,      // a numeral
  OtherNoun,   // pronouns, dependent nouns, suffixes and the like
  Other,       // verbs, particles, symbols ...
};

struct Word {
  std::string surface;  // CP932, as it stands in the text
  std::string base;     // CP932 base form; the surface when the dictionary has none
  WordClass wordClass = WordClass::Other;
};

// The words of a CP932 text in order. False when the analyser cannot be
// started (no dictionary); `words` is then empty.
bool AnalyzeText(std::string_view cp932, std::vector<Word>& words);

// True when the analyser can be started.
bool IsAnalyzerAvailable();

}  // namespace platform::morph
