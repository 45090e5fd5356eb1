#pragma once

#include <QList>
#include <QPair>
#include <QString>

// How ids and query values travel in the account services' addresses. QUrlQuery is not used: it
// leaves "@", "/", "?", ":" and "+" as they are, and the services read a bare "+" as a space.
namespace evrelle::accounts {

// One path segment (or the identity key): every UTF-8 byte but ASCII letters, digits, "-", ".",
// "_" and "~" percent-encoded, "/" and "?" included, so an id never leaves its segment.
QString percent_encoded(const QString& text);

// Query pairs in the given order, form-encoded: the same bytes kept, a space as "+", everything
// else percent-encoded ("q=mary%40x.com", "cursor=x%2Fy%3Dz").
QString query_text(const QList<QPair<QString, QString>>& pairs);

}  // namespace evrelle::accounts
