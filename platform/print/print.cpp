// Printers and print jobs through libcups; pages drawn with cairo.
#include "platform/print/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/sys/lazy_library.h"
#include "platform/text/cp932.h"

// The print system's client library, opened the first time a printer is asked for.
namespace {

struct CupsApi {
  QUILLARY_LAZY_FUNCTION(cupsAddOption);
  QUILLARY_LAZY_FUNCTION(cupsCancelJob2);
  QUILLARY_LAZY_FUNCTION(cupsCopyDestInfo);
  QUILLARY_LAZY_FUNCTION(cupsCreateJob);
  QUILLARY_LAZY_FUNCTION(cupsFindDestDefault);
  QUILLARY_LAZY_FUNCTION(cupsFinishDocument);
  QUILLARY_LAZY_FUNCTION(cupsFreeDestInfo);
  QUILLARY_LAZY_FUNCTION(cupsFreeDests);
  QUILLARY_LAZY_FUNCTION(cupsFreeJobs);
  QUILLARY_LAZY_FUNCTION(cupsFreeOptions);
  QUILLARY_LAZY_FUNCTION(cupsGetDestMediaDefault);
  QUILLARY_LAZY_FUNCTION(cupsGetDests2);
  QUILLARY_LAZY_FUNCTION(cupsGetJobs2);
  QUILLARY_LAZY_FUNCTION(cupsGetNamedDest);
  QUILLARY_LAZY_FUNCTION(cupsGetOption);
  QUILLARY_LAZY_FUNCTION(cupsPrintFile2);
  QUILLARY_LAZY_FUNCTION(cupsStartDocument);
  QUILLARY_LAZY_FUNCTION(cupsWriteRequestData);
  QUILLARY_LAZY_FUNCTION(ippGetResolution);
  QUILLARY_LAZY_FUNCTION(ippGetValueTag);
};

// Null when a library or one of its functions is missing.
const CupsApi* Cups() {
  static const CupsApi* const api = []() -> const CupsApi* {
    static platform::sys::CLazyLibrary cups(QUILLARY_SONAME_CUPS);
    static CupsApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(cups, cupsAddOption);
    QUILLARY_BIND(cups, cupsCancelJob2);
    QUILLARY_BIND(cups, cupsCopyDestInfo);
    QUILLARY_BIND(cups, cupsCreateJob);
    QUILLARY_BIND(cups, cupsFindDestDefault);
    QUILLARY_BIND(cups, cupsFinishDocument);
    QUILLARY_BIND(cups, cupsFreeDestInfo);
    QUILLARY_BIND(cups, cupsFreeDests);
    QUILLARY_BIND(cups, cupsFreeJobs);
    QUILLARY_BIND(cups, cupsFreeOptions);
    QUILLARY_BIND(cups, cupsGetDestMediaDefault);
    QUILLARY_BIND(cups, cupsGetDests2);
    QUILLARY_BIND(cups, cupsGetJobs2);
    QUILLARY_BIND(cups, cupsGetNamedDest);
    QUILLARY_BIND(cups, cupsGetOption);
    QUILLARY_BIND(cups, cupsPrintFile2);
    QUILLARY_BIND(cups, cupsStartDocument);
    QUILLARY_BIND(cups, cupsWriteRequestData);
    QUILLARY_BIND(cups, ippGetResolution);
    QUILLARY_BIND(cups, ippGetValueTag);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define cupsAddOption Cups()->cupsAddOption
#define cupsCancelJob2 Cups()->cupsCancelJob2
#define cupsCopyDestInfo Cups()->cupsCopyDestInfo
#define cupsCreateJob Cups()->cupsCreateJob
#define cupsFindDestDefault Cups()->cupsFindDestDefault
#define cupsFinishDocument Cups()->cupsFinishDocument
#define cupsFreeDestInfo Cups()->cupsFreeDestInfo
#define cupsFreeDests Cups()->cupsFreeDests
#define cupsFreeJobs Cups()->cupsFreeJobs
#define cupsFreeOptions Cups()->cupsFreeOptions
#define cupsGetDestMediaDefault Cups()->cupsGetDestMediaDefault
#define cupsGetDests2 Cups()->cupsGetDests2
#define cupsGetJobs2 Cups()->cupsGetJobs2
#define cupsGetNamedDest Cups()->cupsGetNamedDest
#define cupsGetOption Cups()->cupsGetOption
#define cupsPrintFile2 Cups()->cupsPrintFile2
#define cupsStartDocument Cups()->cupsStartDocument
#define cupsWriteRequestData Cups()->cupsWriteRequestData
#define ippGetResolution Cups()->ippGetResolution
#define ippGetValueTag Cups()->ippGetValueTag

namespace platform::print {
namespace {

using platform::text::ToCp932Lossy;
using platform::text::ToUtf8Lossy;

// The jobs this process sent, by printer (UTF-8) and id: the only jobs it
// may cancel.
std::mutex g_ownMutex;
std::vector<std::pair<std::string, int>> g_ownJobs;

void RememberOwnJob(const std::string& printerUtf8, int id) {
  std::lock_guard<std::mutex> lock(g_ownMutex);
  g_ownJobs.emplace_back(printerUtf8, id);
}

// A destination found by name (null name: the default), freed on scope exit.
class CDest {
 public:
  explicit CDest(const std::string* nameCp932) {
    if (!Cups()) return;
    const std::string utf8 = nameCp932 ? ToUtf8Lossy(*nameCp932) : std::string();
    m_dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nameCp932 ? utf8.c_str() : nullptr, nullptr);
  }
  ~CDest() {
    if (m_dest) cupsFreeDests(1, m_dest);
  }
  CDest(const CDest&) = delete;
  CDest& operator=(const CDest&) = delete;
  cups_dest_t* get() const { return m_dest; }

 private:
  cups_dest_t* m_dest = nullptr;
};

int ToPixels(int hundredthsMm, int dpi) {
  return static_cast<int>(std::lround(hundredthsMm * static_cast<double>(dpi) / 2540.0));
}

}  // namespace

std::vector<std::string> ListPrinters() {
  std::vector<std::string> names;
  if (!Cups()) return names;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    if (!dests[i].instance) names.push_back(ToCp932Lossy(dests[i].name));
  }
  cupsFreeDests(count, dests);
  return names;
}

bool FindPrinterByDriver(const std::string& driver, std::string& name) {
  if (!Cups()) return false;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    if (dests[i].instance) continue;
    const char* model =
        cupsGetOption("printer-make-and-model", dests[i].num_options, dests[i].options);
    if (model && ToCp932Lossy(model) == driver) {
      name = ToCp932Lossy(dests[i].name);
      found = true;
    }
  }
  cupsFreeDests(count, dests);
  return found;
}

bool GetDefaultPrinter(std::string& name) {
  CDest dest(nullptr);
  if (!dest.get()) return false;
  name = ToCp932Lossy(dest.get()->name);
  return true;
}

bool PrinterExists(const std::string& name) {
  if (name.empty()) return false;
  CDest dest(&name);
  return dest.get() != nullptr;
}

bool GetPrinterGeometry(const std::string& name, PrinterGeometry& out) {
  if (name.empty()) return false;
  CDest dest(&name);
  if (!dest.get()) return false;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get());
  // A printer that tells nothing of its media prints on A4 without margins.
  cups_size_t size{};
  std::snprintf(size.media, sizeof size.media, "iso_a4_210x297mm");
  size.width = 21000;
  size.length = 29700;
  int dpiX = 300;
  int dpiY = 300;
  if (info) {
    cups_size_t found{};
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest.get(), info, 0, &found) &&
        found.width > 0 && found.length > 0) {
      size = found;
    }
    ipp_attribute_t* res =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info, "printer-resolution");
    if (res && ippGetValueTag(res) == IPP_TAG_RESOLUTION) {
      ipp_res_t units;
      int y = 0;
      int x = ippGetResolution(res, 0, &y, &units);
      if (units == IPP_RES_PER_CM) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
      }
      if (x > 0 && y > 0) {
        dpiX = x;
        dpiY = y;
      }
    }
    cupsFreeDestInfo(info);
  }
  out.dpiX = dpiX;
  out.dpiY = dpiY;
  out.paperWidth = ToPixels(size.width, dpiX);
  out.paperHeight = ToPixels(size.length, dpiY);
  out.offsetX = ToPixels(size.left, dpiX);
  out.offsetY = ToPixels(size.top, dpiY);
  out.printableWidth = std::max(1, out.paperWidth - out.offsetX - ToPixels(size.right, dpiX));
  out.printableHeight = std::max(1, out.paperHeight - out.offsetY - ToPixels(size.bottom, dpiY));
  out.paperWidthPoints = size.width * 72.0 / 2540.0;
  out.paperHeightPoints = size.length * 72.0 / 2540.0;
  out.media = size.media;
  return true;
}

