// Drop caps: hiding the letters, drawing the picture, and giving the letters back.
#include "model/mapping/drop_caps.h"

#include "common/json_writer.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrameFormat>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace evrelle::model {

namespace {

// The keys a text run's format fields carry; any other key of a hidden letter's run travels in
// the run's extra-keys property, as `insert_run` would put it.
const std::initializer_list<const char*> DROP_CAP_RUN_KEYS = {"text", "bold", "italic", "underline", "font",
                                                              "size", "strike", "vertical", "color", "highlight",
                                                              "characterStyle"};

// Used when the letter has no colour of its own, since the painter needs a definite pen.
const QColor DEFAULT_CAP_COLOR(QStringLiteral("#191919"));
// Pixels on the left and right of the drawn text, so the width counts it twice; the text also
// starts this far down.
constexpr double PADDING = 2.0;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double rounded(double value) { return std::nearbyint(value); }

bool passed_over(QChar c) {
    // Images (and the picture itself) and text-box anchors are objects, not letters.
    return c.isSpace() || c == QChar(QChar::ObjectReplacementCharacter) || c == QChar(TEXT_BOX_CHARACTER);
}

// One character of the text: a surrogate pair counts as one.
int char_length(const QString& text, int offset) {
    // Both halves are checked, so a lone surrogate counts as one. The bound comes first, so the
    // last character never looks past the text.
    return offset + 1 < text.size() && text[offset].isHighSurrogate() && text[offset + 1].isLowSurrogate() ? 2 : 1;
}

bool is_picture(const QTextCharFormat& format) {
    // Only the image itself: text typed before the picture may inherit its properties.
    return format.isImageFormat() && format.boolProperty(slot::DROP_CAP_RENDER);
}

// Follows the same steps as `insert_run` does for text, so a letter given back keeps the keys that
// have no format field.
QTextCharFormat restored_format(const Json& run) {
    QTextCharFormat format = char_format(run);
    values::set_extra_keys(format, run, DROP_CAP_RUN_KEYS);
    return format;
}

// The format of the character at a paragraph offset.
QTextCharFormat format_at(const QTextBlock& block, int offset) {
    // Fragments use document positions while the offset counts from the paragraph's start. An
    // offset no fragment covers gives an empty format.
    const int position = block.position() + offset;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

// The format a character shows when its drop cap is not rendered.
QTextCharFormat visible_format_at(const QTextBlock& block, int offset) {
    // `redraw_drop_cap` draws while the letters are hidden. Their live format is transparent and
    // one pixel high, so the stored source must take precedence.
    const QTextCharFormat format = format_at(block, offset);
    if (auto source = drop_cap_source_data(format)) return restored_format(*source);
    return format;
}

QTextBlock find_paragraph(const QTextDocument& doc, const QString& id) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().stringProperty(slot::BLOCK_ID) == id) return block;
    return {};
}

// The id keeps the name the same through edits, so adding the resource again replaces the old
// picture. The position, used without an id, can shift as text before it changes.
QString picture_name(const QTextBlock& block) {
    const QString id = block.blockFormat().stringProperty(slot::BLOCK_ID);
    return QLatin1String(DROP_CAP_RESOURCE_PREFIX) + (id.isEmpty() ? QString::number(block.position()) : id);
}

// What the format sets explicitly wins; the document's default font fills in the rest.
QFont font_of(const QTextDocument& doc, const QTextCharFormat& format) {
    return format.font().resolve(doc.defaultFont());
}

