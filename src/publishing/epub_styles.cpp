/*
 * Gathers the font families that a book's text, headings and title pages call for, matches the
 * bundled ones to font files on disk, and builds the CSS that declares and uses them.
 * embedded_fonts gives each file its archive name, and style_sheet takes such a list and points
 * its @font-face rules at those names. Both go through title_pages, so they agree on the title
 * pages' fonts as long as they get the same setup and front matter. Nothing is kept between calls.
 */
#include "publishing/epub_styles.h"

#include "common/code_font.h"
#include "common/fonts/fonts.h"
#include "model/record/style_registry.h"
#include "publishing/map_values.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <set>

namespace evrelle::publishing::epub {

namespace {

using namespace map_values;

// Keeps just the letters a to z, in lower case, so that family names and file names can be
// compared: "Noto Serif" becomes "notoserif", and "NotoSerif-Bold" becomes "notoserifbold", which
// starts with it. Digits, spaces and hyphens drop out.
QString normalised(const QString& family) {
    QString name;
    for (const QChar c : family.toLower())
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) name += c;
    return name;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

struct TitleFonts {
    QString kind, heading, author;
};

// The title pages of the enabled front matter, with their fonts (the setup's font by default).
std::vector<TitleFonts> title_pages(const Json& setup, const Json& front_matter) {
    std::vector<TitleFonts> pages;
    if (!front_matter.is_array()) return pages;
    const QString font = text(setup, "font");
    for (const Json& entry : front_matter) {
        const QString kind = text(entry, "kind");
        if (!flag(entry, "enabled", false)) continue;
        // The two kinds keep their heading font under different keys; a null key marks any other
        // kind, which is skipped.
        const char* heading_key = kind == QLatin1String("Half-title")   ? "halfTitleFont"
                                  : kind == QLatin1String("Title page") ? "titleFont"
                                                                        : nullptr;
        if (!heading_key) continue;
        const Json& fields = json_member(entry, "fields", null_json());
        // An empty field falls back to the setup's font, so a page font is empty only when the
        // setup names none.
        const auto field_font = [&](const char* key) {
            const QString value = text(fields, key);
            return value.isEmpty() ? font : value;
        };
        pages.push_back({kind, field_font(heading_key), field_font("authorFont")});
    }
    return pages;
}

bool any_code_run(const Json& runs) {
    return runs.is_array() && std::any_of(runs.begin(), runs.end(), model::styles::is_code_run);
}

// Adds the fonts one element asks for. special_fonts governs the fonts of single runs; the heading
// format's font goes in even when it is off.
void add_run_fonts(std::set<QString>& families, const Element& element, bool special_fonts) {
    // Code keeps its face whether or not other special fonts are kept.
    if (holds_inline_code(element)) families.insert(QString::fromLatin1(CODE_FONT_FAMILY));
    if (special_fonts && element.runs.is_array())
        for (const Json& run : element.runs)
            if (const QString font = text(run, "font"); !font.isEmpty() && !model::styles::is_code_run(run))
                families.insert(font);
    if (const QString font = text(element.heading_format, "font"); !font.isEmpty()) families.insert(font);
}

// Weight and style are read from the file's name on disk, because the archive name holds just the
// family and a number. "X-SemiBoldItalic.ttf" gives weight 600 and italic.
QString font_face(const QString& family, const FontFile& file) {
    const QString base = QFileInfo(file.path).fileName();
    // "SemiBold" also contains "Bold", so it has to be tested first or it would come out as 700.
    // "wght" marks a variable font, where one file covers the whole range of weights.
    const QString weight = base.contains(QLatin1String("SemiBold")) ? QStringLiteral("600")
                           : base.contains(QLatin1String("Bold"))   ? QStringLiteral("700")
                           : base.contains(QLatin1String("wght"))   ? QStringLiteral("100 900")
                                                                    : QStringLiteral("400");
    const QString style = base.contains(QLatin1String("Italic")) ? QStringLiteral("italic") : QStringLiteral("normal");
    return QStringLiteral("@font-face{font-family:") + quoted(family) + QStringLiteral(";src:url(") + quoted(file.name) +
           QStringLiteral(");font-style:") + style + QStringLiteral(";font-weight:") + weight + QLatin1Char('}');
}

}  // namespace

// Searches the element's own runs, then the table's caption, then the paragraphs of its cells, and
// stops at the first hit. A missing level of the table's JSON yields null_json(), which
// any_code_run takes as no code.
bool holds_inline_code(const Element& element) {
    if (any_code_run(element.runs)) return true;
    if (!element.table) return false;
    if (any_code_run(json_member(json_member(*element.table, "caption", null_json()), "runs", null_json()))) return true;
    const Json& cells = json_member(*element.table, "cells", null_json());
    if (!cells.is_array()) return false;
    for (const Json& cell : cells) {
        const Json& paragraphs = json_member(cell, "paragraphs", null_json());
        if (paragraphs.is_array())
            for (const Json& paragraph : paragraphs)
                if (any_code_run(json_member(paragraph, "runs", null_json()))) return true;
    }
    return false;
}

// Collects the family names first, in a set so that a family used in many places is embedded once,
// and then matches each against one list of the font files.
std::vector<EmbeddedFamily> embedded_fonts(const std::vector<Section>& sections, const Json& setup,
                                           const Json& front_matter, const QString& fonts_folder) {
    const bool special_fonts = flag(setup, "preserveSpecialFonts", true);
    std::set<QString> families;  // by code point, as QString compares
    if (const QString font = text(setup, "font"); !font.isEmpty()) families.insert(font);
    if (const QString font = text(setup, "chapterHeadingFont"); !font.isEmpty()) families.insert(font);
    for (const Section& section : sections) {
        add_run_fonts(families, section.heading, special_fonts);
        for (const Element& heading : section.secondary_headings) add_run_fonts(families, heading, special_fonts);
        for (const Element& element : section.elements) {
            // A code block is set in the code face as a whole, so the fonts of its runs are not
            // collected.
            if (is_code(element)) families.insert(QString::fromLatin1(CODE_FONT_FAMILY));
            else add_run_fonts(families, element, special_fonts);
        }
    }
    for (const TitleFonts& page : title_pages(setup, front_matter)) families.insert({page.heading, page.author});

    std::vector<QString> candidates;
    QDirIterator files(fonts_folder, {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) candidates.push_back(files.next());
    // The directory iterator gives files in no set order, while the numbers in the archive names
    // follow this list; sorting keeps those names the same from run to run.
    std::sort(candidates.begin(), candidates.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    std::vector<EmbeddedFamily> embedded;
    for (const QString& family : families) {
        // A family that is not bundled is left out here. The style sheet may still name it, and
        // the reading system then uses its own copy or the fallback.
        if (!fonts::BUNDLED_FONT_FAMILIES.contains(family)) continue;
        EmbeddedFamily entry{family, normalised(family), {}, {}};
        for (const QString& path : candidates) {
            if (!normalised(QFileInfo(path).completeBaseName()).startsWith(entry.normalised)) continue;
            // The number is the count of files taken so far, so the first is
            // "fonts/notoserif-0.ttf" with the id "font-notoserif-0", and the next ends in 1.
            const QString n = QString::number(entry.files.size());
            entry.files.push_back({QStringLiteral("fonts/") + entry.normalised + QLatin1Char('-') + n + QStringLiteral(".ttf"),
                                   QStringLiteral("font-") + entry.normalised + QLatin1Char('-') + n, path});
        }
        if (!entry.files.empty()) {
            // The OFL families ship "OFL.txt"; a family under another free licence its "LICENSE.txt".
            for (const char* name : {"/OFL.txt", "/LICENSE.txt"}) {
                const QString license = QFileInfo(entry.files.front().path).absolutePath() + QLatin1String(name);
                // The first hit stays, so "OFL.txt" wins where a folder holds both.
                if (entry.license_path.isEmpty() && QFileInfo(license).isFile()) entry.license_path = license;
            }
        }
        // A bundled family without a matching file is still returned, with no files; style_sheet
        // then writes no @font-face rule for it.
        embedded.push_back(std::move(entry));
    }
    return embedded;
}

// The order of the pieces matters, since a later CSS rule wins over an earlier one of equal
// specificity: general defaults come first, and what the setup and the title pages ask for
// follows.
QByteArray style_sheet(const Json& setup, const Json& front_matter, const std::vector<EmbeddedFamily>& fonts, bool tables,
                       bool code, bool inline_code) {
    QString css = QStringLiteral(
        "body{font-family:serif;line-height:1.4}p{margin:0;text-indent:1.5em;orphans:2;widows:2}"
        "p.ChapterOpeningParagraph,p.SectionOpeningParagraph{text-indent:0}h1,h2,h3,h4,h5,h6{break-after:avoid}"
        "h1{text-align:center;margin:2em 0}p.scene{text-align:center;text-indent:0;margin:1em 0}"
        "span{white-space:pre-wrap}"
        "figure{text-align:center;margin:1em 0;break-inside:avoid}img{max-width:100%;height:auto}"
        "li{padding-left:.25em;margin:.5em 0}li p,p.ReferenceEntry,p.DiscussionQuestion,p.AnswerLine{text-indent:0}"
        "ol,ul{padding-left:1.75em}p.ReferenceEntry{break-inside:avoid}");
    // Overrides the plain serif of the first body rule, which remains as the fallback when the
    // book's font cannot be loaded.
    css += QStringLiteral("body{font-family:") + quoted(text(setup, "font")) + QStringLiteral(",serif}");
    for (const EmbeddedFamily& family : fonts)
        for (const FontFile& file : family.files) css += font_face(family.family, file);
    for (const TitleFonts& page : title_pages(setup, front_matter)) {
        // A space in a selector would mean a descendant, so spaces become hyphens: "Title page"
        // gives "body.Title-page". The page's body must carry the same class for these rules to
        // apply.
        const QString selector = QStringLiteral("body.") + QString(page.kind).replace(QLatin1Char(' '), QLatin1Char('-'));
        css += selector + QStringLiteral(" h1{font-family:") + quoted(page.heading) +
               QStringLiteral(";text-align:center;margin-top:40vh}");
        css += selector + QStringLiteral(" p{font-family:") + quoted(page.author) +
               QStringLiteral(";text-align:center;text-indent:0;margin-top:3em}");
    }
    css += QStringLiteral(
        ".chapter-heading-group{break-inside:avoid;page-break-inside:avoid;break-after:avoid}"
        ".chapter-heading-group h1,.chapter-heading-group h2,.chapter-heading-group h3{break-after:avoid}"
        ".chapter-ornament{text-align:center;margin:1em 0}.chapter-ornament img{width:10em;max-width:100%}"
        "body.Dedication p{text-align:center;text-indent:0;margin-top:3em}");
    if (text(setup, "hyphenation") == QLatin1String("auto")) css += QStringLiteral("p{hyphens:auto;-webkit-hyphens:auto}");
    // A missing value or 0 writes no drop cap rules. Three lines give 3 * 1.4, written as "4.2em".
    // The opening paragraph is a flow-root so that it encloses the floated letter, and the
    // paragraph after it clears the float.
    if (const qint64 lines = optional_integer(setup, "dropCapLines").value_or(0); lines != 0)
        css += QStringLiteral(".dropcap{float:left;font-size:") + QString::number(double(lines) * 1.4, 'f', 1) +
               QStringLiteral("em;line-height:.8;margin:.05em .12em 0 0}.dropquote{font-size:1rem;vertical-align:top}"
                              "p.ChapterOpeningParagraph{display:flow-root}p.ChapterOpeningParagraph+p{clear:both}");
    // A table never forces a width: its box scrolls sideways on a screen narrower than the
    // table, and cell text wraps, long words included.
    if (tables)
        css += QStringLiteral(
            "div.table-box{overflow-x:auto;max-width:100%;margin:1em 0}"
            "table{border-collapse:collapse;font-size:.9em;line-height:1.3;margin:0 auto}"
            "caption{caption-side:top;text-align:left;font-style:italic;margin-bottom:.4em}caption.below{caption-side:bottom;"
            "margin:.4em 0 0}th,td{padding:.25em .5em;vertical-align:top;text-align:left;overflow-wrap:break-word;"
            "hyphens:manual;-webkit-hyphens:manual}th p,td p{text-indent:0;margin:0}th{font-weight:bold}"
            "thead{display:table-header-group}tr{break-inside:avoid;page-break-inside:avoid}"
            "table.plain{border-top:1px solid;border-bottom:1px solid}table.plain thead{border-bottom:.5px solid}"
            "table.ruled th,table.ruled td{border:1px solid #606060}"
            "img.cell-picture{display:block;max-width:100%;height:auto}");
    // Code in running text: the code face a step smaller, as in print.
    if (inline_code)
        css += QStringLiteral(":not(pre)>code{font-family:") + quoted(QString::fromLatin1(CODE_FONT_FAMILY)) +
               QStringLiteral(",monospace;font-size:.9em}");
    // Code as typed, kept in one piece; a line wider than the screen wraps rather than running off.
    if (code)
        css += QStringLiteral("pre.code{font-family:") + quoted(QString::fromLatin1(CODE_FONT_FAMILY)) +
               QStringLiteral(",monospace;font-size:.9em;line-height:1.3;white-space:pre-wrap;text-align:left;"
                              "hyphens:none;-webkit-hyphens:none;margin:.5em 0;break-inside:avoid;page-break-inside:avoid}");
    return css.toUtf8();
}

}  // namespace evrelle::publishing::epub
