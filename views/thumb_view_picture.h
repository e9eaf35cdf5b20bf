// The picture of a displayed document, shared by the thumbnail views: its
// stored thumbnail, rendered again and stored when the document's file was
// changed after it was made, with the file's icon over it for documents
// that are not images; the file's icon when there is no usable thumbnail;
// the encrypted-document icon for an encrypted one.
#pragma once

class IThumbViewHost;
struct ThumbItem;

// Fills the item's picture when it is empty.
void FillThumbPicture(IThumbViewHost* host, ThumbItem* item);
