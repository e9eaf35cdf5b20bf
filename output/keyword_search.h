// The keyword search engine: a self-contained matcher for Shift-JIS (CP932)
// text. Up to three keyword strings are compiled into groups of variant forms
// (full-width, half-width, case and kana-size forms); a text is a hit when a
// variant of one group matches at some character and every other compiled
// group occurs within the same window of the text.
//
// The engine keeps one compiled search in process-wide fixed-size tables and
// allocates nothing; it is used from the user-interface thread only and is not
// re-entrant. Every scan advances by whole characters: a lead byte and the byte
// after it are one character, so the trail byte of a double-byte character is
// never taken for an ASCII letter.
//
// Calling order: KeywordSearchInit, any KeywordSearchAddDelimiter,
// KeywordSearchSetOptions, CompileSearchKeywords, then for each text
// SearchTextBuffer and KeywordSearchClose, and KeywordSearchEnd at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// How a variant must stand in the text.
enum KeywordMatchMode : std::uint8_t {
  KEYWORD_MATCH_WHOLE_WORD = 0,  // a word boundary before and after the match
  KEYWORD_MATCH_WORD_START = 1,  // a word boundary before the match
  KEYWORD_MATCH_WORD_END = 2,    // a word boundary after the match
  KEYWORD_MATCH_ANYWHERE = 3,
};

constexpr int KEYWORD_GROUP_COUNT = 3;
constexpr int KEYWORD_MAX_VARIANTS = 240;    // per group
constexpr int KEYWORD_MAX_TEXT = 130;        // bytes of one variant's text
constexpr int KEYWORD_SLOT_SIZE = 135;       // fixed slot holding a variant's text and NUL
constexpr int KEYWORD_MAX_TERMS = 60;        // terms of one keyword string
constexpr int KEYWORD_MAX_QUOTED = 128;      // bytes between the quotes of a term
constexpr int KEYWORD_MAX_DELIMITERS = 128;  // entries of each delimiter table
constexpr int KEYWORD_WINDOW_STEP = 30720;   // start positions of one window
constexpr int KEYWORD_WINDOW_CONTEXT = 256;  // bytes a window repeats of the one before
constexpr int KEYWORD_WINDOW_SIZE = 31232;   // bytes of text one window holds

// The options as KeywordSearchInit sets them.
constexpr short KEYWORD_DEFAULT_MATCH_MODE = KEYWORD_MATCH_ANYWHERE;
constexpr short KEYWORD_DEFAULT_SIMILARITY = 100;

// Empties both delimiter tables and the three groups and restores the option
// defaults. Returns 1.
short KeywordSearchInit();

// Adds the double-byte delimiter (leadOrByte, trailByte) when leadOrByte is a
// lead byte, else the single byte leadOrByte. Inside a match the text's
// delimiters are skipped (CR and LF let keywords match across line breaks).
// Returns 0 without change when that table already holds 128 entries.
short KeywordSearchAddDelimiter(unsigned char leadOrByte, unsigned char trailByte);

// defaultMatchMode: the mode of a term without marks (stored unchanged; a
// value above 3 matches anywhere). widthVariants, caseVariants: any non-zero
// value is 1. similarity: percent, clamped to 0..100; 100 is exact matching.
// Returns 1.
short KeywordSearchSetOptions(short defaultMatchMode, short widthVariants, short caseVariants,
                              short similarity);

// Compiles up to three NUL-terminated keyword strings (null or empty leaves
// its group empty) into groups 0, 1 and 2. A string holds alternatives
// separated by the operator #OR#; all compiled strings must be found. Returns
// 1 when at least one variant with text results; 0 when every string is null,
// when a string does not parse or expands past a group's room, or when only
// empty variants result. A failed compile leaves nothing searchable.
short CompileSearchKeywords(const char* string1, const char* string2, const char* string3);

// Searches a NUL-terminated text. Returns 1 at the first hit, else 0.
short SearchTextBuffer(const char* text);
// The same for the text of at most `length` bytes at `text` (it ends at a
// NUL within them, else after them): a text mapped from a file can be
// searched where it lies, without a copy to end it.
short SearchTextBufferLength(const char* text, std::size_t length);

// Ends the search of one text and forgets its window. Returns 1.
short KeywordSearchClose();

// Ends the use of the engine; the tables stay. Returns 1.
short KeywordSearchEnd();

// ---------------------------------------------------------------------------
// The pieces of a compile, available on their own.

// Results of ParseKeywordString.
enum KeywordParseResult : int {
  KEYWORD_PARSE_BLANK = 0,            // nothing but bytes of 0x20 and below
  KEYWORD_PARSE_OK = 1,               // also when every term was dropped
  KEYWORD_PARSE_TERM_MISPLACED = -1,  // a term after a term, or a term too long
  KEYWORD_PARSE_TOO_MANY_TERMS = -2,
  KEYWORD_PARSE_UNCLOSED_QUOTE = -3,  // also a single double quote in a bare term
  KEYWORD_PARSE_TOO_MANY_TOKENS = -4,
  KEYWORD_PARSE_PARENTHESES = -5,  // unbalanced parentheses
  KEYWORD_PARSE_LONE_ASTERISK = -6,
};

// One term of a parsed keyword string: its text (literal double quotes
// resolved) and whether it was quoted. A term holds at most 130 bytes.
struct KeywordTerm {
  char text[KEYWORD_MAX_TEXT + 1];
  int length;
  bool quoted;
};

// Splits a keyword string into its terms; `terms` has room for
// KEYWORD_MAX_TERMS. Bare terms beginning with "$$" are dropped.
int ParseKeywordString(const char* string, KeywordTerm* terms, int& termCount);

// The text and KeywordMatchMode that a term's marks give: quoted text is a
// whole word; "*x*" anywhere, "*x" word end, "x*" word start; other terms take
// defaultMode. `text` receives at most 131 bytes.
std::uint8_t SetTermMatchModes(const KeywordTerm& term, std::uint8_t defaultMode, char* text);

// Variant forms. Each writes the NUL-terminated form of `text` to `out`, which
// has room for outSize bytes, and returns its byte length, or -1 when the form
// does not fit (or, for ToCapitalizedVariant, when the text has no such form).
int ToFullWidthVariant(const char* text, char* out, int outSize);
int ToHalfWidthVariant(const char* text, char* out, int outSize);
// The half-width form of the full-width form of `text`, with the prolonged
// sound mark kept full-width: half-width kana are often written with the
// full-width mark ("ｺーﾋー"), a form neither of the two above gives.
int ToHalfWidthKanaFullMarkVariant(const char* text, char* out, int outSize);
int ToLowerSmallKanaVariant(const char* text, char* out, int outSize);
int ToUpperLargeKanaVariant(const char* text, char* out, int outSize);
int ToCapitalizedVariant(const char* text, char* out, int outSize);

// The word-boundary class of the character starting at text[0] (`length`
// bytes available, 0 for none): 0 hiragana, 1 katakana, 2 kanji, 3 full-width
// Latin, 4 full-width digit, 5 other double-byte, 11 half-width katakana,
// 13 ASCII letter, 14 ASCII digit, 15 any other single byte or none.
int KeywordCharClass(const char* text, int length);
