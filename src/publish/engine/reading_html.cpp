/*
 * Turns a JSON array of reading blocks into one complete HTML page with its styles inline. The
 * blocks that links go to are collected first, because a link may point to a later block; then the
 * blocks are written in order as scene breaks, tables, headings or plain blocks. That set of link
 * targets is shared by the helpers for runs and tables, so it decides both which links get an
 * address and which blocks get an id. Heading groups carry state from block to block: one wrapper
 * stays open until the group's last heading, and the ornament waits for it. Text is escaped before
 * tags are put around it.
 */
#include "publish/engine/reading_html.h"

#include "common/json_writer.h"
#include "common/text.h"
#include "publish/engine/read_openers.h"
#include "model/record/links.h"
#include "publishing/ornaments.h"

#include <QSize>
#include <QSvgRenderer>
#include <QUrl>
#include <algorithm>
#include <map>
#include <set>

namespace evrelle::publish {

namespace {

// Font names keep only ASCII letters, digits, space and "-", so they cannot leave a style value.
QString font_name(const QString& font) {
    QString result;
    // Other characters are dropped, not replaced: "Georgia; color:red" becomes "Georgia colorred".
    // A name with none of the allowed characters comes out empty.
    for (const QChar character : font)
        if ((character >= QLatin1Char('a') && character <= QLatin1Char('z')) ||
            (character >= QLatin1Char('A') && character <= QLatin1Char('Z')) ||
            (character >= QLatin1Char('0') && character <= QLatin1Char('9')) || character == QLatin1Char(' ') ||
            character == QLatin1Char('-'))
            result += character;
    return result;
}

// Strictly a JSON true: a missing member, a number such as 1 or the string "true" all count as
// false.
bool flag(const Json& map, const char* key) {
    const Json& value = json_member(map, key, null_json());
    return value.is_boolean() && value.get<bool>();
}

// A number as the reading app's styles write it: whole values of a real keep ".0".
QString number_text(const Json& value) { return QString::fromStdString(write_json(value)); }

// Expects HTML that is already escaped, since it only wraps it. Later flags wrap earlier ones, so
// a bold italic "x" becomes <em><strong>x</strong></em>.
QString emphasised(QString html, const Json& run) {
    if (flag(run, "bold")) html = QLatin1String("<strong>") + html + QLatin1String("</strong>");
    if (flag(run, "italic")) html = QLatin1String("<em>") + html + QLatin1String("</em>");
    if (flag(run, "underline")) html = QLatin1String("<u>") + html + QLatin1String("</u>");
    if (flag(run, "strike")) html = QLatin1String("<s>") + html + QLatin1String("</s>");
    return html;
}

// Pixels for the text of openers and grouped headings. Any value other than the two named here, a
// missing one included, gives 30.
int title_size(const Json& settings) {
    const QString size = json_text(settings, "titleSize");
    if (size == QLatin1String("Medium")) return 24;
    if (size == QLatin1String("Extra Large")) return 36;
    return 30;
}

// Pixels above an ungrouped opener or the first heading of a group; an unknown or missing spacing
// gives 42. The space below comes from _read_opening_gaps, which reads the same setting.
int opener_space(const Json& settings) {
    const QString spacing = json_text(settings, "spacing");
    if (spacing == QLatin1String("Compact")) return 22;
    if (spacing == QLatin1String("Spacious")) return 68;
    return 42;
}

// Any value other than null makes the block part of a heading group; which group it is only
// matters where reading_html compares the value with the block's id.
bool is_grouped(const Json& block) { return !json_member(block, "headingGroup", null_json()).is_null(); }

// The HTML id of a block that links go to, unescaped: the attribute or address holding it escapes it.
QString block_anchor(const QString& id) { return QStringLiteral("b-") + id; }

// A run's text or picture inside its link: an address that may be opened, or a block of this edition.
QString linked(const QString& html, const Json& run, const std::set<std::string>& present) {
    // The callback answers for links to blocks: it gives "#b-" and the id when the block is in
    // `present`, and nothing otherwise. Without an address the content is returned as it came, so
    // the text stays readable without a link to nowhere.
    const std::optional<QString> href = model::links::destination(run, [&](const QString& block) -> std::optional<QString> {
        if (!present.count(to_std(block))) return std::nullopt;
        return QLatin1Char('#') + block_anchor(block);
    });
    if (!href) return html;
    return QStringLiteral("<a href=\"%1\">").arg(html_escape(*href)) + html + QLatin1String("</a>");
}

// Builds each run from the inside out: escaped text, emphasis, superscript or subscript, font
// span, then the link around it all. A run with an image gives only the picture, and its text and
// styling are passed over. A run's `size` is not used here. Null runs give an empty string.
QString inline_runs(const Json& runs, const std::set<std::string>& present) {
    QString html;
    for (const Json& run : runs) {
        if (const Json& image = json_member(run, "image", null_json()); !image.is_null()) {
            html += linked(QStringLiteral("<img src=\"%1\" alt=\"%2\">")
                               .arg(html_escape(image.is_string() ? json_text(image) : QString()), html_escape(json_text(run, "alt"))),
                           run, present);
            continue;
        }
        QString text = html_escape(json_text(run, "text"));
        // U+2028 is the line break inside a paragraph. It is replaced after escaping, because
        // otherwise the <br> itself would be escaped and shown as text.
        text.replace(QChar(0x2028), QLatin1String("<br>"));
        text = emphasised(text, run);
        const QString vertical = json_text(run, "vertical");
        if (vertical == QLatin1String("superscript")) text = QLatin1String("<sup>") + text + QLatin1String("</sup>");
        else if (vertical == QLatin1String("subscript")) text = QLatin1String("<sub>") + text + QLatin1String("</sub>");
        if (const Json& font = json_member(run, "font", null_json()); font.is_string())
            text = QStringLiteral("<span style=\"font-family:%1\">").arg(font_name(json_text(font))) + text +
                   QLatin1String("</span>");
        html += linked(text, run, present);
    }
    return html;
}

// Covers the kinds that reach the plain branch of reading_html. A "heading" gets h3 here only when
// it stands outside a group, as grouped ones are written with their own level. Poetry and unknown
// kinds become p.
QString block_tag(const QString& kind) {
    if (kind == QLatin1String("title")) return QStringLiteral("h1");
    if (kind == QLatin1String("part")) return QStringLiteral("h2");
    if (kind == QLatin1String("heading")) return QStringLiteral("h3");
    if (kind == QLatin1String("quote")) return QStringLiteral("blockquote");
    if (kind == QLatin1String("caption")) return QStringLiteral("figcaption");
    return QStringLiteral("p");
}

// A table in a box of its own that scrolls sideways on a screen narrower than the table, so the
// page around it keeps its width; its rules take the reading theme's text colour.
const char* const TABLE_CSS =
    ".table-box{overflow-x:auto;max-width:100%;margin:1em 0}.table-box table{border-collapse:collapse;margin:0 auto}"
    ".table-box caption{font-style:italic;text-align:left;margin-bottom:.4em}"
    ".table-box th,.table-box td{border:1px solid currentColor;padding:.25em .5em;vertical-align:top;text-align:left}"
    ".table-box th{font-weight:bold}.table-box td p,.table-box th p{margin:0;text-indent:0}";

// `anchor` is a ready attribute with its leading space, or empty, so it is put in directly after
// the tag name. `present` is passed on so that links in the caption and the cells follow the same
// rule as those in paragraphs.
QString table_html(const Json& block, const QString& anchor, const std::set<std::string>& present) {
    const Json& table = json_member(block, "table", null_json());
    // A missing or negative count becomes 0, which puts every row in the body.
    const int header = std::max(0, int(json_number(json_member(table, "headerRows", null_json())).value_or(0)));
    // The ordered map sorts rows by number whatever the order of the cells in the array, while
    // cells of one row keep their array order. Sorting puts the header rows first, which the
    // single switch from thead to tbody below depends on. A row number without cells writes no
    // row.
    std::map<int, std::vector<const Json*>> rows;
    for (const Json& cell : json_member(table, "cells", null_json()))
        rows[int(json_number(json_member(cell, "row", null_json())).value_or(0))].push_back(&cell);
    QString html = QStringLiteral("<div class=\"table-box\"><table%1 data-source-id=\"%2\">")
                       .arg(anchor, html_escape(json_text(block, "id")));
    if (const Json& caption = json_member(table, "caption", null_json()); caption.is_object())
        html += QStringLiteral("<caption>") + inline_runs(json_member(caption, "runs", null_json()), present) +
                QStringLiteral("</caption>");
    bool in_head = false, in_body = false;
    for (const auto& [row, cells] : rows) {
        // With headerRows 1 and rows 0, 1 and 2, row 0 goes into thead with th cells, and rows 1
        // and 2 go into tbody with td cells.
        const bool head = row < header;
        if (head && !in_head) {
            html += QStringLiteral("<thead>");
            in_head = true;
        }
        if (!head && !in_body) {
            if (in_head) html += QStringLiteral("</thead>");
            html += QStringLiteral("<tbody>");
            in_body = true;
        }
        html += QStringLiteral("<tr>");
        for (const Json* cell : cells) {
            const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
            html += QLatin1Char('<') + tag;
            // A span is written only above 1; a missing one counts as 1, which is what HTML
            // assumes without the attribute.
            for (const auto& [key, name] : {std::pair{"rowSpan", "rowspan"}, std::pair{"columnSpan", "colspan"}})
                if (const int span = int(json_number(json_member(*cell, key, null_json())).value_or(1)); span > 1)
                    html += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name)).arg(span);
            html += QLatin1Char('>');
            for (const Json& paragraph : json_member(*cell, "paragraphs", null_json()))
                html += QStringLiteral("<p>") + inline_runs(json_member(paragraph, "runs", null_json()), present) + QStringLiteral("</p>");
            html += QStringLiteral("</%1>").arg(tag);
        }
        html += QStringLiteral("</tr>");
    }
    // A table of header rows only never reaches the switch to tbody, so its thead is still open
    // here.
    if (in_head && !in_body) html += QStringLiteral("</thead>");
    if (in_body) html += QStringLiteral("</tbody>");
    return html + QStringLiteral("</table></div>");
}

}  // namespace

