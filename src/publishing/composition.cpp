/*
 * Turns a book and an edition into the book that one output prints. Matter decisions are applied
 * first, then each enabled front and back page of the edition becomes a section with a heading and
 * paragraphs, and the joined list is put into its final order. A page that can't be made, through
 * an unsupported kind, an unavailable font or missing text, stops the whole composition with an
 * Error, so no partly composed book is returned.
 */
#include "publishing/composition.h"

#include "common/error.h"
#include "publishing/edition_record.h"
#include "publishing/map_values.h"
#include "publishing/matter.h"

#include <QDate>

namespace evrelle::publishing {

namespace {

using namespace map_values;

const QString EDITION_GENERATED = QString::fromLatin1(provenance::EDITION_GENERATED);

// The field a generated page takes its text from; none for the pages made from the setup.
const char* text_field(const QString& kind) {
    static const std::pair<const char*, const char*> fields[] = {
        {"Dedication", "dedication"},         {"Epigraph", "epigraph"},
        {"Also By", "alsoBy"},                {"Custom", "custom"},
        {"Acknowledgments", "acknowledgments"}, {"About the Author", "aboutAuthor"},
        {"A Note from the Author", "authorNote"},
    };
    for (const auto& [page, field] : fields)
        if (kind == QLatin1String(page)) return field;
    // Null sends generated_page on to the kinds whose body comes from the setup or is left empty.
    return nullptr;
}

QString page_title(const QString& kind, const Json& setup) {
    if (kind == QLatin1String("Half-title") || kind == QLatin1String("Title page")) return text(setup, "title");
    if (kind == QLatin1String("Copyright") || kind == QLatin1String("Dedication")) return {};
    if (kind == QLatin1String("Custom")) return QStringLiteral("Additional front matter");
    return kind;
}

QString copyright_text(const Json& fields, const Json& edition, const Json& setup) {
    QString year = text(fields, "year").trimmed();
    // The first four characters serve as the year, so a createdAt of "2031-05-02" gives "2031".
    if (year.isEmpty()) year = text(edition, "createdAt").left(4).trimmed();
    // A notice always carries a year: an edition not yet dated takes this year.
    if (year.isEmpty()) year = QString::number(QDate::currentDate().year());
    QString holder = text(fields, "holder").trimmed();
    if (holder.isEmpty()) holder = text(setup, "author").trimmed();
    QStringList lines{
        (QStringLiteral(u"\u00A9 ") + year + QLatin1Char(' ') + holder).trimmed(),
        QStringLiteral("All rights reserved."),
        QStringLiteral("No part of this publication may be reproduced, stored in a retrieval system, or transmitted "
                       "in any form or by any means without prior written permission from the copyright holder, "
                       "except for brief quotations in reviews and other uses permitted by applicable law."),
        QStringLiteral(u"This is a work of fiction. Names, characters, places, and incidents are products of the "
                       u"author\u2019s imagination or are used fictitiously. Any resemblance to actual persons, living "
                       u"or dead, or actual events is coincidental."),
    };
    // Skips empty lines, so an unset optional field leaves no blank paragraph in the notice.
    const auto add = [&](const QString& line) {
        if (!line.isEmpty()) lines << line;
    };
    add(text(fields, "imprint").trimmed());
    // A missing field and an emptied one differ: without an "edition" key the line reads "First
    // Edition", while a key holding empty text drops the line.
    const QString edition_line = fields.is_object() && fields.contains("edition") ? text(fields, "edition").trimmed()
                                                                                  : QStringLiteral("First Edition");
    if (flag(fields, "showEdition", true)) add(edition_line);
    if (const QString isbn = text(fields, "isbn").trimmed(); !isbn.isEmpty()) lines << QStringLiteral("ISBN: ") + isbn;
    add(text(fields, "website").trimmed());
    lines << QStringLiteral("Formatted with Evrelle");
    // The blank line between entries is what generated_page splits on, so each entry becomes a
    // paragraph of its own.
    return lines.join(QStringLiteral("\n\n"));
}

// Null, false and the empty string all count as no font chosen and pass. Any other value must be a
// string naming an available family, so a number or true fails.
bool font_field_ok(const Json& fields, const char* key, const std::optional<QStringList>& system_families) {
    const Json& value = json_member(fields, key, null_json());
    if (value.is_null() || value == Json(false) || (value.is_string() && value.get_ref<const std::string&>().empty()))
        return true;
    return value.is_string() && is_available_font(json_text(value), system_families);
}

Section generated_page(const Json& page, const QString& region, const Json& edition,
                       const std::optional<QStringList>& system_families) {
    const QString kind = text(page, "kind");
    // Kinds are checked against the list of their own region, so a kind listed only for the back
    // is refused in the front.
    const QStringList& kinds = region == QLatin1String("front") ? FRONT_KINDS : BACK_KINDS;
    if (!kinds.contains(kind))
        throw Error("This edition contains an unsupported book-matter page. Review its saved details.");
    const Json& fields = json_member(page, "fields", null_json());
    // These three fields are checked on each generated page, whatever its kind.
    for (const char* key : {"halfTitleFont", "titleFont", "authorFont"})
        if (!font_field_ok(fields, key, system_families))
            throw Error("Choose an available font for the title or author name.");
    const Json& setup = json_member(edition, "setup", null_json());
    QString body;
    // Pages with author-written text must have some: blank text is an error, not an empty page.
    // Kinds matching none of these branches, such as the half-title, keep an empty body and come
    // out as a heading alone.
    if (const char* field = text_field(kind)) {
        body = text(fields, field);
        if (body.trimmed().isEmpty())
            throw Error(QStringLiteral("Enter text for the selected %1 page, or turn that page off.").arg(kind));
    } else if (kind == QLatin1String("Title page")) {
        body = text(setup, "author");
    } else if (kind == QLatin1String("Copyright")) {
        body = copyright_text(fields, edition, setup);
    }

    // The kind stands in for a missing id, so the section id still ends in something telling.
    // Edition "e1" with front page "title" gives "edition:e1:front:title", and the heading and
    // paragraph ids extend that.
    QString page_id = text(page, "id");
    if (page_id.isEmpty()) page_id = kind;
    Section section;
    section.id = QStringLiteral("edition:") + text(edition, "id") + QLatin1Char(':') + region + QLatin1Char(':') + page_id;
    section.kind = kind;
    section.region = region;
    section.provenance = EDITION_GENERATED;
    section.origin = QStringLiteral("edition");
    section.heading.id = section.id + QStringLiteral(":heading");
    section.heading.kind = QStringLiteral("ChapterHeading");
    section.heading.text = page_title(kind, setup);
    section.heading.provenance = EDITION_GENERATED;
    // An empty body is handled apart because splitting an empty string would give one empty part.
    const QStringList parts = body.isEmpty() ? QStringList() : body.split(QStringLiteral("\n\n"));
    for (qsizetype n = 0; n < parts.size(); ++n) {
        // Blank parts are skipped but still counted in the ids: "A", two blank lines' worth of
        // breaks and "B" split into three parts, giving paragraphs 0 and 2.
        if (parts[n].trimmed().isEmpty()) continue;
        Element element;
        element.id = section.id + QStringLiteral(":paragraph:") + QString::number(n);
        element.kind = QStringLiteral("SectionOpeningParagraph");
        element.text = parts[n];
        element.runs = Json::array({{{"text", to_std(parts[n])}}});
        element.provenance = EDITION_GENERATED;
        section.elements.push_back(std::move(element));
    }
    return section;
}

}  // namespace

Book compose(const Book& book, const Json& edition, const QString& output,
             const std::optional<QStringList>& system_families) {
    Book composed = matter::apply_decisions(book, edition, output);
    // The edition's title replaces the one in the book's metadata, for this composed copy only.
    composed.metadata.title = book_title(json_member(edition, "setup", null_json()));
    std::vector<Section> front, back;
    for (const auto& [key, region, list] : {std::tuple{"frontMatter", "front", &front}, std::tuple{"backMatter", "back", &back}}) {
        const Json& pages = json_member(edition, key, null_json());
        // A missing or malformed page list counts as empty, and a page without an "enabled" flag
        // counts as off.
        if (!pages.is_array()) continue;
        for (const Json& page : pages)
            if (flag(page, "enabled", false))
                list->push_back(generated_page(page, QString::fromLatin1(region), edition, system_families));
    }
    // Generated front pages go before the manuscript's sections and back pages after them.
    // Ordering comes last because it needs the generated and manuscript sections together in one
    // list.
    std::vector<Section> sections = std::move(front);
    for (Section& section : composed.sections) sections.push_back(std::move(section));
    for (Section& section : back) sections.push_back(std::move(section));
    composed.sections = matter::order_front_matter(std::move(sections));
    return composed;
}

QString roman(qint64 number) {
    if (number <= 0) return {};
    if (number > 3999) return QString::number(number);
    // Values run from high to low with the subtractive pairs in their places, so taking the
    // largest that fits is enough: 1994 gives m, cm, xc, iv. Were 4 missing, it would come out as
    // "iiii".
    static const std::pair<int, const char*> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                           {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                           {5, "v"},    {4, "iv"},   {1, "i"}};
    QString text;
    for (const auto& [value, letters] : numerals)
        for (; number >= value; number -= value) text += QLatin1String(letters);
    return text;
}

}  // namespace evrelle::publishing
