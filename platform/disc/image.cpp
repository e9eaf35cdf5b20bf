// The image is written through the stream that libisofs declares itself.
#define LIBISOFS_WITHOUT_LIBBURN
#include <stdint.h>
#include <sys/types.h>
// (after the fixed-width types, which it uses without including them)
#include <libisofs/libisofs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/disc/disc.h"
#include "platform/fs/path_map.h"
#include "platform/sys/lazy_library.h"

// The image library, opened the first time an image is made.
namespace {

// A newly used function has to be added here, to the bind list in Iso() and to the redirect
// macros. Those macros must stay below both, since they would otherwise change the member names.
struct IsoApi {
  QUILLARY_LAZY_FUNCTION(iso_image_create_burn_source);
  QUILLARY_LAZY_FUNCTION(iso_image_get_root);
  QUILLARY_LAZY_FUNCTION(iso_image_new);
  QUILLARY_LAZY_FUNCTION(iso_image_unref);
  QUILLARY_LAZY_FUNCTION(iso_init);
  QUILLARY_LAZY_FUNCTION(iso_set_local_charset);
  QUILLARY_LAZY_FUNCTION(iso_set_msgs_severities);
  QUILLARY_LAZY_FUNCTION(iso_tree_add_dir_rec);
  QUILLARY_LAZY_FUNCTION(iso_tree_set_follow_symlinks);
  QUILLARY_LAZY_FUNCTION(iso_tree_set_ignore_hidden);
  QUILLARY_LAZY_FUNCTION(iso_tree_set_ignore_special);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_free);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_new);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_set_iso_level);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_set_joliet);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_set_joliet_long_names);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_set_joliet_longer_paths);
  QUILLARY_LAZY_FUNCTION(iso_write_opts_set_rockridge);
};

// Null when a library or one of its functions is missing.
const IsoApi* Iso() {
  // Initialised once for the process, with a failed load remembered as null and not retried.
  static const IsoApi* const api = []() -> const IsoApi* {
    static platform::sys::CLazyLibrary isofs(QUILLARY_SONAME_ISOFS);
    static IsoApi t;
    bool ok = true;
// The call comes before && ok, so one failure does not skip the later binds.
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(isofs, iso_image_create_burn_source);
    QUILLARY_BIND(isofs, iso_image_get_root);
    QUILLARY_BIND(isofs, iso_image_new);
    QUILLARY_BIND(isofs, iso_image_unref);
    QUILLARY_BIND(isofs, iso_init);
    QUILLARY_BIND(isofs, iso_set_local_charset);
    QUILLARY_BIND(isofs, iso_set_msgs_severities);
    QUILLARY_BIND(isofs, iso_tree_add_dir_rec);
    QUILLARY_BIND(isofs, iso_tree_set_follow_symlinks);
    QUILLARY_BIND(isofs, iso_tree_set_ignore_hidden);
    QUILLARY_BIND(isofs, iso_tree_set_ignore_special);
    QUILLARY_BIND(isofs, iso_write_opts_free);
    QUILLARY_BIND(isofs, iso_write_opts_new);
    QUILLARY_BIND(isofs, iso_write_opts_set_iso_level);
    QUILLARY_BIND(isofs, iso_write_opts_set_joliet);
    QUILLARY_BIND(isofs, iso_write_opts_set_joliet_long_names);
    QUILLARY_BIND(isofs, iso_write_opts_set_joliet_longer_paths);
    QUILLARY_BIND(isofs, iso_write_opts_set_rockridge);
#undef QUILLARY_BIND
    // A partly filled table is not handed out; a single missing function gives null.
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define iso_image_create_burn_source Iso()->iso_image_create_burn_source
// These go through Iso() without a null check, so they may be used only after StartImageLibrary
// has returned true.
#define iso_image_get_root Iso()->iso_image_get_root
#define iso_image_new Iso()->iso_image_new
#define iso_image_unref Iso()->iso_image_unref
#define iso_init Iso()->iso_init
#define iso_set_local_charset Iso()->iso_set_local_charset
#define iso_set_msgs_severities Iso()->iso_set_msgs_severities
#define iso_tree_add_dir_rec Iso()->iso_tree_add_dir_rec
#define iso_tree_set_follow_symlinks Iso()->iso_tree_set_follow_symlinks
#define iso_tree_set_ignore_hidden Iso()->iso_tree_set_ignore_hidden
#define iso_tree_set_ignore_special Iso()->iso_tree_set_ignore_special
#define iso_write_opts_free Iso()->iso_write_opts_free
#define iso_write_opts_new Iso()->iso_write_opts_new
#define iso_write_opts_set_iso_level Iso()->iso_write_opts_set_iso_level
#define iso_write_opts_set_joliet Iso()->iso_write_opts_set_joliet
#define iso_write_opts_set_joliet_long_names Iso()->iso_write_opts_set_joliet_long_names
#define iso_write_opts_set_joliet_longer_paths Iso()->iso_write_opts_set_joliet_longer_paths
#define iso_write_opts_set_rockridge Iso()->iso_write_opts_set_rockridge

namespace platform::disc {
namespace {

// The first call does the work, and later or concurrent calls get its stored result, so a failure
// is final for the process. The library then stays started, unlike the writer library, which is
// finished after each use.
bool StartImageLibrary() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (!Iso()) return;
    // The names on disk are UTF-8 whatever the locale says; without this
    // a C locale would turn every Japanese name into underscores in the
    // Joliet tree.
    iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
    started = iso_init() >= 0;
    if (started)
      iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                              const_cast<char*>(""));
  });
  return started;
}

