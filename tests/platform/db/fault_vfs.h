// A file layer for the engine that fails on request, for tests of what the
// database layer and the store do when the disk fails: it stands in for the
// engine's default one and passes every call through, except the N-th call
// of the chosen kind after Arm, which fails as the disk would. The full-disk
// kind fails every write from the N-th on, as a disk that stays full does.
#pragma once

#include <functional>

namespace faultvfs {

enum class Kind {
  Write,     // a write to any file (database or journal)
  Sync,      // a flush to the disk
  Read,      // a read
  Delete,    // a file deletion (the engine deletes its journals)
  FullDisk,  // every write from the N-th on fails with "disk full"
};

constexpr Kind kAllKinds[] = {Kind::Write, Kind::Sync, Kind::Read, Kind::Delete, Kind::FullDisk};
const char* KindName(Kind kind);

// Makes the layer the engine's default (once; connections opened before
// keep the layer they were opened with).
void Install();
// From now on the n-th call (1 = the next) of `kind` fails.
void Arm(Kind kind, int n);
// Every call passes again.
void Disarm();
// Whether the armed failure has happened since Arm.
bool Triggered();

// What the engine does to its files, for tests that end a process at a
// chosen moment of a commit (as a crash would).
enum class FileRole {
  Database,      // a database file, main or attached
  Journal,       // a database file's rollback journal
  SuperJournal,  // the list of journals of a commit across several files
  Other,
};
enum class Step {
  Write,   // about to write
  Synced,  // flushed to the disk
};
// Calls `watch` before each write and after each flush the engine makes
// through the layer, with the file's role and path; an empty one stops.
void Watch(std::function<void(FileRole role, Step step, const char* path)> watch);

}  // namespace faultvfs
