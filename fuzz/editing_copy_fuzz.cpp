// The strict reader of returned editing copies against hostile documents: every failure is an
// Error with a sentence the import dialog shows, never a crash or another exception. An input
// that is no archive becomes the main document part of a package with comments, so that
// mutations of XML text reach the paragraph and comment readers at once.
#include "common/error.h"
#include "common/storage/zip.h"
#include "require.h"
#include "word/copies/returned_copy.h"

#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        zip::Writer writer(0);
        writer.add("word/document.xml", bytes);
        writer.add("word/comments.xml",
                   "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:comment w:id=\"1\"><w:p><w:r><w:t>Note</w:t></w:r></w:p></w:comment></w:comments>");
        bytes = writer.finish();
    }
    try {
        const editing_copies::ReturnedCopy copy = editing_copies::read_docx_bytes(bytes);
        for (const auto& comment : copy.comments)
            require(comment.start.has_value() == comment.end.has_value(), "a comment has both ends or neither");
    } catch (const Error&) {
    }
    return 0;
}
