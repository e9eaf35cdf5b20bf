// Resources of the main program. The program selects QuillaryResources() at
// start; it is made of one part per area, each written beside the others so
// that the frame, the dialogs, the browser, the views and the folder tree
// keep their own tables and ids. A part may also be passed on its own to the
// loaders (tests of one area do).
#pragma once

#include "platform/ui/resource_data.h"

namespace resources {

const platform::ui::res::Module& QuillaryResources();

// The parts, searched in this order.
const platform::ui::res::Module& FrameResources();    // app/: menus, bars, strings, splash
const platform::ui::res::Module& StartupResources();  // app/: name, About box, start-up texts
const platform::ui::res::Module& DialogResources();   // dialogs/: templates and their texts
const platform::ui::res::Module& BrowserResources();  // browser/: data pane and list
const platform::ui::res::Module& ViewResources();     // views/: thumbnails, small controls
const platform::ui::res::Module& TreeResources();     // foldertree/: tree pictures, menus
const platform::ui::res::Module& OcrResources();      // output/ui: the OCR dialogs
const platform::ui::res::Module& PrintResources();    // output/ui: PDF conversion, printing

}  // namespace resources
