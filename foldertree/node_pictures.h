// The pictures of the folder-tree nodes: one image list whose positions
// are the node picture numbers (root categories, desktops and folders of
// each place in the nine folder colours, the search-result, favourites
// and memo nodes), and the picture numbers of each icon kind.
#pragma once

#include <wx/imaglist.h>

#include <memory>

// The node image list, made from the pictures in the program's resources.
std::unique_ptr<wxImageList> MakeNodeImageList();
// The normal and selected picture numbers of an icon kind (1 to 15) and a
// colour number (1 to 8; anything else is the default colour); false for
// an unknown icon kind.
bool NodeImagesOf(int iconKind, int colour, int* normal, int* selected);