// The picture of a paragraph's drop cap, from the visible formats of its characters.
QImage draw_picture(const QTextDocument& doc, const QTextBlock& block, const QList<int>& offsets, int lines) {
    const QString text = block.text();
    // The list holds the letter alone or a quote followed by the letter, so the letter is last
    // either way. The list must not be empty; both callers check that.
    const int letter_offset = offsets.last();
    const int letter_end = letter_offset + char_length(text, letter_offset);
    const QString letter = text.mid(letter_offset, letter_end - letter_offset);
    const std::optional<QString> quote =
        offsets.size() == 2 ? std::optional(text.mid(offsets.first(), 1)) : std::nullopt;

    const QTextCharFormat cap_format = visible_format_at(block, letter_offset);
    // The block's length includes its separator. A paragraph of just "A" has length 2 and
    // letter_end 1, so no body character follows and the letter's own format stands in.
    const QTextCharFormat body_format = letter_end < block.length() - 1 ? visible_format_at(block, letter_end) : cap_format;

    const bool body_has_pixels = body_format.hasProperty(QTextFormat::FontPixelSize);
    const double point_size = body_format.fontPointSize() > 0 ? body_format.fontPointSize() : 12.0;
    // Points become pixels at 96 to the inch: 12 points give 16 pixels.
    const double body_pixels =
        body_has_pixels ? body_format.property(QTextFormat::FontPixelSize).toDouble() : point_size * 96.0 / 72.0;
    QFont body_font = font_of(doc, body_format);
    if (!body_has_pixels) body_font.setPixelSize(std::max(1, int(rounded(body_pixels))));
    const QFontMetricsF body_metrics(body_font);
    const double space = body_metrics.horizontalAdvance(QLatin1Char(' '));

    // The larger value guards against fonts with tight line spacing. With 16-pixel text and a
    // spacing of 18.4, a line is 18.4 rather than 16.8, and three lines make a target of 55.2.
    const double line_height = std::max(body_metrics.lineSpacing(), body_pixels * 1.05);
    const double target = std::max(line_height * lines, body_pixels * lines);

    QFont cap_font = font_of(doc, cap_format);
    // Sized in two passes, because fonts differ in how much height they need per pixel of size.
    // For a target of 55.2 the first guess is 51; if that measures 60 high, it is scaled to 44,
    // filling about 94% of the target.
    cap_font.setPixelSize(std::max(2, int(rounded(target * 0.92))));
    if (const QFontMetricsF measured(cap_font); measured.ascent() + measured.descent() > 0) {
        const double height = measured.ascent() + measured.descent();
        cap_font.setPixelSize(std::max(2, int(rounded(cap_font.pixelSize() * target * 0.94 / height))));
    }
    const QFontMetricsF cap_metrics(cap_font);

    QFont quote_font = body_font;
    // The quote grows with the drop cap but stays at least 1.15 times the body size. For 16-pixel
    // text that is 18 pixels at two or three lines and 23 at four.
    quote_font.setPixelSize(std::max(2, int(rounded(body_pixels * std::max(1.15, lines * 0.36)))));
    const QFontMetricsF quote_metrics(quote_font);
    const double quote_width = quote ? quote_metrics.horizontalAdvance(*quote) : 0.0;
    const double quote_gap = quote ? 0.12 * space : 0.0;

    const auto stored = values::whole_number(block.blockFormat().property(slot::DROP_CAP_DISTANCE));
    double distance = stored ? units(double(*stored)) : 0.0;
    // A missing or zero distance falls back to 28% of a space, and at least one pixel.
    if (!(distance > 0)) distance = std::max(1.0, 0.28 * space);

    // The gap to the body text is part of the picture's width, because the float is inserted
    // without a margin. A letter 30 wide with a gap of 1.12 and no quote gives 35.12, so 35
    // pixels.
    const int width = std::max(
        2, int(rounded(2 * PADDING + quote_width + quote_gap + cap_metrics.horizontalAdvance(letter) + distance)));
    const int height = std::max(2, int(rounded(target)));

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show around the letter.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const bool coloured = cap_format.hasProperty(QTextFormat::ForegroundBrush) && cap_format.foreground().style() != Qt::NoBrush;
    painter.setPen(coloured ? cap_format.foreground().color() : DEFAULT_CAP_COLOR);
    if (quote) {
        painter.setFont(quote_font);
        // The point given to `drawText` is the baseline, so the ascent is added. Quote and letter
        // thus start at the same top edge despite their different sizes.
        painter.drawText(QPointF(PADDING, PADDING + quote_metrics.ascent()), *quote);
    }
    painter.setFont(cap_font);
    painter.drawText(QPointF(PADDING + quote_width + quote_gap, PADDING + cap_metrics.ascent()), letter);
    painter.end();
    return image;
}

