#include "platform/db/sql_translate.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace platform::db {
namespace {

enum class Tok {
  Space,
  Word,    // a bare name or keyword
  Ident,   // a quoted name; text holds the name itself
  String,  // a string literal; text holds the value itself
  Number,
  Punct,
};

struct Token {
  Tok kind;
  std::string text;
};

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c >= 0x80;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// "[’]" inside a literal stands for the full-width apostrophe itself: the
// program writes it that way so that the apostrophe can never be taken for
// the end of the literal.
std::string UnescapeBracketApostrophe(std::string value) {
  static constexpr std::string_view kEscaped = "[\xE2\x80\x99]";
  static constexpr std::string_view kPlain = "\xE2\x80\x99";
  size_t pos = 0;
  while ((pos = value.find(kEscaped, pos)) != std::string::npos) {
    value.replace(pos, kEscaped.size(), kPlain);
    pos += kPlain.size();
  }
  return value;
}

// Splits a statement into tokens. In the dialect (`dialect` true) "..." is a
// string and [...] a name; in SQLite's own syntax "..." is a name.
bool Tokenize(std::string_view s, bool dialect, std::vector<Token>& out, std::string& detail) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    if (IsSpace(c)) {
      while (i < n && IsSpace(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Space, std::string(s.substr(start, i - start))});
    } else if (c == '[' && dialect) {
      size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) {
        detail = std::string(s.substr(start, 40));
        return false;
      }
      out.push_back({Tok::Ident, std::string(s.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (c == '\'' || c == '"' || c == '`') {
      const char quote = static_cast<char>(c);
      std::string value;
      ++i;
      bool closed = false;
      while (i < n) {
        if (s[i] == quote) {
          if (i + 1 < n && s[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += s[i++];
      }
      if (!closed) {
        detail = std::string(s.substr(start, 40));
        return false;
      }
      bool isString = quote == '\'' || (quote == '"' && dialect);
      if (isString) {
        out.push_back({Tok::String, dialect ? UnescapeBracketApostrophe(std::move(value)) : value});
      } else {
        out.push_back({Tok::Ident, std::move(value)});
      }
    } else if (IsDigit(c) ||
               (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (IsDigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && IsDigit(static_cast<unsigned char>(s[j]))) {
          i = j;
          while (i < n && IsDigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      out.push_back({Tok::Number, std::string(s.substr(start, i - start))});
    } else if (IsWordChar(c)) {
      while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Word, std::string(s.substr(start, i - start))});
    } else {
      static constexpr std::string_view kPairs[] = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>"};
      size_t len = 1;
      for (std::string_view p : kPairs) {
        if (s.substr(i, 2) == p) len = 2;
      }
      out.push_back({Tok::Punct, std::string(s.substr(i, len))});
      i += len;
    }
  }
  return true;
}

bool IsWord(const Token& t, std::string_view upperWord) {
  return t.kind == Tok::Word && Upper(t.text) == upperWord;
}
bool IsPunct(const Token& t, std::string_view p) { return t.kind == Tok::Punct && t.text == p; }
bool IsName(const Token& t) { return t.kind == Tok::Word || t.kind == Tok::Ident; }

// Index of the next token that is not blank, or `tokens.size()`.
size_t NextSolid(const std::vector<Token>& tokens, size_t from) {
  while (from < tokens.size() && tokens[from].kind == Tok::Space) ++from;
  return from;
}
std::optional<size_t> PrevSolid(const std::vector<Token>& tokens, size_t before) {
  while (before > 0) {
    --before;
    if (tokens[before].kind != Tok::Space) return before;
  }
  return std::nullopt;
}

std::string Emit(const std::vector<Token>& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Tok::Ident:
        out += QuoteIdentifier(t.text);
        break;
      case Tok::String: {
        out += '\'';
        for (char c : t.text) {
          if (c == '\'') out += '\'';
          out += c;
        }
        out += '\'';
        break;
      }
      default:
        // "--" and "/*" start comments in SQLite but are two operators in
        // the dialect ("PageNo = --3", or "x-True" once yes is -1): keep
        // them apart.
        if (!out.empty() && !t.text.empty() &&
            ((out.back() == '-' && t.text[0] == '-') || (out.back() == '/' && t.text[0] == '*'))) {
          out += ' ';
        }
        out += t.text;
        break;
    }
  }
  return out;
}

// ---- DDL -------------------------------------------------------------------

enum class ColumnFamily { Unknown, Integer, Counter, Real, Date, YesNo, Text, Memo, Binary };

ColumnFamily FamilyOf(const std::string& upperType) {
  static const struct {
    const char* name;
    ColumnFamily family;
  } kTypes[] = {
      {"LONG", ColumnFamily::Integer},
      {"INTEGER", ColumnFamily::Integer},
      {"INT", ColumnFamily::Integer},
      {"INTEGER4", ColumnFamily::Integer},
      {"INTEGER2", ColumnFamily::Integer},
      {"INTEGER1", ColumnFamily::Integer},
      {"SHORT", ColumnFamily::Integer},
      {"SMALLINT", ColumnFamily::Integer},
      {"BYTE", ColumnFamily::Integer},
      {"TINYINT", ColumnFamily::Integer},
      {"BIGINT", ColumnFamily::Integer},
      {"COUNTER", ColumnFamily::Counter},
      {"AUTOINCREMENT", ColumnFamily::Counter},
      {"IDENTITY", ColumnFamily::Counter},
      {"SINGLE", ColumnFamily::Real},
      {"DOUBLE", ColumnFamily::Real},
      {"FLOAT", ColumnFamily::Real},
      {"FLOAT4", ColumnFamily::Real},
      {"FLOAT8", ColumnFamily::Real},
      {"REAL", ColumnFamily::Real},
      {"IEEESINGLE", ColumnFamily::Real},
      {"IEEEDOUBLE", ColumnFamily::Real},
      {"NUMBER", ColumnFamily::Real},
      {"CURRENCY", ColumnFamily::Real},
      {"MONEY", ColumnFamily::Real},
      {"DECIMAL", ColumnFamily::Real},
      {"NUMERIC", ColumnFamily::Real},
      {"DEC", ColumnFamily::Real},
      {"DATETIME", ColumnFamily::Date},
      {"DATE", ColumnFamily::Date},
      {"TIME", ColumnFamily::Date},
      {"TIMESTAMP", ColumnFamily::Date},
      {"YESNO", ColumnFamily::YesNo},
      {"BIT", ColumnFamily::YesNo},
      {"LOGICAL", ColumnFamily::YesNo},
      {"LOGICAL1", ColumnFamily::YesNo},
      {"BOOLEAN", ColumnFamily::YesNo},
      {"TEXT", ColumnFamily::Text},
      {"CHAR", ColumnFamily::Text},
      {"VARCHAR", ColumnFamily::Text},
      {"CHARACTER", ColumnFamily::Text},
      {"STRING", ColumnFamily::Text},
      {"ALPHANUMERIC", ColumnFamily::Text},
      {"NCHAR", ColumnFamily::Text},
      {"NVARCHAR", ColumnFamily::Text},
      {"GUID", ColumnFamily::Text},
      {"MEMO", ColumnFamily::Memo},
      {"LONGTEXT", ColumnFamily::Memo},
      {"LONGCHAR", ColumnFamily::Memo},
      {"NOTE", ColumnFamily::Memo},
      {"NTEXT", ColumnFamily::Memo},
      {"LONGBINARY", ColumnFamily::Binary},
      {"OLEOBJECT", ColumnFamily::Binary},
      {"GENERAL", ColumnFamily::Binary},
      {"IMAGE", ColumnFamily::Binary},
      {"BINARY", ColumnFamily::Binary},
      {"VARBINARY", ColumnFamily::Binary},
      {"BLOB", ColumnFamily::Binary},
  };
  for (const auto& t : kTypes) {
    if (upperType == t.name) return t.family;
  }
  return ColumnFamily::Unknown;
}

// Rewrites one column definition (the tokens [begin, end)) in place.
void RewriteColumnDefinition(std::vector<Token>& tokens, size_t begin, size_t end) {
  size_t nameAt = NextSolid(tokens, begin);
  if (nameAt >= end || !IsName(tokens[nameAt])) return;
  size_t typeAt = NextSolid(tokens, nameAt + 1);
  if (typeAt >= end || tokens[typeAt].kind != Tok::Word) return;
  std::string upperType = Upper(tokens[typeAt].text);
  ColumnFamily family = FamilyOf(upperType);
  if (family == ColumnFamily::Unknown) return;

  // The type may carry a size, "(50)" or "(1,1)", and "DOUBLE PRECISION" /
  // "CHARACTER VARYING" are one type.
  size_t typeEnd = typeAt + 1;
  size_t after = NextSolid(tokens, typeEnd);
  if (after < end && (IsWord(tokens[after], "PRECISION") || IsWord(tokens[after], "VARYING"))) {
    typeEnd = after + 1;
    after = NextSolid(tokens, typeEnd);
  }
  std::string size;
  if (after < end && IsPunct(tokens[after], "(")) {
    size_t close = after + 1;
    while (close < end && !IsPunct(tokens[close], ")")) ++close;
    if (close >= end) return;
    for (size_t k = after + 1; k < close; ++k) size += tokens[k].text;
    typeEnd = close + 1;
  }

  // Constraints that follow the type; text compression has no meaning here.
  bool hasCollate = false;
  size_t primaryKeyEnd = 0;
  for (size_t k = typeEnd; k < end; ++k) {
    if (IsWord(tokens[k], "COLLATE")) hasCollate = true;
    if (IsWord(tokens[k], "WITH")) {
      size_t next = NextSolid(tokens, k + 1);
      if (next < end && (IsWord(tokens[next], "COMPRESSION") || IsWord(tokens[next], "COMP"))) {
        tokens[k].text.clear();
        tokens[next].text.clear();
        tokens[k].kind = tokens[next].kind = Tok::Space;
      }
    }
    if (IsWord(tokens[k], "PRIMARY")) {
      size_t key = NextSolid(tokens, k + 1);
      if (key < end && IsWord(tokens[key], "KEY")) primaryKeyEnd = key + 1;
    }
  }

  std::string declaration;
  switch (family) {
    case ColumnFamily::Integer:
      declaration = "INTEGER";
      break;
    case ColumnFamily::Counter:
      // A counter never hands out a number twice, even after deletes.
      if (primaryKeyEnd != 0) {
        declaration = "INTEGER";
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(primaryKeyEnd),
                      Token{Tok::Word, " AUTOINCREMENT"});
      } else {
        declaration = "INTEGER PRIMARY KEY AUTOINCREMENT";
      }
      break;
    case ColumnFamily::Real:
      declaration = "REAL";
      break;
    case ColumnFamily::Date:
      // REAL affinity keeps a date at midnight a real day number.
      declaration = "DATETIME REAL";
      break;
    case ColumnFamily::YesNo:
      declaration = "BOOLEAN";
      break;
    case ColumnFamily::Text:
    case ColumnFamily::Memo:
      declaration = "TEXT";
      if (family == ColumnFamily::Text && !size.empty()) declaration += "(" + size + ")";
      if (!hasCollate) declaration += std::string(" COLLATE ") + kCaseFoldCollation;
      break;
    case ColumnFamily::Binary:
      declaration = "BLOB";
      break;
    case ColumnFamily::Unknown:
      return;
  }
  tokens[typeAt] = Token{Tok::Word, declaration};
  for (size_t k = typeAt + 1; k < typeEnd; ++k) tokens[k] = Token{Tok::Space, ""};
}

void RewriteCreateTable(std::vector<Token>& tokens, size_t tableAt) {
  size_t open = tableAt + 1;
  while (open < tokens.size() && !IsPunct(tokens[open], "(")) ++open;
  if (open >= tokens.size()) return;
  // Column definitions are split at the commas of the outer parentheses;
  // rewriting one may insert a token, so the walk re-reads the size.
  int depth = 0;
  size_t defBegin = open + 1;
  for (size_t k = open; k < tokens.size(); ++k) {
    if (IsPunct(tokens[k], "(")) {
      ++depth;
      continue;
    }
    bool closesList = IsPunct(tokens[k], ")") && depth == 1;
    if (IsPunct(tokens[k], ")")) --depth;
    if ((IsPunct(tokens[k], ",") && depth == 1) || closesList) {
      size_t first = NextSolid(tokens, defBegin);
      bool tableConstraint =
          first < k && (IsWord(tokens[first], "CONSTRAINT") || IsWord(tokens[first], "PRIMARY") ||
                        IsWord(tokens[first], "UNIQUE") || IsWord(tokens[first], "FOREIGN") ||
                        IsWord(tokens[first], "CHECK"));
      if (!tableConstraint) {
        size_t before = tokens.size();
        RewriteColumnDefinition(tokens, defBegin, k);
        k += tokens.size() - before;
      }
      defBegin = k + 1;
      if (closesList) break;
    }
  }
}

void RewriteAlterTable(std::vector<Token>& tokens, size_t alterAt) {
  for (size_t k = alterAt; k < tokens.size(); ++k) {
    if (IsWord(tokens[k], "ADD")) {
      size_t def = NextSolid(tokens, k + 1);
      if (def < tokens.size() && IsWord(tokens[def], "COLUMN")) def = def + 1;
      if (def < tokens.size() && IsWord(tokens[NextSolid(tokens, def)], "CONSTRAINT")) return;
      RewriteColumnDefinition(tokens, def, tokens.size());
      return;
    }
  }
}

// ---- INSERT INTO t SELECT ----------------------------------------------------

bool IsClauseWord(const Token& t) {
  static constexpr std::string_view kWords[] = {"FROM",  "WHERE",  "GROUP",     "ORDER", "HAVING",
                                                "UNION", "EXCEPT", "INTERSECT", "LIMIT", "WINDOW"};
  if (t.kind != Tok::Word) return false;
  std::string u = Upper(t.text);
  for (std::string_view w : kWords) {
    if (u == w) return true;
  }
  return false;
}

// The name a result column of a SELECT list gives its value: the alias after
// AS, or the column's own name for a plain column reference.
std::optional<std::string> ResultColumnName(const std::vector<Token>& tokens, size_t begin,
                                            size_t end) {
  std::vector<size_t> solid;
  for (size_t k = begin; k < end; ++k) {
    if (tokens[k].kind != Tok::Space) solid.push_back(k);
  }
  if (solid.empty()) return std::nullopt;
  const Token& last = tokens[solid.back()];
  if (solid.size() >= 3 && IsWord(tokens[solid[solid.size() - 2]], "AS") && IsName(last)) {
    return last.text;
  }
  if (solid.size() == 1 && IsName(last) && !IsWord(last, "NULL")) return last.text;
  if (solid.size() == 3 && IsName(tokens[solid[0]]) && IsPunct(tokens[solid[1]], ".") &&
      IsName(last)) {
    return last.text;
  }
  return std::nullopt;
}

// The dialect fills the columns of "INSERT INTO t SELECT x AS a, y AS b" by
// name, SQLite by position: name them.
void AddInsertColumnList(std::vector<Token>& tokens, size_t insertAt) {
  size_t into = NextSolid(tokens, insertAt + 1);
  if (into >= tokens.size() || !IsWord(tokens[into], "INTO")) return;
  size_t name = NextSolid(tokens, into + 1);
  if (name >= tokens.size() || !IsName(tokens[name])) return;
  size_t nameEnd = name + 1;
  size_t dot = NextSolid(tokens, nameEnd);
  if (dot < tokens.size() && IsPunct(tokens[dot], ".")) {
    size_t second = NextSolid(tokens, dot + 1);
    if (second >= tokens.size() || !IsName(tokens[second])) return;
    nameEnd = second + 1;
  }
  size_t select = NextSolid(tokens, nameEnd);
  if (select >= tokens.size() || !IsWord(tokens[select], "SELECT")) return;

  size_t item = NextSolid(tokens, select + 1);
  if (item < tokens.size() && (IsWord(tokens[item], "ALL") || IsWord(tokens[item], "DISTINCT"))) {
    ++item;
  }
  std::vector<std::string> names;
  int depth = 0;
  size_t k = item;
  for (; k <= tokens.size(); ++k) {
    bool atEnd =
        k == tokens.size() || IsPunct(tokens[k], ";") || (depth == 0 && IsClauseWord(tokens[k]));
    if (atEnd || (depth == 0 && IsPunct(tokens[k], ","))) {
      std::optional<std::string> n = ResultColumnName(tokens, item, k);
      if (!n) return;
      names.push_back(*n);
      item = k + 1;
      if (atEnd) break;
      continue;
    }
    if (IsPunct(tokens[k], "(")) ++depth;
    if (IsPunct(tokens[k], ")")) --depth;
  }
  if (names.empty()) return;
  std::string list = "(";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) list += ",";
    list += QuoteIdentifier(names[i]);
  }
  list += ")";
  tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(nameEnd), Token{Tok::Word, list});
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

SqlProblem TranslateSql(std::string_view dialectUtf8, std::string& sqlite, std::string& detail) {
  sqlite.clear();
  detail.clear();
  std::vector<Token> tokens;
  if (!Tokenize(dialectUtf8, true, tokens, detail)) return SqlProblem::Unterminated;

  // One statement only: a ";" may end it, nothing may follow.
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (!IsPunct(tokens[k], ";")) continue;
    for (size_t rest = k + 1; rest < tokens.size(); ++rest) {
      if (tokens[rest].kind != Tok::Space && !IsPunct(tokens[rest], ";")) {
        detail = tokens[rest].text;
        return SqlProblem::TrailingText;
      }
    }
    tokens.resize(k);
    break;
  }
  size_t first = NextSolid(tokens, 0);
  if (first >= tokens.size()) return SqlProblem::Empty;

