// EPS pages through Ghostscript's library, with the interpreter's own
// standard input and output: what the library's own program does with the
// same arguments.
#include "platform/imaging/reader/ghostscript.h"

#include <ghostscript/gserrors.h>
#include <ghostscript/iapi.h>

#include <cstdlib>
#include <string>

#include "platform/sys/lazy_library.h"

namespace platform::imaging::reader {
namespace {

struct GhostscriptApi {
  QUILLARY_LAZY_FUNCTION(gsapi_new_instance);
  QUILLARY_LAZY_FUNCTION(gsapi_set_arg_encoding);
  QUILLARY_LAZY_FUNCTION(gsapi_init_with_args);
  QUILLARY_LAZY_FUNCTION(gsapi_exit);
  QUILLARY_LAZY_FUNCTION(gsapi_delete_instance);
};

// The library; null when it is not installed.
const GhostscriptApi* OpenGhostscript() {
  static platform::sys::CLazyLibrary library(QUILLARY_SONAME_GS);
  static GhostscriptApi api;
  const bool ok = library.Bind(api.gsapi_new_instance, "gsapi_new_instance") &&
                  library.Bind(api.gsapi_set_arg_encoding, "gsapi_set_arg_encoding") &&
                  library.Bind(api.gsapi_init_with_args, "gsapi_init_with_args") &&
                  library.Bind(api.gsapi_exit, "gsapi_exit") &&
                  library.Bind(api.gsapi_delete_instance, "gsapi_delete_instance");
  return ok ? &api : nullptr;
}

// Whether the interpreter ended well: it ran to the end, or was told to
// quit.
bool Sound(int code) { return code == 0 || code == gs_error_Quit; }

}  // namespace

int GhostscriptRender(int dpi) {
  const GhostscriptApi* api = OpenGhostscript();
  if (!api) return 3;
  // -dSAFER lets a page read files of the temporary folder too: that folder
  // is one that cannot exist, and the page's bands are kept in memory.
  if (setenv("TMPDIR", "/dev/null/none", 1) != 0) return 1;
  const std::string resolution = "-r" + std::to_string(dpi);
  const char* argv[] = {"gs",
                        "-q",
                        "-dSAFER",
                        "-dBATCH",
                        "-dNOPAUSE",
                        "-dNOPROMPT",
                        "-dEPSCrop",
                        "-sBandListStorage=memory",
                        "-dTextAlphaBits=4",
                        "-dGraphicsAlphaBits=4",
                        "-sDEVICE=ppmraw",
                        resolution.c_str(),
                        "-sOutputFile=-",
                        "-"};
  void* instance = nullptr;
  if (api->gsapi_new_instance(&instance, nullptr) < 0 || !instance) return 1;
  int code = api->gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8);
  if (code == 0)
    code = api->gsapi_init_with_args(instance, static_cast<int>(sizeof argv / sizeof argv[0]),
                                     const_cast<char**>(argv));
  const int exited = api->gsapi_exit(instance);
  if (Sound(code)) code = exited;
  api->gsapi_delete_instance(instance);
  return Sound(code) ? 0 : 1;
}

}  // namespace platform::imaging::reader
