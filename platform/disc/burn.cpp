/*
 * Lists the drives that can write discs and burns an image file onto a blank medium through
 * libburn, which is bound at run time. Burn() fills a table of function pointers once, and macros
 * send the library's names through that table, so a started CBurnSession has to exist before other
 * library calls. BurnImage is a chain of steps sharing one result: each step runs while the result
 * is still Ok, and one cleanup block at the end releases whatever was made. Both public functions
 * block their caller while they poll the library.
 */
#include <libburn/libburn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/disc/disc.h"
#include "platform/fs/path_map.h"
#include "platform/sys/lazy_library.h"

// The writer library, opened the first time a drive is asked for. Its
// declarations are in a namespace of their own in C++.
#define QUILLARY_LAZY_BURN_FUNCTION(name) decltype(&burn::name) name = nullptr
namespace {

// Each member takes its type from the library's header through decltype. A newly used function
// needs an entry here, a bind line in Burn() and a redirect macro below. The macros have to follow
// the table and the binding code, or they would rewrite the member names there.
struct BurnApi {
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_add_session);
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_available_space);
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_create);
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_get_status);
  QUILLARY_LAZY_BURN_FUNCTION(burn_disc_write);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_cancel);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_get_adr);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_get_status);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_info_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_release);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_scan);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_scan_and_grab);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_set_speed);
  QUILLARY_LAZY_BURN_FUNCTION(burn_drive_wrote_well);
  QUILLARY_LAZY_BURN_FUNCTION(burn_fifo_source_new);
  QUILLARY_LAZY_BURN_FUNCTION(burn_file_source_new);
  QUILLARY_LAZY_BURN_FUNCTION(burn_finish);
  QUILLARY_LAZY_BURN_FUNCTION(burn_initialize);
  QUILLARY_LAZY_BURN_FUNCTION(burn_msgs_set_severities);
  QUILLARY_LAZY_BURN_FUNCTION(burn_session_add_track);
  QUILLARY_LAZY_BURN_FUNCTION(burn_session_create);
  QUILLARY_LAZY_BURN_FUNCTION(burn_session_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_source_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_track_create);
  QUILLARY_LAZY_BURN_FUNCTION(burn_track_define_data);
  QUILLARY_LAZY_BURN_FUNCTION(burn_track_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_track_set_source);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_auto_write_type);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_free);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_new);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_set_multi);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_set_perform_opc);
  QUILLARY_LAZY_BURN_FUNCTION(burn_write_opts_set_underrun_proof);
};