// Gives the inline HTML of a heading whose wording is `text`. The runs supply only the styling, so
// they are used only when they spell the same words; links and pictures in them are not written.
QString read_heading_html(const QString& text, const Json& runs) {
    QString joined;
    for (const Json& run : runs) joined += json_text(run, "text");
    // Only spaces at the ends are forgiven. For "Chapter 1 Dawn", the runs "Chapter 1 " and "Dawn"
    // match and keep their styling, while a lone run "Dawn" falls back to the plain text, so the
    // label is not lost.
    if (joined.trimmed() != text.trimmed()) return html_escape(text);
    QString html;
    for (const Json& run : runs) {
        if (!json_member(run, "image", null_json()).is_null()) continue;
        QString part = emphasised(html_escape(json_text(run, "text")), run);
        QStringList style;
        if (const Json& font = json_member(run, "font", null_json()); font.is_string())
            style << QStringLiteral("font-family:") + font_name(json_text(font));
        // Sizes of 0 or less, above 200 or not numeric are ignored, and the run then takes the
        // size of the heading around it.
        if (const Json& size = json_member(run, "size", null_json());
            size.is_number() && size.get<double>() > 0 && size.get<double>() <= 200)
            style << QStringLiteral("font-size:") + number_text(size) + QStringLiteral("pt");
        if (!style.isEmpty())
            part = QStringLiteral("<span style=\"%1\">").arg(style.join(QLatin1Char(';'))) + part + QLatin1String("</span>");
        html += part;
    }
    return html;
}

