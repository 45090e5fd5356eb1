/*
 * Renders the book as HTML in two ways. The light way walks block records once, in order, and
 * writes inline-styled HTML directly; it remembers what came before each paragraph to choose its
 * indent. The full way sends a document reading through semantic_blocks and reading_html and
 * returns a page together with its image assets. The publication functions let an Error reach
 * their caller, while the designer_full functions show its message as the page.
 */
#include "publish/engine/designer_preview.h"

#include "common/error.h"
#include "common/text.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/read_openers.h"
#include "publish/engine/reading_blocks.h"
#include "publish/engine/reading_html.h"
#include "publishing/heading_groups.h"
#include "publishing/ornaments.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <set>

namespace evrelle::publish {

namespace {

// Drops each run's own font and size so that a heading takes them from the designer's settings,
// while its other formatting stays. The loop copies each run, so the caller's blocks are
// unchanged; anything but an array gives an empty array.
Json runs_without_font(const Json& runs) {
    Json result = Json::array();
    if (!runs.is_array()) return result;
    for (Json run : runs) {
        if (run.is_object()) {
            run.erase("font");
            run.erase("size");
        }
        result.push_back(std::move(run));
    }
    return result;
}

// The heading look in pixels. The font name is already HTML-escaped, so it can go straight into a
// style attribute.
struct LightLook {
    QString font;
    QString alignment;
    int title_size;
    int top;
    int bottom;
};

// Values not named here fall back to the middle choice. "Medium" with "Compact" gives size 24, top
// 22 and bottom 28, while missing settings give 30, 42 and 40.
LightLook light_look(const Json& settings) {
    LightLook look;
    look.font = html_escape(json_text(settings, "font", QStringLiteral("EB Garamond")));
    look.alignment = json_text(settings, "alignment") == QLatin1String("Center") ? QStringLiteral("center")
                                                                                 : QStringLiteral("left");
    const QString size = json_text(settings, "titleSize");
    look.title_size = size == QLatin1String("Medium") ? 24 : size == QLatin1String("Extra Large") ? 36 : 30;
    const QString spacing = json_text(settings, "spacing");
    look.top = spacing == QLatin1String("Compact") ? 22 : spacing == QLatin1String("Spacious") ? 68 : 42;
    look.bottom = spacing == QLatin1String("Compact") ? 28 : spacing == QLatin1String("Spacious") ? 56 : 40;
    return look;
}

}  // namespace

Json _read_edition_blocks(const QTextDocument& document, const model::ProjectRecord& record) {
    Json blocks = Json::array();
    model::styles::OutlineLevels levels(record.settings);
    // Empty paragraphs get a record too, so a record's index equals its block's position in the
    // document.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        Json runs = Json::array();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (std::optional<Json> run = model::run_data(it.fragment())) runs.push_back(std::move(*run));
        QString kind = format.stringProperty(model::slot::BLOCK_KIND);
        if (kind.isEmpty()) kind = QStringLiteral("paragraph");
        const QString text = block.text();
        // A list item, or a block with the object replacement character that Qt puts in place of
        // an inline image, is marked as a structural barrier. Any page break policy other than
        // automatic sets breakBefore.
        blocks.push_back({{"runs", std::move(runs)},
                          {"text", to_std(text)},
                          {"style", to_std(format.stringProperty(model::slot::PARAGRAPH_STYLE))},
                          {"kind", to_std(kind)},
                          {"headingLevel", levels(block)},
                          {"breakBefore", format.pageBreakPolicy() != QTextFormat::PageBreak_Auto},
                          {"structuralBarrier", block.textList() != nullptr || text.contains(QChar(0xFFFC))}});
    }
    return blocks;
}

Json text_blocks(const QString& text) {
    Json blocks = Json::array();
    // Splitting an empty string would give one empty line, so it is handled apart. "a\n\nb" gives
    // three blocks, the middle one empty, and none has runs.
    if (text.isEmpty()) return blocks;
    for (const QString& line : text.split(QLatin1Char('\n')))
        blocks.push_back({{"text", to_std(line)}, {"style", ""}, {"kind", "paragraph"}});
    return blocks;
}

