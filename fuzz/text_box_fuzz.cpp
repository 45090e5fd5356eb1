// The clipboard's text-box reader against hostile data: it ends with a box that passes
// validation, or with none, and never anything else.
#include "editor/core/text_box_commands.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace evrelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<Json> box = editor::pasted_text_box(bytes); box && !box->is_object()) {
        std::fprintf(stderr, "broken: a pasted box is no object\n");
        std::abort();
    }
    return 0;
}