  for (size_t k = 0; k < tokens.size(); ++k) {
    Token& t = tokens[k];
    if (t.kind == Tok::Word && (IsWord(t, "TRUE") || IsWord(t, "FALSE"))) {
      // Yes is -1 in these databases, not SQLite's 1.
      auto prev = PrevSolid(tokens, k);
      size_t next = NextSolid(tokens, k + 1);
      bool qualified =
          (prev && IsPunct(tokens[*prev], ".")) ||
          (next < tokens.size() && (IsPunct(tokens[next], ".") || IsPunct(tokens[next], "(")));
      if (!qualified) t = Token{Tok::Number, IsWord(t, "TRUE") ? "-1" : "0"};
    } else if (t.kind == Tok::Punct && (t.text == "<>" || t.text == "!=")) {
      // "x <> NULL" asks for the rows that hold a value.
      size_t next = NextSolid(tokens, k + 1);
      if (next < tokens.size() && IsWord(tokens[next], "NULL")) {
        // "x<>NULL" is written without blanks too; the words need them.
        bool blankBefore = k > 0 && tokens[k - 1].kind == Tok::Space;
        bool blankAfter = tokens[k + 1].kind == Tok::Space;
        t = Token{Tok::Word,
                  std::string(blankBefore ? "" : " ") + "IS NOT" + (blankAfter ? "" : " ")};
      }
    }
  }

