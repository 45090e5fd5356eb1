#include "common/text.h"

#include <QList>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace evrelle {

QString casefold(const QString& text) {
    icu::UnicodeString u(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

bool code_point_less(const QString& a, const QString& b) {
    return a.toUcs4() < b.toUcs4();
}

}  // namespace evrelle
