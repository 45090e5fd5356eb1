/*
 * Supplies the fixed lists of areas and diagnostic names for a problem report and decides whether
 * a description has an acceptable length.
 */
#include "common/problem_report.h"

#include "common/text.h"

namespace evrelle {

const QStringList& problem_report_areas() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls build nothing.
    static const QStringList AREAS{QStringLiteral("Writing / Editor"),     QStringLiteral("Formatting"),
                                   QStringLiteral("File / Open / Save"),   QStringLiteral("Export"),
                                   QStringLiteral("Appearance / Interface"), QStringLiteral("Performance"),
                                   QStringLiteral("Help System"),          QStringLiteral("Publishing"),
                                   QStringLiteral("Author Dashboard"),     QStringLiteral("Account / Connection"),
                                   QStringLiteral("Device Sync"),          QStringLiteral("Other")};
    return AREAS;
}

const QStringList& diagnostic_keys() {
    static const QStringList KEYS{QStringLiteral("Evrelle version"), QStringLiteral("Timestamp (UTC)"),
                                  QStringLiteral("Operating system"), QStringLiteral("Runtime"), QStringLiteral("GUI"),
                                  QStringLiteral("Architecture"), QStringLiteral("Theme"), QStringLiteral("Screen"),
                                  QStringLiteral("Startup mode")};
    return KEYS;
}

bool description_acceptable(const QString& text) {
    // The minimum is held against the trimmed text, so blanks around a short description do not
    // help it pass. The maximum is held against the untrimmed text as well, so a description
    // within the limit is still refused when the white space around it takes the whole past it.
    const qsizetype trimmed = code_point_count(text.trimmed());
    return trimmed >= MIN_DESCRIPTION_CHARACTERS && trimmed <= MAX_DESCRIPTION_CHARACTERS &&
           code_point_count(text) <= MAX_DESCRIPTION_CHARACTERS;
}

}  // namespace evrelle
