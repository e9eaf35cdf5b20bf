// Before the program makes a database file where none was, or puts one in
// the place of another, nothing may lie beside it under a name the database
// engine takes for one of its own files beside that database (a journal, a
// write-ahead log, shared memory or a super-journal; see
// platform/db/companions.h): the engine would play a user's file of such a
// name into the new database, or delete it. The desktop is then refused
// with a message that names the file, which stays as it is.
#pragma once

#include <string>
#include <vector>

// The path of the first entry of the folder of `databasePaths` (Windows
// paths of database files, all in one folder) that bears the name of one
// of the engine's files beside one of them, or one of the names
// `alsoTaken` (file names the program is about to make there); letters
// compare without regard to ASCII case. Empty when there is none, or when
// the folder cannot be listed (making the files then fails on its own).
std::string FindTakenEngineName(const std::vector<std::string>& databasePaths,
                                const std::vector<std::string>& alsoTaken = {});

// The message that refuses to make a desktop's database beside the file
// `path` (a Windows path): it names the file as the user knows it.
std::string TakenEngineNameText(const std::string& path);
