/*
 * Makes random UUIDs and brings UUID text into one lower-case, hyphenated form. is_random_uuid
 * normalizes first, so it accepts the same spellings as normalized_uuid.
 */
#include "common/ids.h"

#include <QUuid>

namespace evrelle {

QString uid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

std::optional<QString> normalized_uuid(const QString& text) {
    QString hex = text;
    if (hex.startsWith(QLatin1String("urn:uuid:"))) hex = hex.mid(9);
    qsizetype begin = 0, end = hex.size();
    while (begin < end && hex[begin] == u'{') ++begin;
    while (end > begin && hex[end - 1] == u'}') --end;
    hex = hex.mid(begin, end - begin);
    // Hyphens may stand anywhere or be absent; only the 32 hexadecimal digits count.
    hex.remove(u'-');
    if (hex.size() != 32) return std::nullopt;
    for (QChar c : hex) {
        bool digit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit) return std::nullopt;
    }
    hex = hex.toLower();
    return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

bool is_random_uuid(const QString& text) {
    const std::optional<QString> normal = normalized_uuid(text);
    if (!normal) return false;
    // In the 8-4-4-4-12 form the version digit is at index 14 and the variant digit at 19, after
    // 8+1+4+1 and 5 more characters.
    const QChar variant = normal->at(19);
    return normal->at(14) == u'4' && (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b');
}

}  // namespace evrelle
