/*
 * Finds the floating objects that text must flow around and chooses how a document's text is
 * divided into pages. ObjectCharacters holds the sorted positions of object characters, gathered
 * by a full scan and then patched after an edit. Those positions lead to the character formats,
 * from which wrapping pictures and text boxes become exclusions with a page, a place and a size.
 * The choice of page map uses both the exclusions and the positions. Overloads without an
 * ObjectCharacters argument make a temporary one for the call.
 */
#include "layout/page_map.h"

#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <optional>

namespace evrelle::layout {

namespace slot = model::slot;

namespace {

bool wraps(const QString& mode) { return mode == QLatin1String("square") || mode == QLatin1String("topbottom"); }

// A numeric image property; `fallback` when it is missing or zero.
double image_number(const QTextFormat& format, int property, double fallback) {
    // A missing property converts to 0, so it cannot be told apart from a stored zero.
    const double value = format.property(property).toDouble();
    return value == 0 ? fallback : value;
}

// A numeric member of a text-box record; `fallback` only when the key is absent.
double record_number(const Json& record, const char* key, double fallback) {
    return json_number(json_member(record, key, null_json())).value_or(fallback);
}

// The text document stores an inline object such as an image as this one character; the format at
// its position tells what it is.
constexpr char16_t IMAGE_CHARACTER = u'\uFFFC';
using model::TEXT_BOX_CHARACTER;

// Appends the positions of object characters in [from, to) to `found`.
void scan(const QTextDocument& document, int from, int to, std::vector<int>& found) {
    for (QTextBlock block = document.findBlock(std::max(0, from)); block.isValid() && block.position() < to;
         block = block.next()) {
        const QString text = block.text();
        const int base = block.position();
        const int first = std::max(0, from - base);
        // The block's text leaves out its separator, so the range is cut to the text as well as to
        // the limits. For a block at 100 with 20 characters and a range from 110 to 200, offsets
        // 10 to 19 are read.
        const int last = std::min(int(text.size()), to - base);
        for (int i = first; i < last; ++i)
            if (text[i] == IMAGE_CHARACTER || text[i] == TEXT_BOX_CHARACTER) found.push_back(base + i);
    }
}

std::optional<Exclusion> exclusion(const QTextCharFormat& format, const QSizeF& body) {
    if (format.isImageFormat()) {
        const QString mode = format.stringProperty(slot::IMAGE_LAYOUT);
        if (!wraps(mode)) return std::nullopt;
        // Only pictures are fitted to the body; a text box further down keeps its recorded size.
        const QSizeF shown = shown_floating_size(
            {image_number(format, slot::IMAGE_FLOAT_WIDTH, 96), image_number(format, slot::IMAGE_FLOAT_HEIGHT, 96)}, body);
        return Exclusion{mode, format.property(slot::IMAGE_FLOAT_PAGE).toInt(),
                         image_number(format, slot::IMAGE_FLOAT_X, 0), image_number(format, slot::IMAGE_FLOAT_Y, 0),
                         shown.width(), shown.height()};
    }
    if (const auto record = model::text_box_data(format)) {
        const QString mode = json_text(*record, "layout", {});
        if (!wraps(mode)) return std::nullopt;
        return Exclusion{mode, int(record_number(*record, "page", 0)), record_number(*record, "x", 0),
                         record_number(*record, "y", 0), record_number(*record, "width", 288),
                         record_number(*record, "height", 144)};
    }
    return std::nullopt;
}

}  // namespace

void ObjectCharacters::rescan(const QTextDocument& document) {
    // The generation rises even if the scan finds the same positions, so a rescan always counts as
    // a change.
    ++generation_;
    positions_.clear();
    scan(document, 0, document.characterCount(), positions_);
}

void ObjectCharacters::changed(const QTextDocument& document, int position, int removed, int added) {
    // The stored positions are from before the edit, while the document already contains it. With
    // positions 5, 12 and 30, replacing 5 characters at 10 by 2 drops 12 and moves 30 to 27; the 2
    // new characters are then scanned.
    const auto first = std::lower_bound(positions_.begin(), positions_.end(), position);
    const auto last = std::lower_bound(first, positions_.end(), position + removed);
    for (auto it = last; it != positions_.end(); ++it) *it += added - removed;
    std::vector<int> inserted;
    scan(document, position, position + added, inserted);
    // A mere shift of later objects leaves the generation alone. It rises when an object character
    // was removed or added, or when the change reports no characters at all. The test has to come
    // before the erase, which invalidates both iterators.
    if (first != last || !inserted.empty() || (removed == 0 && added == 0)) ++generation_;
    positions_.insert(positions_.erase(first, last), inserted.begin(), inserted.end());
}

QSizeF shown_floating_size(const QSizeF& size, const QSizeF& body) {
    // Only excess height leads to fitting; a picture that is merely too wide keeps its size, as
    // does any picture when the body is empty.
    if (body.isEmpty() || size.height() <= body.height()) return size;
    return model::fitted_picture_size(size, body);
}

std::vector<Exclusion> exclusions(const QTextDocument& document, const ObjectCharacters& objects, const QSizeF& body) {
    std::vector<Exclusion> found;
    for (int position : objects.positions())
        if (std::optional<Exclusion> object = exclusion(model::char_format_at(document, position), body))
            found.push_back(*object);
    return found;
}

std::vector<Exclusion> exclusions(const QTextDocument& document, const QSizeF& body) {
    return exclusions(document, ObjectCharacters(document), body);
}

bool has_table(const QTextDocument& document) {
    // Looks only at direct children of the root frame, not inside other frames.
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) return true;
    return false;
}

bool has_image_character(const QTextDocument& document, const ObjectCharacters& objects) {
    // The positions include text boxes, so the format has to confirm an image.
    return std::any_of(objects.positions().begin(), objects.positions().end(),
                       [&](int position) { return model::char_format_at(document, position).isImageFormat(); });
}

bool has_image_character(const QTextDocument& document) {
    return has_image_character(document, ObjectCharacters(document));
}

PageMapKind choose_page_map(const QTextDocument& document, const ObjectCharacters& characters,
                            const std::vector<Exclusion>& objects, bool widow_orphan_control) {
    // Wrapping objects decide first, whatever tables or the widow setting say.
    if (!objects.empty()) return PageMapKind::wrap;
    // One table or one image anywhere turns widow and orphan placement off for the whole book.
    if (widow_orphan_control && !has_table(document) && !has_image_character(document, characters))
        return PageMapKind::widow_orphan;
    return PageMapKind::plain_split;
}

PageMapKind choose_page_map(const QTextDocument& document, const std::vector<Exclusion>& objects,
                            bool widow_orphan_control) {
    return choose_page_map(document, ObjectCharacters(document), objects, widow_orphan_control);
}

}  // namespace evrelle::layout
