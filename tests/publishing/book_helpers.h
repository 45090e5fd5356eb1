#pragma once
// Small readers of composed books shared by the Format engine's tests.
#include "publishing/book.h"

#include <QStringList>

namespace evrelle::publishing::testing {

// No optional system font installed.
inline const QStringList NO_SYSTEM_FONTS{};

inline QStringList ids(const Book& book) {
    QStringList result;
    for (const Section& s : book.sections) result << s.id;
    return result;
}

inline QStringList texts(const Section& s) {
    QStringList result;
    for (const Element& e : s.elements) result << e.text;
    return result;
}

}  // namespace evrelle::publishing::testing
