// The files the engine keeps beside a database file while it writes it: its
// rollback journal ("<file>-journal"), its write-ahead log and shared memory
// ("-wal", "-shm", written by other programs that open the file in that
// mode), and the super-journal of a commit that spans several files, the
// main file and an attached one ("<main file>-mj" and eight or nine
// hexadecimal digits), which lists the journals of the commit's files until
// the commit is done. Those beside a file the program opens are never
// documents; the same names beside any other file are only names.
#pragma once

#include <string_view>

namespace platform::db {

// The name of the database file whose companion `name` is (a part of
// `name`), or an empty view when `name` is no companion's name. The
// suffixes compare without regard to ASCII case.
std::string_view DatabaseOfCompanion(std::string_view name);

}  // namespace platform::db
