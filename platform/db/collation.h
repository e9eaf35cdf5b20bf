// Text comparison of the desktop databases: the case of ASCII letters and of
// full-width Latin letters is not significant; everything else compares by
// code point.
#pragma once

#include <string_view>

struct sqlite3;

namespace platform::db {

// <0, 0 or >0 as `a` sorts before, with or after `b` (both UTF-8).
int CompareCaseFolded(std::string_view a, std::string_view b);

// Registers the collation (kCaseFoldCollation) on a connection.
int RegisterCaseFoldCollation(sqlite3* db);

}  // namespace platform::db
