#pragma once
// Edition composition: the book of one edition for one output, with its matter decisions applied
// and its generated opening and closing pages added as edition-owned sections.
#include "common/json.h"
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace evrelle::publishing {

// Throws Error with the sentence for the author; the book and the edition are never changed.
// `system_families` stands for the installed font families (tests); else the platform is asked.
Book compose(const Book& book, const Json& edition, const QString& output = QStringLiteral("print"),
             const std::optional<QStringList>& system_families = std::nullopt);

// Lower-case roman numerals; empty for 0 or less. Above 3999 the decimal digits, so that a list
// started near a billion gives a marker of ten characters, not a million letters.
QString roman(qint64 number);

}  // namespace evrelle::publishing