QString read_indent_css(bool indented) {
    if (!indented) return QStringLiteral("0");
    // The product of the doubles prints as 22.950000000000003; the indent is the decimal value.
    QString value = QString::number(READ_PARAGRAPH_INDENT_EM * READ_PREVIEW_FONT_PX, 'f', 2);
    while (value.endsWith(QLatin1Char('0'))) value.chop(1);
    // Two decimals are always printed, so the loop stops at the point at the latest and cannot eat
    // zeros of the whole part: "20.00" becomes "20." and then "20".
    if (value.endsWith(QLatin1Char('.'))) value.chop(1);
    return value + QStringLiteral("px");
}

// Pixels above and below an ornament. Without an ornament, reading_html uses the second number as
// the space under the heading instead. Unknown or missing spacing gives 24 and 36.
std::pair<int, int> _read_opening_gaps(const Json& settings) {
    const QString spacing = json_text(settings, "spacing");
    if (spacing == QLatin1String("Compact")) return {12, 20};
    if (spacing == QLatin1String("Spacious")) return {40, 56};
    return {24, 36};
}

// Draws the ornament chosen by name under an opener. A known id gives a picture, and other text is
// shown as it is, centred at 14px. The result is empty for no ornament, or when the picture has no
// path or no usable size, so the page goes on without it.
QString _read_ornament_html(const QString& ornament, const Json& settings) {
    if (ornament.isEmpty() || ornament == QLatin1String("None")) return {};
    const auto [gap, following] = _read_opening_gaps(settings);
    const QString style = QStringLiteral("text-align:center;margin:%1px 0 %2px").arg(gap).arg(following);
    if (!publishing::is_ornament_id(ornament))
        return QStringLiteral("<div align='center' style='%1;font-size:14px'>%2</div>").arg(style, html_escape(ornament));
    const std::optional<QString> path = publishing::ornament_path(ornament);
    if (!path) return {};
    // The drawing is loaded only to learn its natural size; the page itself refers to the file by
    // address.
    const QSvgRenderer renderer(*path);
    const QSize natural = renderer.isValid() ? renderer.defaultSize() : QSize();
    if (natural.isEmpty()) return {};
    // Fits the drawing into 168 by 56 with its proportions kept, enlarging small ones too: 100x100
    // becomes 56x56, and 400x50 becomes 168x21.
    const QSize fitted = natural.scaled(QSize(168, 56), Qt::KeepAspectRatio);
    QString label;
    for (const publishing::Ornament& entry : publishing::ORNAMENTS)
        if (ornament == QLatin1String(entry.id)) label = QString::fromUtf8(entry.label);
    // One substitution pass: the file URI may hold "%" escapes.
    return QStringLiteral("<div align='center' style='%1'><img src=\"%2\" width=\"%3\" height=\"%4\" alt=\"%5\"></div>")
        .arg(style, html_escape(QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded)), QString::number(fitted.width()),
             QString::number(fitted.height()), html_escape(label));
}

