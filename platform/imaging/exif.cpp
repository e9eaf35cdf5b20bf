/*
 * Maps a control field code to an EXIF tag, has libexif parse the JPEG bytes, and converts the
 * entry it finds into one of the TagValue kinds. The file reader loads only the start of the file
 * and passes it to the in-memory reader, so both share one conversion. Both clear the output
 * first, so a caller sees Empty unless a value was stored. No state is kept between calls.
 */
#include "platform/imaging/exif.h"

#include <libexif/exif-data.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/fs/file_handle.h"
#include "platform/imaging/result.h"

namespace platform::imaging {
namespace {

struct FieldMap {
  int code;
  ExifTag tag;
};

// The control's field numbers and the tags of the same meaning.
constexpr FieldMap kFields[] = {
    {0x01, EXIF_TAG_COPYRIGHT},
    {0x02, EXIF_TAG_DATE_TIME},
    {0x03, EXIF_TAG_IMAGE_DESCRIPTION},
    {0x05, EXIF_TAG_MAKE},
    {0x06, EXIF_TAG_MODEL},
    {0x09, EXIF_TAG_SOFTWARE},
    {0x16, EXIF_TAG_DATE_TIME_ORIGINAL},
    {0x17, EXIF_TAG_DATE_TIME_DIGITIZED},
    {0x18, EXIF_TAG_SHUTTER_SPEED_VALUE},
    {0x19, EXIF_TAG_APERTURE_VALUE},
    {0x1A, EXIF_TAG_BRIGHTNESS_VALUE},
    {0x1B, EXIF_TAG_EXPOSURE_BIAS_VALUE},
    {0x1C, EXIF_TAG_MAX_APERTURE_VALUE},
    {0x1D, EXIF_TAG_SUBJECT_DISTANCE},
    {0x1E, EXIF_TAG_METERING_MODE},
    {0x1F, EXIF_TAG_LIGHT_SOURCE},
    {0x20, EXIF_TAG_FLASH},
    {0x21, EXIF_TAG_FOCAL_LENGTH},
    {0x22, EXIF_TAG_EXPOSURE_TIME},
    {0x23, EXIF_TAG_FNUMBER},
    {0x25, EXIF_TAG_USER_COMMENT},
    {0xA0, EXIF_TAG_EXPOSURE_PROGRAM},
    {0xA2, EXIF_TAG_ISO_SPEED_RATINGS},
    {0xA4, EXIF_TAG_RELATED_SOUND_FILE},
    {0xA7, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION},
    {0xA8, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION},
    {0xAA, EXIF_TAG_EXPOSURE_INDEX},
    {0xAB, EXIF_TAG_SENSING_METHOD},
};

}  // namespace

int ReadExifTag(const std::uint8_t* data, std::size_t size, int code, TagValue& out) {
  out = TagValue{};
  const FieldMap* field = nullptr;
  // Codes must stay unique in the table: the search runs to the end, so a later duplicate would
  // win.
  for (const FieldMap& f : kFields)
    if (f.code == code) field = &f;
  if (!field || !data || size < 4) return kOk;
  // The bytes are read as the file holds them: the library's default of
  // following the standard would rewrite some values (a user comment of
  // undefined character code becomes ASCII).
  ExifData* ed = exif_data_new();
  if (!ed) return kOk;
  exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(ed, data, static_cast<unsigned int>(size));
  ExifEntry* e = nullptr;
  // Directories are tried in index order and the first hit ends the search, so a tag present for
  // both the main image (0) and the thumbnail (1) comes from the main image.
  for (int ifd = 0; ifd < EXIF_IFD_COUNT && !e; ++ifd)
    e = exif_content_get_entry(ed->ifd[ifd], field->tag);
  if (e && e->data && e->size > 0) {
    ExifByteOrder order = exif_data_get_byte_order(ed);
    std::size_t unit = exif_format_get_size(e->format);
    // Bounded by the bytes present as well as by the declared count: a rational takes 8 bytes, so
    // an entry declaring 5 but holding 24 bytes yields 3. A format of unknown size gives 0 instead
    // of a division by zero.
    std::size_t count = unit ? std::min<std::size_t>(e->components, e->size / unit) : 0;
    switch (e->format) {
      case EXIF_FORMAT_ASCII: {
        std::string text(reinterpret_cast<const char*>(e->data), e->size);
        text = text.substr(0, text.find('\0'));
        out.kind = TagValue::Text;
        out.text = text;
        break;
      }
      case EXIF_FORMAT_RATIONAL:
        for (std::size_t i = 0; i < count; ++i) {
          // Pairs stay unreduced: 28/10 is stored as 28, then 10.
          ExifRational r = exif_get_rational(e->data + i * unit, order);
          out.values.push_back(static_cast<std::int32_t>(r.numerator));
          out.values.push_back(static_cast<std::int32_t>(r.denominator));
        }
        out.kind = out.values.empty() ? TagValue::Empty : TagValue::Rationals;
        break;
      case EXIF_FORMAT_SRATIONAL:
        for (std::size_t i = 0; i < count; ++i) {
          ExifSRational r = exif_get_srational(e->data + i * unit, order);
          out.values.push_back(r.numerator);
          out.values.push_back(r.denominator);
        }
        out.kind = out.values.empty() ? TagValue::Empty : TagValue::Rationals;
        break;
      case EXIF_FORMAT_SHORT:
      case EXIF_FORMAT_SSHORT:
        if (count > 0) {
          out.kind = TagValue::Short;
          out.shortValue = static_cast<std::int16_t>(exif_get_short(e->data, order));
        }
        break;
      case EXIF_FORMAT_LONG:
        if (count > 0) {
          out.kind = TagValue::Short;
          out.shortValue = static_cast<std::int16_t>(exif_get_long(e->data, order));
        }
        break;
      default:
        // Undefined-format data lands here. A user comment stays as raw bytes because its first
        // eight bytes name the character code; other tags become text below.
        out.kind = TagValue::Bytes;
        out.bytes.assign(e->data, e->data + e->size);
        break;
    }
    // Text fields written as bytes by some cameras are still text.
    if (out.kind == TagValue::Bytes && field->tag != EXIF_TAG_USER_COMMENT) {
      out.kind = TagValue::Text;
      out.text.assign(out.bytes.begin(), out.bytes.end());
      out.text = out.text.substr(0, out.text.find('\0'));
      out.bytes.clear();
    }
  }
  // This also releases the entry that e points to, so whatever out holds must already be a copy.
  exif_data_unref(ed);
  return kOk;
}

int ReadExifTagFromFile(const std::string& path, int code, TagValue& out) {
  out = TagValue{};
  // Only a regular file is read: a pipe's opening would wait for a writer.
  const int fd = platform::fs::OpenRegularForReading(path);
  if (fd < 0) return kErrFileNotFound;
  // Tags live in the first segment; 256 KB covers every APP1 block.
  std::vector<std::uint8_t> head(256 * 1024);
  std::size_t done = 0;
  while (done < head.size()) {
    const ssize_t n = read(fd, head.data() + done, head.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return kErrFileRead;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // Cut to what was read, so the parser is not given the buffer's zero filling. An empty file
  // becomes size 0 and ends as Empty with kOk.
  head.resize(done);
  return ReadExifTag(head.data(), head.size(), code, out);
}

}  // namespace platform::imaging
