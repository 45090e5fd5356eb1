// Reader comments and author actions against hostile bytes: both parsers end with a record or
// their own error, never a crash; what they accept writes back to the same object; an anchor
// check over an accepted comment and any snapshot object ends the same way, and one it passes
// quotes the snapshot's text.
#include "common/error.h"
#include "common/json.h"
#include "reader_integration/records.h"
#include "reader_integration/validators.h"
#include "require.h"

#include <cstdint>

using namespace evrelle;
using namespace evrelle::reader;
using evrelle::fuzz::require;

namespace {

template <class Body>
void ends_cleanly(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        require(!error.message().isEmpty(), "a refusal says why");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    ends_cleanly([&] {
        const Annotation annotation = Annotation::parse(*value);
        require(to_sorted(annotation.to_dict()) == *value, "an accepted comment writes back unchanged");
        require(annotation.start_offset() >= 0 && annotation.end_offset() > annotation.start_offset(),
                "an accepted passage is not empty");
    });
    ends_cleanly([&] {
        const CommentAction action = CommentAction::parse(*value);
        require(to_sorted(action.to_dict()) == *value, "an accepted action writes back unchanged");
    });
    // {"annotation": …, "snapshot": …}: the anchor check against whatever snapshot object came.
    if (value->is_object() && value->contains("annotation") && value->contains("snapshot")) {
        ends_cleanly([&] {
            const Annotation annotation = Annotation::parse((*value)["annotation"]);
            annotation.validate_anchor((*value)["snapshot"]);
            const QString content = json_text((*value)["snapshot"], "content");
            require(utf16_slice(content, annotation.start_offset(), annotation.end_offset()) == annotation.selected_text(),
                    "an anchored comment quotes the snapshot");
        });
    }
    return 0;
}
