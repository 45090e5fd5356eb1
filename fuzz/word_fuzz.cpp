// The Word reader against hostile documents: every failure is an Error with a message (which the
// program logs and shows as its own failure), never a crash or another exception. An input that
// is no archive becomes the main document part of a sound package, so that mutations of XML text
// reach the XML reader and the conversion at once. What imports must be a valid record.
#include "common/error.h"
#include "common/storage/zip.h"
#include "model/record/project.h"
#include "require.h"
#include "word/docx_import.h"

#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        zip::Writer writer(0);
        writer.add("_rels/.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                   "officeDocument\" Target=\"word/document.xml\"/></Relationships>");
        writer.add("word/document.xml", bytes);
        bytes = writer.finish();
    }
    try {
        const word::ImportResult result = word::import_docx_bytes(bytes, QStringLiteral("fuzz.docx"));
        require(&model::validate(result.project) == &result.project, "an imported record validates");
    } catch (const Error&) {
    }
    return 0;
}
