// A shown document that is not an image (a PDF file, an office document, a
// web page or mail) turned into page images, which become new documents of
// the current folder: one image document, or a stack of the pages.
#pragma once

class CDataShowPane;

// False when there is no usable desktop, the document's kind has no
// converter or the web page rendering was cancelled; true otherwise (also
// when no page came out, which the user is told).
bool ConvertToImage(CDataShowPane& pane, int id);
