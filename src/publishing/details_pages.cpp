/*
 * Puts ready-made details sections around a book's own sections, dropping the front or back
 * sections they replace. Dropping goes by kind alone, so an old section goes even when the details
 * hold no page of that kind.
 */
#include "publishing/details_pages.h"

namespace evrelle::publishing {

const QStringList KINDS{QStringLiteral("Title page"),      QStringLiteral("Copyright"), QStringLiteral("Dedication"),
                        QStringLiteral("Acknowledgments"), QStringLiteral("Also By"),   QStringLiteral("About the Author")};

bool replaced_by_details(const Section& section) {
    static const QStringList spellings = KINDS + QStringList{QStringLiteral("Acknowledgements"), QStringLiteral("Title Page"),
                                                            QStringLiteral("Also by the Author")};
    // The match is exact, including case, and a body section is kept whatever its kind.
    return section.region != QLatin1String("body") && spellings.contains(section.kind);
}

std::vector<Section> with_details(std::vector<Section> sections, const std::vector<Section>& details) {
    std::vector<Section> result;
    // Front details lead and back details close, each in their given order; a details section of
    // another region is left out.
    for (const Section& section : details)
        if (section.region == QLatin1String("front")) result.push_back(section);
    for (Section& section : sections)
        if (!replaced_by_details(section)) result.push_back(std::move(section));
    for (const Section& section : details)
        if (section.region == QLatin1String("back")) result.push_back(section);
    return result;
}

}  // namespace evrelle::publishing
