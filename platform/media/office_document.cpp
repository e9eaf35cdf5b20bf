// OpenDocument packages written with libzip, their XML with libxml2's
// writer (which escapes what it is given).
#include "platform/media/office_document.h"

#include <libxml/xmlwriter.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <memory>

#include "platform/sys/lazy_library.h"

// The zip and XML libraries, opened the first time an office file is written.
namespace {

// Writes an OpenDocument package whose only contents are pictures, one paragraph each in a text
// document or stacked down one sheet in a spreadsheet. WritePicturesDocument checks Doc(), builds
// the content and manifest XML in memory through CXml, puts them and the picture bytes into a zip
// under a scratch name, and renames that to the final path. PictureName ties the parts together:
// the link in the content, the manifest entry and the zip member must carry the same name. Library
// calls go through the table that Doc() returns, so it must be known to be non-null before any of
// them.
struct DocumentApi {
  QUILLARY_LAZY_FUNCTION(zip_close);
  QUILLARY_LAZY_FUNCTION(zip_discard);
  QUILLARY_LAZY_FUNCTION(zip_file_add);
  QUILLARY_LAZY_FUNCTION(zip_open);
  QUILLARY_LAZY_FUNCTION(zip_set_file_compression);
  QUILLARY_LAZY_FUNCTION(zip_source_buffer);
  QUILLARY_LAZY_FUNCTION(zip_source_free);
  QUILLARY_LAZY_FUNCTION(xmlBufferContent);
  QUILLARY_LAZY_FUNCTION(xmlBufferCreate);
  QUILLARY_LAZY_FUNCTION(xmlBufferFree);
  QUILLARY_LAZY_FUNCTION(xmlBufferLength);
  QUILLARY_LAZY_FUNCTION(xmlFreeTextWriter);
  QUILLARY_LAZY_FUNCTION(xmlNewTextWriterMemory);
  QUILLARY_LAZY_FUNCTION(xmlTextWriterEndDocument);
  QUILLARY_LAZY_FUNCTION(xmlTextWriterEndElement);
  QUILLARY_LAZY_FUNCTION(xmlTextWriterStartDocument);
  QUILLARY_LAZY_FUNCTION(xmlTextWriterStartElement);
  QUILLARY_LAZY_FUNCTION(xmlTextWriterWriteAttribute);
};

// Null when a library or one of its functions is missing.
const DocumentApi* Doc() {
  // The static is initialised once, so a failed load is remembered too: later calls return null
  // without trying again. The libraries and the table are static as well, which keeps the returned
  // pointer valid.
  static const DocumentApi* const api = []() -> const DocumentApi* {
    static platform::sys::CLazyLibrary zip(QUILLARY_SONAME_ZIP);
    static platform::sys::CLazyLibrary xml2(QUILLARY_SONAME_XML2);
    static DocumentApi t;
    bool ok = true;
// Bind stands before "&& ok", so it still runs for the remaining functions after one has failed,
// while ok stays false.
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(zip, zip_close);
    QUILLARY_BIND(zip, zip_discard);
    QUILLARY_BIND(zip, zip_file_add);
    QUILLARY_BIND(zip, zip_open);
    QUILLARY_BIND(zip, zip_set_file_compression);
    QUILLARY_BIND(zip, zip_source_buffer);
    QUILLARY_BIND(zip, zip_source_free);
    QUILLARY_BIND(xml2, xmlBufferContent);
    QUILLARY_BIND(xml2, xmlBufferCreate);
    QUILLARY_BIND(xml2, xmlBufferFree);
    QUILLARY_BIND(xml2, xmlBufferLength);
    QUILLARY_BIND(xml2, xmlFreeTextWriter);
    QUILLARY_BIND(xml2, xmlNewTextWriterMemory);
    QUILLARY_BIND(xml2, xmlTextWriterEndDocument);
    QUILLARY_BIND(xml2, xmlTextWriterEndElement);
    QUILLARY_BIND(xml2, xmlTextWriterStartDocument);
    QUILLARY_BIND(xml2, xmlTextWriterStartElement);
    QUILLARY_BIND(xml2, xmlTextWriterWriteAttribute);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define zip_close Doc()->zip_close
// These macros must stay below the table and Doc(): defined earlier, they would also replace the
// member names in the binding code.
#define zip_discard Doc()->zip_discard
#define zip_file_add Doc()->zip_file_add
#define zip_open Doc()->zip_open
#define zip_set_file_compression Doc()->zip_set_file_compression
#define zip_source_buffer Doc()->zip_source_buffer
#define zip_source_free Doc()->zip_source_free
#define xmlBufferContent Doc()->xmlBufferContent
#define xmlBufferCreate Doc()->xmlBufferCreate
#define xmlBufferFree Doc()->xmlBufferFree
#define xmlBufferLength Doc()->xmlBufferLength
#define xmlFreeTextWriter Doc()->xmlFreeTextWriter
#define xmlNewTextWriterMemory Doc()->xmlNewTextWriterMemory
#define xmlTextWriterEndDocument Doc()->xmlTextWriterEndDocument
#define xmlTextWriterEndElement Doc()->xmlTextWriterEndElement
#define xmlTextWriterStartDocument Doc()->xmlTextWriterStartDocument
#define xmlTextWriterStartElement Doc()->xmlTextWriterStartElement
#define xmlTextWriterWriteAttribute Doc()->xmlTextWriterWriteAttribute

namespace platform::media {
namespace {

struct Namespace {
  const char* prefix;
  const char* uri;
};
// Element and attribute names are written as plain prefixed strings, so a prefix used in Content
// must be declared here. The manifest declares its own.
constexpr Namespace kNamespaces[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
};

// The result is used twice, for the mimetype member and for the manifest's root entry, and the two
// must agree.
const char* MediaType(OfficeDocumentKind kind) {
  return kind == OfficeDocumentKind::Text ? "application/vnd.oasis.opendocument.text"
                                          : "application/vnd.oasis.opendocument.spreadsheet";
}

// The number alone makes the name unique: index 0 with a JPEG gives "Pictures/1.jpg", index 1 with
// a PNG "Pictures/2.png".
std::string PictureName(const DocumentPicture& picture, size_t index) {
  return "Pictures/" + std::to_string(index + 1) + (picture.jpeg ? ".jpg" : ".png");
}

// A length as an attribute value, with three decimals and the unit: 2.5 becomes "2.500cm".
std::string Cm(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3fcm", value);
  return text;
}

// A small writer over libxml2's: elements are closed in order.
class CXml {
 public:
  // The writer is made from the buffer, so m_buffer has to stay declared before m_writer: members
  // are initialised in that order.
  CXml() : m_buffer(xmlBufferCreate()), m_writer(xmlNewTextWriterMemory(m_buffer, 0)) {
    xmlTextWriterStartDocument(m_writer, nullptr, "UTF-8", nullptr);
  }
  // The writer goes first because it outputs into the buffer. After Finish only the buffer is left
  // to free.
  ~CXml() {
    if (m_writer) xmlFreeTextWriter(m_writer);
    if (m_buffer) xmlBufferFree(m_buffer);
  }
  CXml(const CXml&) = delete;
  CXml& operator=(const CXml&) = delete;
  void Start(const char* name) { xmlTextWriterStartElement(m_writer, X(name)); }
  // Valid only between Start and the next child element or End, while the start tag is still open.
  void Attr(const char* name, const std::string& value) {
    xmlTextWriterWriteAttribute(m_writer, X(name), X(value.c_str()));
  }
  void End() { xmlTextWriterEndElement(m_writer); }
  // Call once, as the last use of the object. Ending the document closes elements still open, and
  // freeing the writer flushes its output, so the buffer is read only afterwards. The null pointer
  // keeps the destructor from freeing the writer again.
  std::string Finish() {
    xmlTextWriterEndDocument(m_writer);
    xmlFreeTextWriter(m_writer);
    m_writer = nullptr;
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_buffer)),
                       static_cast<size_t>(xmlBufferLength(m_buffer)));
  }

 private:
  static const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
  xmlBufferPtr m_buffer;
  xmlTextWriterPtr m_writer;
};

// In a text document the frame sits in its paragraph like a character and yCm is ignored; on a
// sheet it is placed by coordinates, 0.5 cm from the left.
void PictureFrame(CXml& xml, const DocumentPicture& picture, size_t index, double yCm,
                  bool inText) {
  xml.Start("draw:frame");
  xml.Attr("draw:name", "Picture" + std::to_string(index + 1));
  if (inText) {
    xml.Attr("text:anchor-type", "as-char");
  } else {
    xml.Attr("svg:x", Cm(0.5));
    xml.Attr("svg:y", Cm(yCm));
  }
  xml.Attr("svg:width", Cm(picture.widthCm));
  xml.Attr("svg:height", Cm(picture.heightCm));
  xml.Start("draw:image");
  xml.Attr("xlink:href", PictureName(picture, index));
  xml.Attr("xlink:type", "simple");
  xml.Attr("xlink:show", "embed");
  xml.Attr("xlink:actuate", "onLoad");
  xml.End();
  xml.End();
}

std::string Content(OfficeDocumentKind kind, const std::vector<DocumentPicture>& pictures) {
  CXml xml;
  xml.Start("office:document-content");
  for (const Namespace& ns : kNamespaces)
    xml.Attr(("xmlns:" + std::string(ns.prefix)).c_str(), ns.uri);
  xml.Attr("office:version", "1.2");
  xml.Start("office:automatic-styles");
  // Every picture after the first starts a new page.
  xml.Start("style:style");
  // The name must match the one the paragraphs in the text branch refer to.
  xml.Attr("style:name", "NewPage");
  xml.Attr("style:family", "paragraph");
  xml.Start("style:paragraph-properties");
  xml.Attr("fo:break-before", "page");
  xml.End();
  xml.End();
  xml.End();
  xml.Start("office:body");
  if (kind == OfficeDocumentKind::Text) {
    xml.Start("office:text");
    for (size_t i = 0; i < pictures.size(); ++i) {
      xml.Start("text:p");
      // The first picture gets no break, so the document does not open with a blank page.
      if (i > 0) xml.Attr("text:style-name", "NewPage");
      PictureFrame(xml, pictures[i], i, 0, true);
      xml.End();
    }
    // Without pictures the body still gets one empty paragraph.
    if (pictures.empty()) {
      xml.Start("text:p");
      xml.End();
    }
    xml.End();
  } else {
    xml.Start("office:spreadsheet");
    xml.Start("table:table");
    xml.Attr("table:name", "Sheet1");
    xml.Start("table:shapes");
    // Each picture starts 0.5 cm below the one before: heights of 4 and 6 cm give tops at 0.5 and
    // 5.0, and a third would start at 11.5.
    double y = 0.5;
    for (size_t i = 0; i < pictures.size(); ++i) {
      PictureFrame(xml, pictures[i], i, y, false);
      y += pictures[i].heightCm + 0.5;
    }
    xml.End();
    // The pictures float over the sheet, so the table itself needs just one row with one empty
    // cell.
    xml.Start("table:table-row");
    xml.Start("table:table-cell");
    xml.End();
    xml.End();
    xml.End();
    xml.End();
  }
  xml.End();
  xml.End();
  return xml.Finish();
}

// Lists the package itself as "/", the content and each picture. The mimetype member and the
// manifest get no entry.
std::string Manifest(OfficeDocumentKind kind, const std::vector<DocumentPicture>& pictures) {
  CXml xml;
  xml.Start("manifest:manifest");
  xml.Attr("xmlns:manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
  xml.Attr("manifest:version", "1.2");
  auto entry = [&](const std::string& path, const std::string& type) {
    xml.Start("manifest:file-entry");
    xml.Attr("manifest:full-path", path);
    if (path == "/") xml.Attr("manifest:version", "1.2");
    xml.Attr("manifest:media-type", type);
    xml.End();
  };
  entry("/", MediaType(kind));
  entry("content.xml", "text/xml");
  for (size_t i = 0; i < pictures.size(); ++i)
    entry(PictureName(pictures[i], i), pictures[i].jpeg ? "image/jpeg" : "image/png");
  xml.End();
  return xml.Finish();
}

bool AddMember(zip_t* archive, const char* name, const std::string& data, bool store) {
  // The final 0 tells libzip not to free the bytes; they stay the caller's.
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (!source) return false;
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes over the source only when the add succeeds; after a failure it must be
    // freed here.
    zip_source_free(source);
    return false;
  }
  if (store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  return true;
}

}  // namespace

const char* OfficeDocumentExtension(OfficeDocumentKind kind) {
  return kind == OfficeDocumentKind::Text ? ".odt" : ".ods";
}

Status WritePicturesDocument(OfficeDocumentKind kind, const std::string& path,
                             const std::vector<DocumentPicture>& pictures) {
  // This has to precede Content and Manifest, whose XML calls already go through the table.
  if (!Doc()) return Status::kMissingComponent;
  // The buffers stay alive until the archive is closed: libzip reads them
  // then.
  const std::string mimetype = MediaType(kind);
  const std::string content = Content(kind, pictures);
  const std::string manifest = Manifest(kind, pictures);
  std::vector<std::string> names;
  for (size_t i = 0; i < pictures.size(); ++i) names.push_back(PictureName(pictures[i], i));

  // The scratch file lies beside the target, so the rename stays in one folder and an existing
  // document is untouched until the new one is complete. A leftover scratch file is removed
  // because ZIP_EXCL refuses an existing one.
  const std::string scratch = path + ".part";
  ::unlink(scratch.c_str());
  int error = 0;
  zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) return Status::kFailed;
  // The media type comes first and stored, as readers look for it there.
  bool ok = AddMember(archive, "mimetype", mimetype, true) &&
            AddMember(archive, "content.xml", content, false) &&
            AddMember(archive, "META-INF/manifest.xml", manifest, false);
  // Pictures are stored uncompressed, as JPEG and PNG data is already compressed. The loop ends at
  // the first failed add.
  for (size_t i = 0; ok && i < pictures.size(); ++i)
    ok = AddMember(archive, names[i].c_str(), pictures[i].data, true);
  if (!ok) {
    // libzip writes the file only on closing, so discarding here leaves no scratch file to remove.
    zip_discard(archive);
    return Status::kFailed;
  }
  // The actual writing happens here. A failed close leaves the archive open, so it still has to be
  // discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    ::unlink(scratch.c_str());
    return Status::kFailed;
  }
  if (std::rename(scratch.c_str(), path.c_str()) != 0) {
    ::unlink(scratch.c_str());
    return Status::kFailed;
  }
  return Status::kOk;
}

}  // namespace platform::media
