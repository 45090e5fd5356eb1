// The account services' answers against hostile bytes: decoding a success body (UTF-8, -16 or
// -32) and taking an error body's detail never crash, never give a value deeper than the JSON
// bound, and a UTF-8 body reads exactly as the one JSON reader reads it.
#include "accounts/answer.h"
#include "common/json.h"
#include "require.h"

#include <QByteArray>
#include <cstdint>
#include <string_view>

using namespace evrelle;
using namespace evrelle::accounts;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Json> decoded = decode_answer(body);
    const bool plain_utf8 = size >= 4 && data[0] != 0 && data[1] != 0 && data[2] != 0 && data[3] != 0 && data[0] != 0xFF &&
                            data[0] != 0xFE && data[0] != 0xEF;
    if (plain_utf8) require(decoded == parse_json(std::string_view(body.constData(), size)), "UTF-8 answers read as JSON does");

    const std::optional<Json> detail = error_detail(body);
    if (detail) {
        const std::optional<Json> whole = parse_json(std::string_view(body.constData(), size));
        require(whole && whole->is_object() && whole->contains("error"), "a detail comes from an object's error member");
        if (detail->is_string()) {
            const QString text = json_text(*detail);
            const QString key = detail_key(text);
            require(key == key.trimmed() && text.contains(key), "the key is trimmed text of the detail");
            (void)identity_message(key);
        }
    }
    return 0;
}
