// The names a folder of a desktop may bear. The walks of a desktop's
// folders (the folder tree, the synchronisation with the disk, the
// registration of a folder tree) list no folder of the other names, nor
// anything below it, and the opening of a desktop removes the rows of some
// of them; every path that names or makes a folder of a desktop asks here.
#pragma once

#include <string>

// Whether a folder's name ends, letters compared without regard to ASCII
// case, in ".mdb.work" or "_qX7setting" (a desktop's settings folder): the
// names no walk enters and whose rows an opening of the desktop removes.
bool IsReservedFolderName(const std::string& name);

// Whether the walks of a desktop's folders list a folder of the name `name`
// (one component): not empty, "." or "..", not hidden by its name on this
// system, and not reserved (above).
bool IsListedFolderName(const std::string& name);