// `blocks` is read in order, and the members of a heading group are expected to follow one
// another. When `ornament_path` is given, that picture is used under openers and takes precedence
// over the edition's own `ornament`.
QString reading_html(const Json& blocks, const Json& edition, const std::optional<QString>& ornament_path) {
    const QString alignment =
        json_text(edition, "alignment") == QLatin1String("Center") ? QStringLiteral("center") : QStringLiteral("left");
    const int size = title_size(edition);
    const int top_space = opener_space(edition);
    const auto [gap, following] = _read_opening_gaps(edition);
    const QString font = font_name(json_text(edition, "font", QStringLiteral("EB Garamond")));
    const QString ornament = json_text(edition, "ornament");
    // Settled before the loop because the space under a heading depends on it: the smaller gap
    // when an ornament follows, the larger one when text does.
    const bool uses_ornament = ornament_path || (!ornament.isEmpty() && ornament != QLatin1String("None"));
    const QString scene_asset = json_text(edition, "sceneBreakAsset");

    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">");
    // The percent signs in "164%" and "100%" survive because only a "%" followed by a digit is a
    // placeholder for arg. The gap numbers %4 and %5 serve both ornament classes.
    html += QStringLiteral(
                "<style>body{margin:1em;line-height:164%}p{margin:3px 0;font-size:%1px;line-height:164%}"
                ".poetry{white-space:pre-wrap}img{max-width:100%;height:auto}"
                "h1,h2,h3{text-align:%2;font-family:\"%3\",serif}"
                ".heading-ornament{text-align:center;margin:%4px 0 %5px}.scene{text-align:center;margin:2em 0}"
                ".ornament{display:block;width:10em;margin:%4px auto %5px}</style>")
                .arg(QString::number(READ_PREVIEW_FONT_PX), alignment, font, QString::number(gap), QString::number(following));
    if (std::any_of(blocks.begin(), blocks.end(), [](const Json& block) { return json_text(block, "kind") == QLatin1String("table"); }))
        html += QStringLiteral("<style>") + QLatin1String(TABLE_CSS) + QStringLiteral("</style>");
    html += QStringLiteral("</head><body>");

    // The blocks internal links go to that this edition holds; they get ids to go to.
    std::set<std::string> present;
    {
        // All ids are gathered before any link is looked at, so that a link to a later block is
        // found as well. Targets that are not in this edition never enter `present`.
        std::set<std::string> ids;
        for (const Json& block : blocks) ids.insert(to_std(json_text(block, "id")));
        const auto add = [&](const Json& holder) {
            for (const Json& run : json_member(holder, "runs", null_json()))
                if (const auto link = model::links::of_run(run); link && model::links::is_internal(*link))
                    if (std::string target = to_std(model::links::target_block(*link)); ids.count(target))
                        present.insert(std::move(target));
        };
        // A table's links stand in its caption and its cells.
        for (const Json& block : blocks) {
            add(block);
            const Json& table = json_member(block, "table", null_json());
            add(json_member(table, "caption", null_json()));
            for (const Json& cell : json_member(table, "cells", null_json()))
                for (const Json& paragraph : json_member(cell, "paragraphs", null_json())) add(paragraph);
        }
    }
    // Returns the whole attribute with its leading space, or nothing for a block that no link goes
    // to, so callers can put it straight after the tag name.
    const auto anchor = [&](const QString& id) {
        return present.count(to_std(id)) ? QStringLiteral(" id=\"%1\"").arg(html_escape(block_anchor(id))) : QString();
    };

    // A group whose last heading is no heading block is closed after it, so the document stays balanced.
    bool group_open = false;
    const auto close_group = [&] {
        html += QStringLiteral("</div>");
        group_open = false;
    };
    for (const Json& block : blocks) {
        const QString kind = json_text(block, "kind", QStringLiteral("paragraph"));
        const QString text = json_text(block, "text");
        const bool grouped = is_grouped(block);
        const bool group_end = flag(block, "headingGroupEnd");
        // For blocks other than openers and grouped headings, which close the group themselves
        // after their ornament. It does nothing unless the block is the flagged end of an open
        // group.
        const auto finish_block = [&] {
            if (group_open && grouped && group_end) close_group();
        };
        // A blank line between the headings of a group becomes a fixed 10px spacer. It may also be
        // the group's last block, so the end is still checked.
        if (grouped && text.trimmed().isEmpty()) {
            html += QStringLiteral("<div style=\"height:10px\"></div>");
            finish_block();
            continue;
        }
        if (kind == QLatin1String("sceneBreak")) {
            html += QStringLiteral("<div class=\"scene\" role=\"separator\">");
            if (!scene_asset.isEmpty()) {
                html += QStringLiteral("<img class=\"ornament\" src=\"%1\" alt=\"\">").arg(html_escape(scene_asset));
            } else {
                // The text "Whitespace" stands for a break without a mark. It is written as <br>,
                // like an empty text, so that the separator still takes up a line.
                const QString mark = text == QLatin1String("Whitespace") ? QString() : html_escape(text);
                html += mark.isEmpty() ? QStringLiteral("<br>") : mark;
            }
            html += QStringLiteral("</div>");
            continue;
        }
        const QString id = json_text(block, "id");
        if (kind == QLatin1String("table")) {
            html += table_html(block, anchor(id), present);
            finish_block();
            continue;
        }
        // A group is named by the id of its first block, so a block whose `headingGroup` equals
        // its own id starts one.
        const bool first_of_group = grouped && json_member(block, "headingGroup", null_json()) == json_member(block, "id", null_json());
        if (first_of_group) {
            // A group that never met its end flag is closed here, so that wrappers do not nest.
            if (group_open) close_group();
            html += QStringLiteral(
                "<div class=\"chapter-heading-group\" style=\"break-inside:avoid;page-break-inside:avoid;break-after:avoid\">");
            group_open = true;
        }
        const bool opener = kind == QLatin1String("chapter") || kind == QLatin1String("sectionOpening");
        if (opener || (grouped && kind == QLatin1String("heading"))) {
            const QString label = json_text(block, "label");
            const QString heading = json_text(block, "heading");
            // An ungrouped opener without label and heading leaves no trace, not even an ornament.
            // A grouped one goes on, because it may be the block that ends the group.
            if (!grouped && label.isEmpty() && heading.isEmpty()) continue;
            QStringList parts;
            if (!label.isEmpty()) parts << label;
            if (!heading.isEmpty()) parts << heading;
            const QString display = parts.join(QLatin1Char(' '));
            if (!display.isEmpty()) {
                const Json& level_value = json_member(block, "headingLevel", null_json());
                int level = level_value.is_number() ? int(level_value.get<double>()) : 0;
                // A missing level, or 0, becomes 2; others are held to the range HTML has, so 9
                // becomes 6 and -1 becomes 1.
                level = level == 0 ? 2 : std::clamp(level, 1, 6);
                // Headings of one group stand close together: only the first gets the full opener
                // space, later ones get 10px, and all but the last have no space below.
                const int top = grouped && !first_of_group ? 10 : top_space;
                const int bottom = grouped && !group_end ? 0 : uses_ornament ? gap : following;
                Json runs = Json::array();
                // The runs are copied so that their font and size can be removed: the edition's
                // font and title size rule here, while bold, italic and the like remain.
                for (Json run : json_member(block, "runs", null_json())) {
                    if (run.is_object()) {
                        run.erase("font");
                        run.erase("size");
                    }
                    runs.push_back(std::move(run));
                }
                // All eight values go in with a single arg call, so a "%" and digit inside an id
                // is not taken for a placeholder. The font's quotes are written as &quot; because
                // the style attribute is itself in double quotes.
                html += QStringLiteral("<h%1%8 style=\"text-align:%2;font-family:&quot;%3&quot;;font-size:%4px;margin-top:%5px;"
                                       "margin-bottom:%6px\" data-source-id=\"%7\"><span style=\"font-size:%4px\">")
                            .arg(QString::number(level), alignment, font, QString::number(size), QString::number(top),
                                 QString::number(bottom), html_escape(id), anchor(id));
                html += read_heading_html(display, runs) + QStringLiteral("</span></h%1>").arg(level);
            }
            // More headings of this group follow, so the wrapper stays open and the ornament waits
            // for the last one.
            if (grouped && !group_end) continue;
            // Only an explicit false leaves out the ornament; a missing member reads as null,
            // which is not equal to false.
            if (const Json& opening = json_member(block, "headingGroupOpening", null_json()); opening == false) {
                if (group_open) close_group();
                continue;
            }
            if (ornament_path)
                html += QStringLiteral("<img class=\"ornament\" src=\"%1\" alt=\"\">").arg(html_escape(*ornament_path));
            else if (uses_ornament)
                html += _read_ornament_html(ornament, edition);
            // Closed after the ornament, so that the ornament falls under the same rule against
            // page breaks as the headings.
            if (grouped && group_open) close_group();
            continue;
        }
        const QString tag = block_tag(kind);
        const bool indented = flag(block, "indent");
        const QString css_class = kind == QLatin1String("poetry") ? QStringLiteral("poetry")
                                  : indented                       ? QStringLiteral("indent")
                                                                   : QString();
        // The first-line indent applies to body paragraphs only; an indented quote, for example,
        // gets the class "indent" but a text-indent of 0.
        html += QStringLiteral("<%1%4 class=\"%2\" style=\"text-indent:%3\">")
                    .arg(tag, css_class, read_indent_css(kind == QLatin1String("paragraph") && indented), anchor(id));
        html += inline_runs(json_member(block, "runs", null_json()), present) + QStringLiteral("</%1>").arg(tag);
        finish_block();
    }
    // Covers a group still open when the blocks run out.
    if (group_open) close_group();
    html += QStringLiteral("</body></html>");
    return html;
}

}  // namespace evrelle::publish
