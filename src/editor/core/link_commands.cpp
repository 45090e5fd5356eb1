/*
 * Finds, edits and follows links, which live in the character formats of text fragments. link_edit
 * turns the selection or caret into a range, with link_span finding the edges of a link, and
 * apply_link later writes new text and a new link into that range. The range is plain document
 * positions, so the text must not change between the two calls. link_places offers blocks by their
 * id, and go_to_block finds a block by such an id.
 */
#include "editor/core/link_commands.h"

#include "editor/core/editing_core.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/record/links.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace evrelle::editor {

std::optional<LinkSpan> link_span(const QTextDocument& document, int position) {
    // One walk over the paragraph's fragments: a paragraph of many small runs stays cheap.
    struct Piece {
        int from;
        int to;
        std::optional<QString> link;
    };
    const auto pieces_of = [](const QTextBlock& block) {
        std::vector<Piece> pieces;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            pieces.push_back({fragment.position(), fragment.position() + fragment.length(), model::link_of(fragment.charFormat())});
        }
        return pieces;
    };
    // The character after the position is tried first, so where two links touch, the later one
    // wins. For a link over [5, 9), position 9 finds nothing at 9 and then matches at 8.
    for (const int at : {position, position - 1}) {
        if (at < 0) continue;
        const std::vector<Piece> pieces = pieces_of(document.findBlock(at));
        const auto found = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& piece) {
            return piece.from <= at && at < piece.to;
        });
        // No fragment covers a paragraph mark, so at the start of a paragraph the second try
        // cannot pick up a link that ends the paragraph before.
        if (found == pieces.end() || !found->link) continue;
        // Neighbouring fragments that differ in other formatting carry the same link on.
        auto first = found, last = found;
        while (first != pieces.begin() && std::prev(first)->link == found->link) --first;
        while (std::next(last) != pieces.end() && std::next(last)->link == found->link) ++last;
        return LinkSpan{first->from, last->to, *found->link};
    }
    return std::nullopt;
}

std::vector<LinkPlace> link_places(const QTextDocument& document) {
    // Headings and the paragraphs links already go to, in the book's order.
    std::set<QString> targets;
    // Targets are gathered in a pass of their own because a link may stand before or after the
    // paragraph it goes to.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const auto link = model::link_of(it.fragment().charFormat()); link && model::links::is_internal(*link))
                targets.insert(model::links::target_block(*link));
    std::vector<LinkPlace> places;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString id = block.blockFormat().stringProperty(model::slot::BLOCK_ID);
        if (id.isEmpty()) continue;
        const int level = block.blockFormat().headingLevel();
        if (level == 0 && !targets.count(id)) continue;
        QString label = block.text().simplified();
        if (label.isEmpty()) continue;
        // A label of 81 characters becomes 79 and an ellipsis, while one of 80 stays whole.
        if (label.size() > 80) label = label.left(79) + QChar(0x2026);
        // Two spaces for each level below the first show the outline, so a level 3 heading gets
        // four. They come on top of the 80 characters.
        places.push_back({id, level > 0 ? QString(2 * (level - 1), QLatin1Char(' ')) + label : label});
    }
    return places;
}

LinkEdit link_edit(EditingCore& core) {
    const QTextCursor& cursor = core.cursor();
    LinkEdit edit;
    if (cursor.hasSelection()) {
        edit.from = cursor.selectionStart();
        edit.to = cursor.selectionEnd();
        // The link counts only if one span covers the whole selection. A link that ends right
        // where the selection starts is found too, but its end lies before the selection's, so it
        // is dropped.
        if (const auto span = link_span(*core.document(), edit.from); span && span->to >= edit.to) edit.link = span->link;
    } else if (const auto span = link_span(*core.document(), cursor.position())) {
        edit = {span->from, span->to, {}, span->link};
    } else {
        edit.from = edit.to = cursor.position();
    }
    QTextCursor text(core.document());
    text.setPosition(edit.from);
    text.setPosition(edit.to, QTextCursor::KeepAnchor);
    // selectedText gives paragraph breaks as U+2029, which apply_link turns into spaces before it
    // compares.
    edit.text = text.selectedText();
    return edit;
}

bool apply_link(EditingCore& core, const LinkEdit& edit, const QString& text, const QString& link) {
    core.end_typing_undo_group();
    if (core.read_only()) return false;
    QTextDocument& document = *core.document();
    // Text of one paragraph: a link never spans a paragraph mark.
    const auto one_line = [](QString value) {
        return value.replace(QChar::ParagraphSeparator, QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    const QString shown = one_line(text);
    // Both sides are flattened, so a selection over two paragraphs whose text comes back with a
    // space for the break is not taken as changed. An empty text keeps what is there.
    const bool replace = !shown.isEmpty() && shown != one_line(edit.text);
    if ((replace ? shown.isEmpty() : edit.from == edit.to)) return false;

    QTextCursor editing(&document);
    editing.beginEditBlock();
    int from = edit.from, to = edit.to;
    if (replace) {
        editing.setPosition(from);
        // Read before insertText removes the old text. With an empty range the caret's typing
        // format is used instead.
        QTextCharFormat format = model::char_format_at(document, from);
        editing.setPosition(to, QTextCursor::KeepAnchor);
        if (from == to) format = core.cursor().charFormat();
        editing.insertText(shown, format);
        to = from + int(shown.size());
    }
    // The new formats are collected first and applied afterwards, since setting a format can split
    // or join the fragments being walked.
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> parts;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the range: [5, 12) against a range of [3, 8) leaves [5, 8).
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end || model::styles::is_object_fragment(fragment.charFormat())) continue;
            QTextCharFormat format = fragment.charFormat();
            model::set_link(format, link);
            parts.push_back({{start, end}, format});
        }
    for (const auto& [range, format] : parts) {
        editing.setPosition(range.first);
        editing.setPosition(range.second, QTextCursor::KeepAnchor);
        // The fragment's whole format is set again with the link changed, so other formatting
        // stays. A merge could not take a property away.
        editing.setCharFormat(format);
    }
    editing.endEditBlock();

    QTextCursor& cursor = core.cursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    emit core.focusRequested();
    core.cursor_updated();
    return replace || !parts.empty();
}

bool go_to_block(EditingCore& core, const QString& block_id) {
    const QTextDocument& document = *core.document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().stringProperty(model::slot::BLOCK_ID) != block_id) continue;
        // Reached only on a match, so a failed lookup leaves the typing group and the caret alone.
        core.end_typing_undo_group();
        QTextCursor& cursor = core.cursor();
        cursor.setPosition(block.position());
        core.cursor_updated();
        return true;
    }
    return false;
}

}  // namespace evrelle::editor
