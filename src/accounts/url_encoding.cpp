#include "accounts/url_encoding.h"

#include <QByteArray>

namespace evrelle::accounts {

namespace {

// Qt's percent-encoding keeps exactly the unreserved bytes (letters, digits, "-", ".", "_", "~")
// and writes upper-case hexadecimal, as the service reads it.
QString url_encoded(const QString& text, bool space_as_plus) {
    if (!space_as_plus) return QString::fromLatin1(text.toUtf8().toPercentEncoding());
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(" ").replace(' ', '+'));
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
