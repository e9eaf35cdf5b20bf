// The characteristic keywords of a Japanese text: runs of nouns found by
// the morphological analysis, weighted by how often they occur and how
// long they are. Only keywords holding Japanese characters are offered.
#pragma once

#include <string>
#include <vector>

#include "platform/morph/morph.h"

constexpr int KEYWORD_EXTRACT_MAX = 10;
constexpr int KEYWORD_EXTRACT_BUFFER = 1024;  // bytes of all keywords, each with its NUL

// At most `limit` keywords of the CP932 text, best first; together with
// their terminating NULs they fit in KEYWORD_EXTRACT_BUFFER bytes. Empty
// when the text has no Japanese noun or the analyser is missing.
std::vector<std::string> ExtractKeywords(const std::string& cp932, int limit = KEYWORD_EXTRACT_MAX);

// The nouns of a text (common, proper and verbal nouns, base forms), in
// order: the terms the classification by content weighs.
std::vector<std::string> ExtractNounTerms(const std::string& cp932);

// True when the text holds a double-byte character other than full-width
// Latin letters, digits and symbols.
bool HasJapaneseCharacter(const std::string& cp932);