// Each block takes the first branch that fits: scene break, blank, opening or grouped heading,
// other heading, quote or verse, and last a body paragraph. The order matters because the earlier
// tests keep blocks from the later ones.
QString designer_light_html(const Json& blocks, const Json& settings) {
    const LightLook look = light_look(settings);
    const QString ornament = json_text(settings, "ornament", QStringLiteral("None"));
    const bool has_ornament = !ornament.isEmpty() && ornament != QLatin1String("None");
    const QString scene_break = json_text(settings, "sceneBreak", QStringLiteral("* * *"));
    // Scene break ornaments use this copy, so the spacing chosen for chapter headings does not
    // stretch the gaps inside the text.
    Json standard = settings;
    standard["spacing"] = "Standard";

    // Each grouped heading's group, and whether a group opens a section.
    std::map<int, std::size_t> group_of;
    const std::vector<publishing::HeadingGroup> groups = publishing::read_heading_groups(blocks);
    for (std::size_t index = 0; index < groups.size(); ++index)
        for (const int position : groups[index].heading_positions()) group_of[position] = index;
    std::set<int> text_seen_before;  // first headings of groups that some text precedes
    {
        bool seen = false;
        std::set<int> firsts;
        // Taking front() requires every group to hold at least one position.
        for (const auto& group : groups) firsts.insert(group.heading_positions().front());
        for (int position = 0; position < int(blocks.size()); ++position) {
            // Tested before the block's own text is counted, so a heading does not precede itself.
            // With groups starting at 0 and 5 and text in between, only 5 is recorded.
            if (firsts.count(position) && seen) text_seen_before.insert(position);
            if (!json_text(blocks[std::size_t(position)], "text").trimmed().isEmpty()) seen = true;
        }
    }

    QString html = QStringLiteral(
        "<html><body style=\"margin:0;padding:30px 38px;font-family:'EB Garamond','Garamond',serif;font-size:17px;"
        "line-height:164%;color:#242824;background-color:#fffdf8\">");
    // What the next body paragraph follows: "scene", "chapter", or empty after ordinary text. It
    // is passed to read_paragraph_indent.
    QString after;
    // Turns true once something other than a blank gap is written; if it stays false, the
    // placeholder text is shown at the end.
    bool visible = false;
    for (int position = 0; position < int(blocks.size()); ++position) {
        const Json& block = blocks[std::size_t(position)];
        const QString text = json_text(block, "text");
        const QString style = json_text(block, "style");
        const QString kind = json_text(block, "kind", QStringLiteral("paragraph"));
        const Json& runs = json_member(block, "runs", null_json());
        if (is_read_scene_break(text, kind, style)) {
            // The setting is an ornament id, the word "Whitespace" for a bare gap, or else literal
            // text to centre, such as the default "* * *".
            if (publishing::is_ornament_id(scene_break)) html += _read_ornament_html(scene_break, standard);
            else if (scene_break == QLatin1String("Whitespace")) html += QStringLiteral("<div style=\"height:38px\"></div>");
            else html += QStringLiteral("<div style=\"text-align:center;margin:28px 0\">%1</div>").arg(html_escape(scene_break));
            after = QStringLiteral("scene");
            visible = true;
            continue;
        }
        // A blank block leaves `after` alone, so a paragraph after a heading and an empty line
        // still counts as following the heading.
        if (text.trimmed().isEmpty()) {
            html += QStringLiteral("<div style=\"height:10px\"></div>");
            continue;
        }
        const QString role = read_opening_role(text, style, kind);
        const auto grouped = group_of.find(position);
        // A grouped heading comes here whatever its role, so a subtitle is styled together with
        // the title it belongs to.
        if (role == QLatin1String("chapter") || role == QLatin1String("sectionOpening") || grouped != group_of.end()) {
            const QString heading = read_opening_text(text, settings);
            // A heading outside any group acts as a group of one: it is first and last, and it may
            // carry the ornament.
            bool first = true, last = true, opens = true;
            if (grouped != group_of.end()) {
                const auto& positions = groups[grouped->second].heading_positions();
                first = positions.front() == position;
                last = positions.back() == position;
                const Json& leader = blocks[std::size_t(positions.front())];
                const QString leader_role =
                    read_opening_role(json_text(leader, "text"), json_text(leader, "style"), json_text(leader, "kind"));
                // The leader decides for the whole group. A group led by an ordinary heading gets
                // the ornament only when no text comes before it.
                opens = leader_role == QLatin1String("chapter") || leader_role == QLatin1String("sectionOpening") ||
                        leader_role == QLatin1String("part") || !text_seen_before.count(positions.front());
                // This wrapper keeps the group's headings on one page. It stays open across loop
                // passes until the group's last heading closes it.
                if (first)
                    html += QStringLiteral("<div style=\"break-inside:avoid;page-break-inside:avoid;break-after:avoid\">");
            }
            const bool is_grouped = grouped != group_of.end();
            // An ungrouped opening whose display text is empty writes nothing, yet the next
            // paragraph is still treated as following a chapter.
            const bool written = !heading.isEmpty() || is_grouped;
            if (written) {
                // Later headings of a group are 6 pixels smaller, with a floor of 18: a title size
                // of 30 gives 30, then 24.
                const int size = first ? look.title_size : std::max(look.title_size - 6, 18);
                // For two grouped headings at standard spacing without an ornament, the first gets
                // top 42 and bottom 0, and the second gets an inner top of 10 and bottom 40. With
                // an ornament the inner bottom is 0, so the ornament sits close. All values go in
                // through one arg call, so a "%1" in the heading text is not taken as a
                // placeholder.
                html += QStringLiteral("<div style=\"text-align:%1;margin-top:%2px;margin-bottom:%3px;font-family:'%4'\">"
                                       "<div style=\"font-size:%5px;font-weight:600;line-height:1.15;margin-top:%6px;"
                                       "margin-bottom:%7px\">%8</div></div>")
                            .arg(look.alignment, QString::number(first ? look.top : 0), QString::number(last ? look.bottom : 0),
                                 look.font, QString::number(size), QString::number(first ? look.top : 10),
                                 QString::number(has_ornament || !last ? 0 : look.bottom),
                                 read_heading_html(heading, runs_without_font(runs)));
                visible = true;
            }
            if (last && written && opens) html += _read_ornament_html(ornament, settings);
            if (is_grouped && last) html += QStringLiteral("</div>");
            after = QStringLiteral("chapter");
            continue;
        }
        // Headings outside a group have a fixed size and ignore titleSize. Only their plain text
        // is shown, without run formatting.
        if (role == QLatin1String("heading") || role == QLatin1String("part")) {
            html += QStringLiteral("<h3 style=\"font-family:'%1';text-align:%2;margin:32px 0 16px;font-size:21px\">%3</h3>")
                        .arg(look.font, look.alignment, html_escape(text.trimmed()));
            after = QStringLiteral("chapter");
            visible = true;
            continue;
        }
        // Styles are matched by part of their name in any case, so "Block Quote" counts as a
        // quote. A name with both "quote" and "verse" gets the blockquote tag and also keeps its
        // spaces and line breaks.
        const QString lower = style.toLower();
        const bool quote = lower.contains(QLatin1String("quote"));
        const bool verse = lower.contains(QLatin1String("poetry")) || lower.contains(QLatin1String("verse"));
        if (quote || verse || lower.contains(QLatin1String("caption"))) {
            const QString tag = quote ? QStringLiteral("blockquote") : QStringLiteral("p");
            // Blocks made by text_blocks have no runs member, so an empty array is passed for
            // them.
            html += QStringLiteral("<%1 style=\"margin:12px 28px;text-indent:0%2\">%3</%1>")
                        .arg(tag, verse ? QStringLiteral(";white-space:pre-wrap") : QString(), read_heading_html(text, runs.is_array() ? runs : Json::array()));
            after.clear();
            visible = true;
            continue;
        }
        // Body paragraphs show plain text only; italics and other run formatting do not appear in
        // this light view.
        html += QStringLiteral("<p style=\"margin:3px 0;line-height:164%;text-indent:%1\">%2</p>")
                    .arg(read_indent_css(read_paragraph_indent(settings, after)), html_escape(text));
        after.clear();
        visible = true;
    }
    if (!visible)
        html += QStringLiteral("<p style=\"color:#777;text-align:center;margin-top:80px\">%1</p>").arg(QString::fromUtf8(NO_PREVIEW_TEXT));
    return html + QStringLiteral("</body></html>");
}

