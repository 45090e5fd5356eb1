#include "accounts/url_encoding.h"

#include <QByteArray>

namespace evrelle::accounts {

namespace {

bool unreserved_byte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '.' || byte == '_' || byte == '~';
}

QString url_encoded(const QString& text, bool space_as_plus) {
    static const char HEX[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        if (unreserved_byte(byte)) {
            out += QLatin1Char(byte);
        } else if (space_as_plus && byte == ' ') {
            out += QLatin1Char('+');
        } else {
            const auto value = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(HEX[value >> 4]);
            out += QLatin1Char(HEX[value & 0xF]);
        }
    }
    return out;
}

}  // namespace

QString percent_encoded(const QString& text) { return url_encoded(text, false); }

QString query_text(const QList<QPair<QString, QString>>& pairs) {
    QString out;
    for (const auto& [key, value] : pairs) {
        if (!out.isEmpty()) out += QLatin1Char('&');
        out += url_encoded(key, true) + QLatin1Char('=') + url_encoded(value, true);
    }
    return out;
}

}  // namespace evrelle::accounts