  if (IsWord(tokens[first], "CREATE")) {
    size_t what = NextSolid(tokens, first + 1);
    if (what < tokens.size() && (IsWord(tokens[what], "TEMP") || IsWord(tokens[what], "TEMPORARY")))
      what = NextSolid(tokens, what + 1);
    if (what < tokens.size() && IsWord(tokens[what], "TABLE")) RewriteCreateTable(tokens, what);
  } else if (IsWord(tokens[first], "ALTER")) {
    RewriteAlterTable(tokens, first);
  } else if (IsWord(tokens[first], "INSERT")) {
    AddInsertColumnList(tokens, first);
  }
  sqlite = Emit(tokens);
  return SqlProblem::None;
}

bool AppendRowIdColumn(std::string_view sqliteSelect, std::string& out) {
  out.clear();
  std::vector<Token> tokens;
  std::string detail;
  if (!Tokenize(sqliteSelect, false, tokens, detail)) return false;
  size_t select = NextSolid(tokens, 0);
  if (select >= tokens.size() || !IsWord(tokens[select], "SELECT")) return false;
  size_t afterSelect = NextSolid(tokens, select + 1);
  if (afterSelect < tokens.size() && IsWord(tokens[afterSelect], "DISTINCT")) return false;

  int depth = 0;
  size_t from = tokens.size();
  for (size_t k = select + 1; k < tokens.size(); ++k) {
    if (IsPunct(tokens[k], "(")) ++depth;
    if (IsPunct(tokens[k], ")")) --depth;
    if (depth == 0 && IsWord(tokens[k], "FROM")) {
      from = k;
      break;
    }
  }
  if (from == tokens.size()) return false;

  // FROM name [. name] [[AS] alias], then nothing or WHERE / ORDER / LIMIT.
  size_t k = NextSolid(tokens, from + 1);
  if (k >= tokens.size() || !IsName(tokens[k])) return false;
  std::string qualifier = QuoteIdentifier(tokens[k].text);
  k = NextSolid(tokens, k + 1);
  if (k < tokens.size() && IsPunct(tokens[k], ".")) {
    k = NextSolid(tokens, k + 1);
    if (k >= tokens.size() || !IsName(tokens[k])) return false;
    qualifier += "." + QuoteIdentifier(tokens[k].text);
    k = NextSolid(tokens, k + 1);
  }
  auto endsTableRef = [&](size_t at) {
    return at >= tokens.size() || IsWord(tokens[at], "WHERE") || IsWord(tokens[at], "ORDER") ||
           IsWord(tokens[at], "LIMIT");
  };
  if (!endsTableRef(k)) {
    if (IsWord(tokens[k], "AS")) k = NextSolid(tokens, k + 1);
    if (k >= tokens.size() || !IsName(tokens[k]) || IsClauseWord(tokens[k])) return false;
    qualifier = QuoteIdentifier(tokens[k].text);
    k = NextSolid(tokens, k + 1);
    if (!endsTableRef(k)) return false;
  }
  depth = 0;
  for (size_t j = k; j < tokens.size(); ++j) {
    if (IsPunct(tokens[j], "(")) ++depth;
    if (IsPunct(tokens[j], ")")) --depth;
    if (depth == 0 &&
        (IsWord(tokens[j], "GROUP") || IsWord(tokens[j], "HAVING") || IsWord(tokens[j], "UNION") ||
         IsWord(tokens[j], "EXCEPT") || IsWord(tokens[j], "INTERSECT"))) {
      return false;
    }
  }
  std::vector<Token> result(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(from));
  result.push_back(Token{Tok::Word, ", " + qualifier + "._rowid_ "});
  result.insert(result.end(), tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end());
  out = Emit(result);
  return true;
}

}  // namespace platform::db