// Drops this code's reference to the image on each return path of MakeImage.
struct ImageRelease {
  void operator()(IsoImage* image) const { iso_image_unref(image); }
};
struct OptsRelease {
  void operator()(IsoWriteOpts* opts) const { iso_write_opts_free(opts); }
};

}  // namespace

// Builds a tree from the folder, turns it into a stream and drains that into a partial file, which
// is renamed onto the target after full success. An existing image at the target therefore stays
// whole until the new one is complete.
DiscResult MakeImage(const std::string& folder, const std::string& imageFile,
                     const std::string& volumeId, const DiscProgress& progress) {
  std::string source, target;
  if (!fs::ToPosixPath(folder, source) || !fs::ToPosixPath(imageFile, target))
    return DiscResult::SourceError;
  if (!StartImageLibrary()) return DiscResult::ImageError;

  IsoImage* rawImage = nullptr;
  if (iso_image_new(volumeId.c_str(), &rawImage) < 0) return DiscResult::ImageError;
  std::unique_ptr<IsoImage, ImageRelease> image(rawImage);
  iso_tree_set_follow_symlinks(image.get(), 0);
  // Zero keeps names that begin with a dot in the image.
  iso_tree_set_ignore_hidden(image.get(), 0);
  iso_tree_set_ignore_special(image.get(), 1);
  if (iso_tree_add_dir_rec(image.get(), iso_image_get_root(image.get()), source.c_str()) < 0)
    return DiscResult::SourceError;

  IsoWriteOpts* rawOpts = nullptr;
  // The setters below adjust the preset chosen here, so they have to follow this call.
  if (iso_write_opts_new(&rawOpts, 2) < 0) return DiscResult::ImageError;
  std::unique_ptr<IsoWriteOpts, OptsRelease> opts(rawOpts);
  iso_write_opts_set_iso_level(opts.get(), 3);  // files over 4 GB on a DVD
  iso_write_opts_set_rockridge(opts.get(), 1);
  iso_write_opts_set_joliet(opts.get(), 1);
  // Joliet normally ends paths at 240 characters; this lets deeper files into that tree.
  iso_write_opts_set_joliet_longer_paths(opts.get(), 1);
  // Raises the Joliet limit for a single name from 64 to 103 characters.
  iso_write_opts_set_joliet_long_names(opts.get(), 1);

  // Creating the stream starts a thread in the library that generates the image while the loop
  // below reads it. From then on the stream has to be released by hand, so the code after it does
  // not return early.
  struct burn_source* stream = nullptr;
  if (iso_image_create_burn_source(image.get(), opts.get(), &stream) < 0)
    return DiscResult::ImageError;

  // Being in the target's own folder, the partial file is on the same file system, so the final
  // rename replaces the target in one step.
  const std::string partial = target + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  // A failed open is recorded rather than returned, because the stream still has to be cancelled
  // and freed.
  DiscResult result = out ? DiscResult::Ok : DiscResult::ImageError;
  const uint64_t total = static_cast<uint64_t>(stream->get_size(stream));
  uint64_t done = 0;
  // The stream hands out whole 2 KB blocks, one per call.
  unsigned char block[2048];
  while (result == DiscResult::Ok) {
    // Streams may offer the newer read_xt or just the older read. Either returns the byte count, 0
    // at the end and a negative value on an error.
    const int n = stream->read_xt ? stream->read_xt(stream, block, sizeof block)
                                  : stream->read(stream, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      result = DiscResult::SourceError;
      break;
    }
    // A short write, as on a full disk, counts as failure.
    if (std::fwrite(block, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      result = DiscResult::ImageError;
      break;
    }
    done += static_cast<uint64_t>(n);
    // Asked after every block, so a callback should be quick: an image of 1 GB makes 524288 calls.
    // A false answer ends the loop through its condition.
    if (progress && !progress(done, total)) result = DiscResult::Cancelled;
  }
  // The generator thread must end before the stream goes.
  if (result != DiscResult::Ok) stream->cancel(stream);
  // free_data releases what the stream holds, and the struct itself is then freed separately as a
  // malloc block.
  stream->free_data(stream);
  std::free(stream);
  // Closing flushes the last buffered bytes, so an error here means an incomplete image. An
  // earlier failure keeps its own result code.
  if (out && std::fclose(out) != 0 && result == DiscResult::Ok) result = DiscResult::ImageError;
  if (result == DiscResult::Ok && std::rename(partial.c_str(), target.c_str()) != 0)
    result = DiscResult::ImageError;
  // Also reached when the partial file could not be opened, where there may be nothing to remove.
  if (result != DiscResult::Ok) std::remove(partial.c_str());
  return result;
}

}  // namespace platform::disc