// The first call also moves the anchor, so any earlier selection is dropped before the new one is
// stretched to its end.
void select(QTextCursor& cursor, int from, int to) {
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
}

}  // namespace

// Zero stands for no drop cap. Values below 2 are treated as none by the callers here.
int drop_cap_lines(const QTextBlock& block) {
    return int(values::whole_number(block.blockFormat().property(slot::DROP_CAP_LINES)).value_or(0));
}

// Offsets count UTF-16 units in the paragraph's text. An opening quote and an H at the start give
// {0, 1}, or {1, 2} once the picture stands before them; a plain H gives {0}. A quote with no
// letter after it becomes the cap itself, and a paragraph without letters gives an empty list.
QList<int> drop_cap_offsets(const QTextBlock& block) {
    if (!block.isValid()) return {};
    const QString text = block.text();
    const auto next_letter = [&](int from) {
        while (from < text.size() && passed_over(text[from])) ++from;
        return from;
    };
    const int first = next_letter(0);
    if (first >= text.size()) return {};
    if (!OPENING_DROP_CAP_QUOTES.contains(text[first])) return {first};
    const int letter = next_letter(first + 1);
    if (letter >= text.size()) return {first};
    return {first, letter};
}

// A document position, not a paragraph offset. Without a letter it is the paragraph's start, which
// makes the span empty.
int drop_cap_span_end(const QTextBlock& block) {
    const QList<int> offsets = drop_cap_offsets(block);
    if (offsets.isEmpty()) return block.position();
    return block.position() + offsets.last() + char_length(block.text(), offsets.last());
}

// Takes the format of the character after the cap, or the document's default font when the cap
// ends the paragraph. It is empty when there is no letter.
QTextCharFormat normal_drop_cap_insertion_format(const QTextDocument& doc, const QTextBlock& block) {
    const QList<int> offsets = drop_cap_offsets(block);
    if (offsets.isEmpty()) return {};
    const int after = offsets.last() + char_length(block.text(), offsets.last());
    QTextCharFormat format;
    if (after < block.length() - 1) {
        format = format_at(block, after);
    } else {
        const QFont font = doc.defaultFont();
        format.setFont(font);
        // Qt reports -1 for a font sized in points, and no pixel size is written then.
        if (font.pixelSize() > 0) format.setProperty(QTextFormat::FontPixelSize, double(font.pixelSize()));
    }
    // Text given this format would otherwise be captured as the hidden letter instead of as
    // itself.
    format.clearProperty(slot::DROP_CAP_SOURCE_DATA);
    return format;
}

// Either trace is enough, so a letter left hidden after its picture was deleted is still found.
bool has_drop_cap_parts(const QTextBlock& block) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        if (is_picture(format) || format.hasProperty(slot::DROP_CAP_SOURCE_DATA)) return true;
    }
    return false;
}