std::vector<JobEntry> ListActiveJobs(const std::string& printer) {
  std::vector<JobEntry> entries;
  if (!Cups()) return entries;
  const std::string utf8 = ToUtf8Lossy(printer);
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, utf8.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  for (int i = 0; i < count; ++i) {
    entries.push_back({jobs[i].id, ToCp932Lossy(jobs[i].title ? jobs[i].title : ""),
                       ToCp932Lossy(jobs[i].user ? jobs[i].user : "")});
  }
  cupsFreeJobs(count, jobs);
  return entries;
}

bool IsJobActive(const std::string& printer, int jobId) {
  for (const JobEntry& job : ListActiveJobs(printer)) {
    if (job.id == jobId) return true;
  }
  return false;
}

int CancelOwnJobs(const std::string& printer) {
  const std::string utf8 = ToUtf8Lossy(printer);
  std::vector<int> mine;
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    for (const auto& [name, id] : g_ownJobs) {
      if (name == utf8) mine.push_back(id);
    }
  }
  int cancelled = 0;
  for (int id : mine) {
    if (IsJobActive(printer, id) &&
        cupsCancelJob2(CUPS_HTTP_DEFAULT, utf8.c_str(), id, 0) == IPP_OK) {
      ++cancelled;
    }
  }
  return cancelled;
}

