// The engine's files are opened only when they are regular files.
//
// The engine opens, beside a database file, its rollback journal, its
// write-ahead log and the super-journal of a commit across files, under
// names any user of a shared folder can take first. A pipe planted under
// such a name would hold the process forever in the opening (a reader of a
// pipe waits for a writer), and a folder, a socket or a device is no file
// of the engine's either. This layer sits over the engine's default file
// layer and refuses to open any of them: the engine then reports that it
// cannot open the file, and nothing is read from it or written to it. A
// name not yet taken is made, and a link is handled, as the default layer
// does.
#pragma once

namespace platform::db {

// Makes the layer the engine's default (once; at the engine's set-up,
// before any connection is opened).
void UseRegularFilesOnly();

}  // namespace platform::db