// First returns the paragraph to plain text by removing pictures and restoring letters, then
// renders again if a drop cap is still wanted. Repeated calls therefore do not pile up pictures,
// and switching the cap off needs just the first half.
void refresh_drop_cap(QTextDocument& doc, QTextBlock block) {
    if (!block.isValid()) return;
    const QString id = block.blockFormat().stringProperty(slot::BLOCK_ID);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // Closes the edit block on every way out, including the early returns below.
    struct End {
        QTextCursor& cursor;
        ~End() { cursor.endEditBlock(); }
    } end{cursor};

    // Ranges are gathered before anything is removed, since editing the text would invalidate the
    // fragment iterator.
    std::vector<std::pair<int, int>> pictures;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && is_picture(fragment.charFormat()))
            pictures.emplace_back(fragment.position(), fragment.position() + fragment.length());
    }
    // Works from the back so that a removal does not shift the ranges still to come.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        select(cursor, it->first, it->second);
        cursor.removeSelectedText();
    }
    // Removing characters keeps the paragraph; look it up by id only if it went.
    if (!id.isEmpty() && !(block.isValid() && block.blockFormat().stringProperty(slot::BLOCK_ID) == id)) {
        block = find_paragraph(doc, id);
        if (!block.isValid()) return;
    }

    // A hidden letter's range in the document and the format to give back. Changing formats moves
    // no text, so these ranges hold while they are applied in order.
    struct Letter {
        int from, to;
        QTextCharFormat format;
    };
    std::vector<Letter> hidden;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        if (auto source = drop_cap_source_data(fragment.charFormat()))
            hidden.push_back({fragment.position(), fragment.position() + fragment.length(), restored_format(*source)});
    }
    for (const Letter& letter : hidden) {
        select(cursor, letter.from, letter.to);
        cursor.setCharFormat(letter.format);
    }

    const int lines = drop_cap_lines(block);
    // Read after the pictures are gone, so the offsets fit the text the letters are hidden in
    // below. Returning here leaves the paragraph plain.
    const QList<int> offsets = drop_cap_offsets(block);
    if (lines < 2 || offsets.isEmpty()) return;

    const QImage picture = draw_picture(doc, block, offsets, lines);
    const QString name = picture_name(block);
    doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat picture_format;
    picture_format.setName(name);
    picture_format.setWidth(picture.width());
    picture_format.setHeight(picture.height());
    picture_format.setProperty(slot::DROP_CAP_RENDER, true);

    const QString text = block.text();
    for (const int offset : offsets) {
        const int length = char_length(text, offset);
        QTextCharFormat format = format_at(block, offset);
        // Must be recorded before the size and colour change below, or the letter would be
        // captured as transparent one-pixel text. The letter itself stays in the text.
        format.setProperty(slot::DROP_CAP_SOURCE_DATA,
                           QString::fromUtf8(encoded(text_run_data(format, text.mid(offset, length)))));
        format.setProperty(QTextFormat::FontPixelSize, 1.0);
        format.setForeground(QColor(0, 0, 0, 0));
        select(cursor, block.position() + offset, block.position() + offset + length);
        cursor.setCharFormat(format);
    }

    // Inserted last, because the picture takes up a character at the paragraph's start and would
    // push every offset used above along by one.
    cursor.setPosition(block.position());
    cursor.insertImage(picture_format, QTextFrameFormat::FloatLeft);
}

void refresh_drop_caps(QTextDocument& doc) {
    // Paragraphs are held as blocks, not positions: rendering one moves the text after it but
    // leaves every other paragraph in place. One lookup pass instead of one per drop cap.
    std::vector<QTextBlock> found;
    // Paragraphs without an id or with fewer than two lines are skipped, so leftovers of a cap
    // that was switched off are not cleaned up by this pass.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (drop_cap_lines(block) >= 2 && !block.blockFormat().stringProperty(slot::BLOCK_ID).isEmpty())
            found.push_back(block);
    for (const QTextBlock& block : found) refresh_drop_cap(doc, block);
}

// Repaints the image resource alone and changes no text or formats, unlike `refresh_drop_cap`. A
// paragraph whose picture has not been inserted is left as it is.
void redraw_drop_cap(QTextDocument& doc, const QTextBlock& block) {
    const int lines = drop_cap_lines(block);
    const QList<int> offsets = drop_cap_offsets(block);
    if (lines < 2 || offsets.isEmpty()) return;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || !is_picture(fragment.charFormat())) continue;
        const QImage picture = draw_picture(doc, block, offsets, lines);
        // The name comes from the picture in the text rather than from `picture_name`, so the
        // resource it shows is the one replaced, even if the name was built from a position that
        // has since changed.
        doc.addResource(QTextDocument::ImageResource, QUrl(fragment.charFormat().toImageFormat().name()), picture);
        return;
    }
}

}  // namespace evrelle::model