QString inline_assets(QString html, const std::map<QString, QByteArray>& assets) {
    for (const auto& [path, png] : assets) {
        // The closing quote is part of the search, so "a.png" does not match inside a longer path.
        // The path is escaped to match its form in the attribute.
        const QString source = QStringLiteral("src=\"%1\"").arg(html_escape(path));
        // Skips unused pictures before the Base64 encoding, which makes a copy about a third
        // larger than the PNG.
        if (!html.contains(source)) continue;
        html.replace(source, QStringLiteral("src=\"%1%2\"").arg(QLatin1String(PNG_DATA_PREFIX), QString::fromLatin1(png.toBase64())));
    }
    return html;
}

PreviewPage publication_page(const DocumentReading& reading, const Json& edition, const Json& settings,
                             const std::vector<publishing::Section>& details) {
    // A refused reading stops here, before any blocks are built from it.
    if (reading.refusal) throw Error(*reading.refusal);
    ReadStream stream = semantic_blocks(reading, edition, settings, details);
    // The HTML is made first, and then the assets are moved out of the local stream rather than
    // copied.
    return {reading_html(stream.blocks, edition), std::move(stream.assets)};
}

QString publication_html(const DocumentReading& reading, const Json& edition, const Json& settings,
                         const std::vector<publishing::Section>& details) {
    return publication_page(reading, edition, settings, details).inlined();
}

PreviewPage designer_full_page(const DocumentReading& reading, const Json& edition, const Json& settings,
                               const std::vector<publishing::Section>& details) {
    try {
        return publication_page(reading, edition, settings, details);
    } catch (const Error& error) {
        return {QStringLiteral("<p>%1</p>").arg(html_escape(error.message())), {}};
    }
}

QString designer_full_html(const DocumentReading& reading, const Json& edition, const Json& settings,
                           const std::vector<publishing::Section>& details) {
    return designer_full_page(reading, edition, settings, details).inlined();
}

}  // namespace evrelle::publish
