#pragma once

#include <QString>
#include <QStringList>

namespace evrelle {

// What a problem report may hold, shared by the program that writes reports and the service that
// receives them.

inline constexpr int PROBLEM_REPORT_SCHEMA = 1;
inline constexpr qsizetype MIN_DESCRIPTION_CHARACTERS = 3;
inline constexpr qsizetype MAX_DESCRIPTION_CHARACTERS = 4000;
// The most an encoded report may hold.
inline constexpr qsizetype MAX_PROBLEM_REPORT_BYTES = 24576;

// The report areas in the order the author is offered them.
const QStringList& problem_report_areas();
// The diagnostic names in their order; a report holds no others.
const QStringList& diagnostic_keys();
// 3 to 4000 characters (code points) once trimmed, at most 4000 as typed.
bool description_acceptable(const QString& text);

}  // namespace evrelle
