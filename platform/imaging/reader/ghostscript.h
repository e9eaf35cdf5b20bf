// EPS pages rendered by Ghostscript's library (ghostscript.cpp), opened in
// the reader once it has confined itself: the page's PostScript runs in the
// reader's own process, under its confinement, and no program is started
// or become for it.
#pragma once

namespace platform::imaging::reader {

// Renders the PostScript on standard input at `dpi` as a binary PPM (P6)
// on standard output. The reader's exit code: 0 when the page was
// rendered, 1 when it was not, 3 when the library is not installed.
int GhostscriptRender(int dpi);

}  // namespace platform::imaging::reader
