// Whether a connection reads the pages of its file through a memory mapping.
#pragma once

#include "platform/db/ado.h"

namespace platform::db {

// The pages of a file on a local disk are read through a memory mapping (the
// default there; other files are always read with read calls). A scan that
// reads most of a large file once is cheaper without it: each page it maps
// costs the process a page fault, where a read call copies the page into one
// reused buffer. `mapped` false turns the mapping off, true on again where
// the file allows it.
void SetMappedReading(CAdoConnection& connection, bool mapped);

}  // namespace platform::db