struct CPrintJob::Impl {
  std::string title;
  std::string pdf;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  bool inPage = false;

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Impl*>(closure)->pdf.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }
  void Drop() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    inPage = false;
    pdf.clear();
  }
};

CPrintJob::CPrintJob() : m_impl(new Impl) {}

CPrintJob::~CPrintJob() {
  m_impl->Drop();
  delete m_impl;
}

bool CPrintJob::Open(const std::string& printer) {
  if (!GetPrinterGeometry(printer, m_geometry)) return false;
  m_printer = printer;
  return true;
}

bool CPrintJob::StartDoc(const std::string& title) {
  if (m_printer.empty()) return false;
  m_impl->Drop();
  m_impl->title = ToUtf8Lossy(title);
  m_pages = 0;
  m_jobId = 0;
  m_impl->surface = cairo_pdf_surface_create_for_stream(
      &Impl::Write, m_impl, m_geometry.paperWidthPoints, m_geometry.paperHeightPoints);
  if (cairo_surface_status(m_impl->surface) != CAIRO_STATUS_SUCCESS) {
    m_impl->Drop();
    return false;
  }
  m_impl->cr = cairo_create(m_impl->surface);
  return cairo_status(m_impl->cr) == CAIRO_STATUS_SUCCESS;
}

bool CPrintJob::StartPage() {
  if (!m_impl->cr || m_impl->inPage) return false;
  m_impl->inPage = true;
  return true;
}

