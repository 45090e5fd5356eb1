// The clipboard's text-box reader against hostile data: it ends with a box that passes
// validation, or with none, and never anything else.
#include "editor/core/text_box_commands.h"
#include "require.h"

#include <QByteArray>
#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Json> box = editor::pasted_text_box(bytes);
    require(!box || box->is_object(), "a pasted box is an object");
    return 0;
}
