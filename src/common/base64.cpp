#include "common/base64.h"

#include <array>

namespace evrelle {

namespace {

// The value of each standard Base64 character, -1 for every other byte.
constexpr std::array<signed char, 256> ALPHABET = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    const char* const characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int index = 0; index < 64; ++index) values[static_cast<unsigned char>(characters[index])] = static_cast<signed char>(index);
    return values;
}();

}  // namespace

// Checks and decodes in one pass: editions of 12 MiB arrive this way, and a second pass over the
// text (or Qt's slower decoder) cost as much as the rest of their check.
std::optional<QByteArray> strict_base64(QByteArrayView text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    const qsizetype body = text.size() - padding;
    QByteArray decoded(text.size() / 4 * 3 - padding, Qt::Uninitialized);
    char* out = decoded.data();
    quint32 group = 0;
    for (qsizetype at = 0; at < body; ++at) {
        const int value = ALPHABET[static_cast<unsigned char>(text[at])];
        if (value < 0) return std::nullopt;
        group = (group << 6) | quint32(value);
        if ((at & 3) == 3) {
            *out++ = char(group >> 16);
            *out++ = char(group >> 8);
            *out++ = char(group);
            group = 0;
        }
    }
    // The padded last group: two characters give one byte, three give two.
    if (padding == 2) {
        *out++ = char(group >> 4);
    } else if (padding == 1) {
        *out++ = char(group >> 10);
        *out++ = char(group >> 2);
    }
    return decoded;
}

}  // namespace evrelle
