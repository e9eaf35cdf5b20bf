// A file layer for the engine that fails on request, for tests of what the
// database layer and the store do when the disk fails: it stands in for the
// engine's default one and passes every call through, except the N-th call
// of the chosen kind after Arm, which fails as the disk would. The full-disk
// kind fails every write from the N-th on, as a disk that stays full does.
#pragma once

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

}  // namespace faultvfs