bool CPrintJob::DrawImage(platform::imaging::CImage& image, int left, int top, int width,
                          int height) {
  if (!m_impl->inPage || image.Empty() || width <= 0 || height <= 0) return false;
  Pix* pix = image.GetPix();
  if (!pix) return false;
  const int w = image.Width();
  const int h = image.Height();
  cairo_t* cr = m_impl->cr;
  cairo_surface_t* picture = nullptr;
  const bool bilevel = image.Bits() == 1;
  if (bilevel) {
    // A black-and-white page goes as a one-bit stencil: small and sharp.
    const auto& palette = image.Palette();
    const auto dark = [&](int index) {
      const std::uint32_t c = index < static_cast<int>(palette.size()) ? palette[index] : 0;
      return ((c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114) / 1000 < 128;
    };
    const bool oneIsDark = dark(1);
    const bool zeroIsDark = dark(0);
    picture = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      return false;
    }
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    l_uint32* src = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      std::fill(row, row + stride / 4, 0u);
      const l_uint32* line = src + static_cast<std::size_t>(y) * wpl;
      for (int x = 0; x < w; ++x) {
        const bool set = GET_DATA_BIT(line, x) != 0;
        if (set ? oneIsDark : zeroIsDark) {
          // cairo packs A1 pixels from the low bit on this (little-endian) machine
          row[x / 32] |= 1u << (x % 32);
        }
      }
    }
    cairo_surface_mark_dirty(picture);
  } else {
    Pix* rgb = pixConvertTo32(pix);
    if (!rgb) return false;
    picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      pixDestroy(&rgb);
      return false;
    }
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const l_uint32* src = pixGetData(rgb);
    const int wpl = pixGetWpl(rgb);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      const l_uint32* line = src + static_cast<std::size_t>(y) * wpl;
      for (int x = 0; x < w; ++x) row[x] = line[x] >> 8;  // 0xRRGGBBAA to 0x00RRGGBB
    }
    pixDestroy(&rgb);
    cairo_surface_mark_dirty(picture);
  }

  cairo_save(cr);
  cairo_translate(cr, left * 72.0 / m_geometry.dpiX, top * 72.0 / m_geometry.dpiY);
  cairo_scale(cr, width * 72.0 / m_geometry.dpiX / w, height * 72.0 / m_geometry.dpiY / h);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  if (bilevel) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask_surface(cr, picture, 0, 0);
  } else {
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  cairo_surface_destroy(picture);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool CPrintJob::EndPage() {
  if (!m_impl->inPage) return false;
  cairo_show_page(m_impl->cr);
  m_impl->inPage = false;
  ++m_pages;
  return cairo_status(m_impl->cr) == CAIRO_STATUS_SUCCESS;
}

bool CPrintJob::EndDoc() {
  if (!m_impl->cr) return false;
  cairo_destroy(m_impl->cr);
  m_impl->cr = nullptr;
  cairo_surface_finish(m_impl->surface);
  const bool drawn = cairo_surface_status(m_impl->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(m_impl->surface);
  m_impl->surface = nullptr;
  if (!drawn) {
    m_impl->Drop();
    return false;
  }
  if (m_pages == 0) {
    m_impl->Drop();
    return true;
  }
  if (!Cups()) {
    m_impl->Drop();
    return false;
  }
  const std::string printer = ToUtf8Lossy(m_printer);
  const int id =
      cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), m_impl->title.c_str(), 0, nullptr);
  bool sent = false;
  if (id > 0) {
    RememberOwnJob(printer, id);
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), id, m_impl->title.c_str(),
                          CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE) {
      sent = true;
      const std::string& pdf = m_impl->pdf;
      for (std::size_t at = 0; sent && at < pdf.size(); at += 65536) {
        const std::size_t n = std::min<std::size_t>(65536, pdf.size() - at);
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
      }
      sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) == IPP_STATUS_OK && sent;
    }
    // A job that did not take its document is not left waiting for it.
    if (!sent) cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), id, 0);
  }
  m_impl->Drop();
  if (sent) m_jobId = id;
  return sent;
}

void CPrintJob::AbortDoc() {
  m_impl->Drop();
  m_pages = 0;
}

int CPrintJob::SubmitFile(const std::string& printer, const std::string& posixPath,
                          const std::string& title, const std::string& pageRanges) {
  if (!Cups()) return 0;
  const std::string utf8 = ToUtf8Lossy(printer);
  cups_option_t* options = nullptr;
  int count = 0;
  if (!pageRanges.empty())
    count = cupsAddOption("page-ranges", pageRanges.c_str(), count, &options);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, utf8.c_str(), posixPath.c_str(),
                                ToUtf8Lossy(title).c_str(), count, options);
  cupsFreeOptions(count, options);
  if (id > 0) RememberOwnJob(utf8, id);
  return id > 0 ? id : 0;
}

}  // namespace platform::print

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/path_map.h"

namespace platform::print {

bool IsOwnSpoolFile(const std::string& windowsPath, const std::string& windowsSpoolFolder) {
  std::string file, folder;
  if (!platform::fs::ToPosixPath(windowsPath, file) ||
      !platform::fs::ToPosixPath(windowsSpoolFolder, folder)) {
    return false;
  }
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return false;
  }
  char realFile[PATH_MAX];
  char realFolder[PATH_MAX];
  if (!realpath(file.c_str(), realFile) || !realpath(folder.c_str(), realFolder)) return false;
  const std::string inside = std::string(realFolder) + "/";
  return std::string(realFile).compare(0, inside.size(), inside) == 0;
}

}  // namespace platform::print