// Null when a library or one of its functions is missing.
const BurnApi* Burn() {
  // The static makes the lambda run once, even with several threads calling. A failure is
  // remembered as null, so a missing library is not tried again in this process.
  static const BurnApi* const api = []() -> const BurnApi* {
    static platform::sys::CLazyLibrary burn(QUILLARY_SONAME_BURN);
    static BurnApi t;
    bool ok = true;
// Bind stands to the left of && so that it still runs for the remaining names after one has
// failed. The # operator turns the name into the string to look up.
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(burn, burn_disc_add_session);
    QUILLARY_BIND(burn, burn_disc_available_space);
    QUILLARY_BIND(burn, burn_disc_create);
    QUILLARY_BIND(burn, burn_disc_free);
    QUILLARY_BIND(burn, burn_disc_get_status);
    QUILLARY_BIND(burn, burn_disc_write);
    QUILLARY_BIND(burn, burn_drive_cancel);
    QUILLARY_BIND(burn, burn_drive_get_adr);
    QUILLARY_BIND(burn, burn_drive_get_status);
    QUILLARY_BIND(burn, burn_drive_info_free);
    QUILLARY_BIND(burn, burn_drive_release);
    QUILLARY_BIND(burn, burn_drive_scan);
    QUILLARY_BIND(burn, burn_drive_scan_and_grab);
    QUILLARY_BIND(burn, burn_drive_set_speed);
    QUILLARY_BIND(burn, burn_drive_wrote_well);
    QUILLARY_BIND(burn, burn_fifo_source_new);
    QUILLARY_BIND(burn, burn_file_source_new);
    QUILLARY_BIND(burn, burn_finish);
    QUILLARY_BIND(burn, burn_initialize);
    QUILLARY_BIND(burn, burn_msgs_set_severities);
    QUILLARY_BIND(burn, burn_session_add_track);
    QUILLARY_BIND(burn, burn_session_create);
    QUILLARY_BIND(burn, burn_session_free);
    QUILLARY_BIND(burn, burn_source_free);
    QUILLARY_BIND(burn, burn_track_create);
    QUILLARY_BIND(burn, burn_track_define_data);
    QUILLARY_BIND(burn, burn_track_free);
    QUILLARY_BIND(burn, burn_track_set_source);
    QUILLARY_BIND(burn, burn_write_opts_auto_write_type);
    QUILLARY_BIND(burn, burn_write_opts_free);
    QUILLARY_BIND(burn, burn_write_opts_new);
    QUILLARY_BIND(burn, burn_write_opts_set_multi);
    QUILLARY_BIND(burn, burn_write_opts_set_perform_opc);
    QUILLARY_BIND(burn, burn_write_opts_set_underrun_proof);
#undef QUILLARY_BIND
    // All or nothing: one function that cannot be bound makes the whole table unavailable, so
    // callers do not meet a null member.
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define burn_disc_add_session Burn()->burn_disc_add_session
// A macro is not expanded again inside its own expansion, so the member name after the arrow stays
// as written. The pointer from Burn() is not checked here; Started() being true is what guarantees
// it is not null.
#define burn_disc_available_space Burn()->burn_disc_available_space
#define burn_disc_create Burn()->burn_disc_create
#define burn_disc_free Burn()->burn_disc_free
#define burn_disc_get_status Burn()->burn_disc_get_status
#define burn_disc_write Burn()->burn_disc_write
#define burn_drive_cancel Burn()->burn_drive_cancel
#define burn_drive_get_adr Burn()->burn_drive_get_adr
#define burn_drive_get_status Burn()->burn_drive_get_status
#define burn_drive_info_free Burn()->burn_drive_info_free
#define burn_drive_release Burn()->burn_drive_release
#define burn_drive_scan Burn()->burn_drive_scan
#define burn_drive_scan_and_grab Burn()->burn_drive_scan_and_grab
#define burn_drive_set_speed Burn()->burn_drive_set_speed
#define burn_drive_wrote_well Burn()->burn_drive_wrote_well
#define burn_fifo_source_new Burn()->burn_fifo_source_new
#define burn_file_source_new Burn()->burn_file_source_new
#define burn_finish Burn()->burn_finish
#define burn_initialize Burn()->burn_initialize
#define burn_msgs_set_severities Burn()->burn_msgs_set_severities
#define burn_session_add_track Burn()->burn_session_add_track
#define burn_session_create Burn()->burn_session_create
#define burn_session_free Burn()->burn_session_free
#define burn_source_free Burn()->burn_source_free
#define burn_track_create Burn()->burn_track_create
#define burn_track_define_data Burn()->burn_track_define_data
#define burn_track_free Burn()->burn_track_free
#define burn_track_set_source Burn()->burn_track_set_source
#define burn_write_opts_auto_write_type Burn()->burn_write_opts_auto_write_type
#define burn_write_opts_free Burn()->burn_write_opts_free
#define burn_write_opts_new Burn()->burn_write_opts_new
#define burn_write_opts_set_multi Burn()->burn_write_opts_set_multi
#define burn_write_opts_set_perform_opc Burn()->burn_write_opts_set_perform_opc
#define burn_write_opts_set_underrun_proof Burn()->burn_write_opts_set_underrun_proof

namespace platform::disc {
namespace {

using namespace burn;

// The writer library keeps global state: one user at a time, started for
// each use and finished after it so no drive stays grabbed.
class CBurnSession {
 public:
  CBurnSession() {
    // Burn() has to be tested first, because burn_initialize is itself called through the table.
    m_started = Burn() && burn_initialize() == 1;
    // Keeps the library from queueing or printing its messages; callers learn of failures through
    // return values. The casts are needed because the parameters are not const.
    if (m_started)
      burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                               const_cast<char*>(""));
  }
  // Runs on each return path of the functions below, and finishes the library only if this object
  // started it.
  ~CBurnSession() {
    if (m_started) burn_finish();
  }
  bool Started() const { return m_started; }

 private:
  bool m_started = false;
};

// Sleeps a tenth of a second, which sets the pace of all polling here, including how often
// BurnImage reports progress.
void Wait() { usleep(100 * 1000); }

}  // namespace

std::vector<std::string> FindWriterDrives() {
  std::vector<std::string> found;
  CBurnSession session;
  if (!session.Started()) return found;
  burn_drive_info* drives = nullptr;
  unsigned int count = 0;
  // The scan runs in the background: 0 means it is still going, a negative value that it failed.
  int scanned;
  while ((scanned = burn_drive_scan(&drives, &count)) == 0) Wait();
  if (scanned < 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    const burn_drive_info& info = drives[i];
    // Drives that read only are of no use here.
    if (!(info.write_cdr || info.write_cdrw || info.write_dvdr || info.write_dvdram)) continue;
    char address[BURN_DRIVE_ADR_LEN] = {};
    // A drive whose address cannot be obtained is left out, since BurnImage could not be told to
    // open it.
    if (burn_drive_get_adr(&drives[i], address) > 0) found.emplace_back(address);
  }
  // The addresses were copied into strings, so the array can go. This has to happen before the
  // session ends on return.
  burn_drive_info_free(drives);
  return found;
}

DiscResult BurnImage(const std::string& imageFile, const std::string& address,
                     const DiscProgress& progress) {
  std::string image;
  // Checked before the library starts, so an unreadable image costs no drive access.
  if (!fs::ToPosixPath(imageFile, image) || access(image.c_str(), R_OK) != 0)
    return DiscResult::ImageError;
  CBurnSession session;
  if (!session.Started()) return DiscResult::NoDrive;
  burn_drive_info* infos = nullptr;
  // The library wants a writable character buffer, hence the copy.
  std::string wanted = address;
  if (burn_drive_scan_and_grab(&infos, wanted.data(), 1) <= 0 || !infos) return DiscResult::NoDrive;
  // The drive is held from here on, so later failures set result and fall through to the cleanup
  // instead of returning.
  burn_drive* drive = infos[0].drive;

  DiscResult result = DiscResult::Ok;
  enum burn_disc_status status;
  while ((status = burn_disc_get_status(drive)) == BURN_DISC_UNREADY) Wait();
  // An empty tray, a full disc and one that could still be appended to all count as not blank.
  if (status != BURN_DISC_BLANK) result = DiscResult::NoBlankMedium;

  burn_source* file = nullptr;
  burn_source* fifo = nullptr;
  burn_disc* disc = nullptr;
  burn_session* track_session = nullptr;
  burn_track* track = nullptr;
  burn_write_opts* opts = nullptr;
  if (result == DiscResult::Ok) {
    file = burn_file_source_new(image.c_str(), nullptr);
    // Reads ahead into 2048 chunks of 2048 bytes, 4 MB in all, so that short stalls of the disk do
    // not starve the drive.
    if (file) fifo = burn_fifo_source_new(file, 2048, 2048, 0);
    if (!fifo) result = DiscResult::ImageError;
  }
  if (result == DiscResult::Ok) {
    disc = burn_disc_create();
    track_session = burn_session_create();
    burn_disc_add_session(disc, track_session, BURN_POS_END);
    track = burn_track_create();
    // Adds 300 * 1024 = 307200 zero bytes after the data, which is 150 sectors of 2048 bytes, and
    // pads a last partial sector.
    burn_track_define_data(track, 0, 300 * 1024, 1, BURN_MODE1);
    if (burn_track_set_source(track, fifo) != BURN_SOURCE_OK) result = DiscResult::ImageError;
    burn_session_add_track(track_session, track, BURN_POS_END);
  }
  if (result == DiscResult::Ok) {
    opts = burn_write_opts_new(drive);
    burn_write_opts_set_perform_opc(opts, 0);
    burn_write_opts_set_multi(opts, 0);  // a finished disc, readable everywhere
    // Lets the drive pause and resume if the fifo runs dry, instead of spoiling the disc.
    burn_write_opts_set_underrun_proof(opts, 1);
    // Zero asks for the highest speed, for reading and for writing.
    burn_drive_set_speed(drive, 0, 0);
    char reasons[BURN_REASONS_LEN] = {};
    // Picks a write type that suits both medium and disc layout. None fitting is reported as an
    // unusable medium; the reason text is required by the call but is not passed on.
    if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE)
      result = DiscResult::NoBlankMedium;
  }
  if (result == DiscResult::Ok) {
    // The free space depends on the write options, so it is asked for after the write type is
    // settled.
    const off_t room = burn_disc_available_space(drive, opts);
    const off_t size = fifo->get_size(fifo);
    // A room of zero or less is taken as unknown, and the write is then tried without this check.
    if (room > 0 && size > room) result = DiscResult::TooLarge;
  }
  if (result == DiscResult::Ok) {
    // Returns at once while the library writes in a thread of its own. The first loop waits until
    // that thread has really started.
    burn_disc_write(opts, disc);
    burn_progress state{};
    while (burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING) Wait();
    bool cancelled = false;
    // After a cancel the loop still runs until the drive is idle, because the writing thread uses
    // the objects freed below.
    while (burn_drive_get_status(drive, &state) != BURN_DRIVE_IDLE) {
      // The callback is skipped while the total is unknown, and is not asked again after it has
      // said stop. Sectors are widened before multiplying: 3,000,000 sectors are 6,144,000,000
      // bytes, too many for 32 bits.
      if (progress && !cancelled && state.sectors > 0 &&
          !progress(static_cast<uint64_t>(state.sector) * 2048,
                    static_cast<uint64_t>(state.sectors) * 2048)) {
        burn_drive_cancel(drive);
        cancelled = true;
      }
      Wait();
    }
    // Tested first so that a stop the user asked for is not reported as a drive failure.
    if (cancelled)
      result = DiscResult::Cancelled;
    else if (!burn_drive_wrote_well(drive))
      result = DiscResult::WriteError;
  }
  // The pointers start as null, so steps that were not reached have nothing to free here.
  if (opts) burn_write_opts_free(opts);
  if (track) burn_track_free(track);
  if (track_session) burn_session_free(track_session);
  if (disc) burn_disc_free(disc);
  if (fifo) burn_source_free(fifo);
  if (file) burn_source_free(file);
  // Zero leaves the disc in the drive. The drive is released before its info array is freed and
  // before the session's destructor finishes the library.
  burn_drive_release(drive, 0);
  burn_drive_info_free(infos);
  return result;
}

}  // namespace platform::disc
