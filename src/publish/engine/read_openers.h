#pragma once
// The opener rules of the reading edition: which paragraphs open a chapter, a section or a part,
// how an explicit chapter number is restyled, and which body paragraphs are indented. The Read
// Edition designer's preview uses the same rules.
#include "common/json.h"

#include <QString>
#include <optional>

namespace evrelle::publish {

// Body indent in em, also written to the edition's manifest.
inline constexpr double READ_PARAGRAPH_INDENT_EM = 1.35;
// Body font size in pixels of the reading HTML and of the previews.
inline constexpr int READ_PREVIEW_FONT_PX = 17;

// A scene break: the native kind, or outside heading styles a paragraph of "#" or of asterisks.
bool is_read_scene_break(const QString& text, const QString& kind, const QString& style);

// "part", "chapter", "sectionOpening", "heading", or empty for no role. A part is a paragraph in a
// heading style beginning "Part" or "Book", or a short line naming a numbered part ("Part Two",
// "BOOK III: The Return"); prose such as "Part of me wanted…" is not.
QString read_opening_role(const QString& text, const QString& style, const QString& kind);

// The parts of a heading that matches the chapter pattern ("Chapter 3: The Storm").
struct ChapterMatch {
    QString number_text;  // "Chapter 3", as written
    QString number;       // "3"
    QString rest;         // ": The Storm", the separator kept
    QString title;        // "The Storm"
};
// Matches the whole stripped text, case-insensitively; nothing otherwise.
std::optional<ChapterMatch> match_chapter(const QString& text);

// The value of a chapter number: digits, a well-formed Roman numeral up to 3999, or number words
// ("three hundred five"); nothing for anything else and for 0.
std::optional<qint64> _chapter_integer(const QString& number);
// A number in words: "twenty-one", "three hundred five"; from 1000 on the digits.
QString _chapter_words(qint64 number);

// The heading as displayed under the edition's number style and its "show" switches.
QString read_opening_text(const QString& text, const Json& settings);

// Whether a body paragraph is indented; `opening` is "scene" after a scene break, "chapter" after
// an opener or heading, empty otherwise.
bool read_paragraph_indent(const Json& settings, const QString& opening);

}  // namespace evrelle::publish
