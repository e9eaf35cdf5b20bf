// The one description of the desktop database files (resources/db), from
// which the build makes the templates: each file with its tables, their
// columns in their order, and their indexes.
//
//   file qx7.mdb                      starts a file
//   table ItemMST                     starts a table of it
//     ItemNo COUNTER                  a column: name, type and constraints
//   index ItemFolder ON ItemMST(...)  an index of the file
//
// "#" starts a comment. Types and constraints are the DDL of the database
// layer (COUNTER, LONG, TEXT(n), DATETIME, YESNO, LONGBINARY, PRIMARY KEY...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SchemaColumn {
  std::string name;
  std::string definition;  // type and constraints
};

struct SchemaTable {
  std::string name;
  std::vector<SchemaColumn> columns;
};

struct SchemaFile {
  std::string name;
  std::vector<SchemaTable> tables;
  std::vector<std::string> indexes;  // "Name ON Table(Columns)"
};

// Reads a description; false with a message naming the line on an error.
bool ParseSchema(std::string_view text, std::vector<SchemaFile>& files, std::string& error);

// Creates the database file `path` (a Windows path, which must not exist)
// with the file's tables and indexes and the password.
bool CreateDatabaseFromSchema(const SchemaFile& file, const std::string& path,
                              const std::string& password, std::string& error);
