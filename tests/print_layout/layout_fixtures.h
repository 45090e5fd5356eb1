/*
 * Builds tiny in-memory books and print editions and runs the print layout over them. Paragraphs
 * go into sections, sections into a book, and the book together with an edition's JSON into a
 * layout. A failed build comes back as text from one entry point and as a thrown Error from the
 * other, so a test can either check the sentence or simply rely on a finished layout.
 */
#pragma once
// Small books and editions for the print layout's tests.
#include "common/error.h"
#include "publishing/book.h"
#include "publishing/composition.h"
#include "publishing/edition_record.h"
#include "publishing/print/print_layout.h"
#include "support/test_support.h"

#include <QStringList>
#include <memory>

namespace evrelle::publishing::testing {

inline Json print_setup() {
    Json setup = default_setup({{"title", "Night Roads"}, {"author", "R. Vale"}});
    return setup;
}

inline Json print_edition(const Json& setup = print_setup()) {
    return {{"id", "ed"},           {"type", "print"},        {"setup", setup},
            {"frontMatter", Json::array()}, {"backMatter", Json::array()}, {"overrides", Json::array()}};
}

inline Element paragraph(const QString& id, const QString& text, const QString& kind = QStringLiteral("BodyParagraph")) {
    Element element;
    element.id = id;
    element.kind = kind;
    element.text = text;
    element.runs = Json::array({Json{{"text", to_std(text)}}});
    return element;
}

// A paragraph of about `words` words of plain prose.
inline QString prose(int words, int seed = 0) {
    static const QStringList pool{"the", "quiet", "river", "ran", "under", "lantern", "light", "while", "an", "old",
                                  "wanderer", "counted", "stones", "along", "its", "bank", "and", "hummed"};
    QStringList out;
    // The text depends only on the arguments, so page breaks repeat from run to run. Seed 0 picks
    // indexes 0, 7, 14, 3, 10, 0. A seed shifts them by 3 in a pool of 18, so seed 6 repeats seed
    // 0.
    for (int i = 0; i < words; ++i) out << pool[(i * 7 + seed * 3 + i / 5) % pool.size()];
    // Needs at least one word, since the first is capitalised without a check.
    out[0][0] = out[0][0].toUpper();
    return out.join(QLatin1Char(' ')) + QLatin1Char('.');
}

inline Section section(const QString& id, const QString& kind, const QString& region, std::vector<Element> elements = {},
                       const QString& title = {}) {
    Section s;
    s.id = id;
    s.kind = kind;
    s.region = region;
    // Tests find a chapter's heading by this derived id, such as "c:heading".
    s.heading.id = id + QStringLiteral(":heading");
    s.heading.kind = QStringLiteral("ChapterHeading");
    s.heading.text = title.isEmpty() ? kind : title;
    s.elements = std::move(elements);
    return s;
}

inline Book book_of(std::vector<Section> sections) {
    Book book;
    book.source_revision = QStringLiteral("rev");
    book.metadata.language = QStringLiteral("en-US");
    book.sections = std::move(sections);
    return book;
}

// Runs the whole build; the failure sentence, or empty.
inline QString run_build(PrintLayout& layout) {
    try {
        // The build does its work only as the generator is advanced, so the loop must run to its
        // end.
        Generator<QString> steps = layout.build();
        while (steps.next()) {
        }
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

inline std::unique_ptr<PrintLayout> built(const Book& book, const Json& edition = print_edition(),
                                          const model::ExtraEntries& resources = {}) {
    evrelle::testing::ensure_bundled_fonts();
    auto layout = std::make_unique<PrintLayout>(book, edition, resources);
    const QString failure = run_build(*layout);
    if (!failure.isEmpty()) throw Error(failure);
    return layout;
}

}  // namespace evrelle::publishing::testing
