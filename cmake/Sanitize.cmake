# The sanitizer build (QUILLARY_SANITIZE, off by default): every source,
# the product's libraries as well as the tests, compiled and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer, whose runtimes come with
# the compiler. Any report of the undefined-behaviour checks ends the
# program as the memory checks' do, so that a test that meets one fails.
# tools/sanitize-test builds the HTTP server's and the web viewer's tests so
# in a folder of its own and runs them; CI's tools/test does not (it would
# build everything a second time).
include_guard(GLOBAL)

option(QUILLARY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QUILLARY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
