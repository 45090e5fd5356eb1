/*
 * Turns a project record into one flat OpenDocument text file, a single XML document that holds
 * styles, pictures and text together. The work has two passes: constructing the builder plans the
 * whole body, giving each distinct set of properties a style name and collecting pictures and font
 * families, and build() then writes the XML from that plan. The order matters because the styles
 * stand before the body in the output, so their names must be settled before anything is written.
 * Page settings and most record lengths are in twips, layout sums are in pixels at 96 to the inch,
 * and lengths reach the file in points.
 */
#include "reference/fodt_writer.h"

#include "common/atomic_file.h"
#include "common/fonts/fonts.h"
#include "common/json.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/list_model.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointF>
#include <QSizeF>
#include <QColor>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace evrelle::testing {

namespace {

// Attributes of one properties element, in writing order.
using Properties = std::vector<std::pair<QString, QString>>;

// Header and footer lines as the page painter draws them: a 22 px band in 13 px type, centred
// on half the margin.
constexpr double HEADER_BAND_PX = 22.0;
constexpr double HEADER_TYPE_PX = 13.0;
// The band's top edge lies this far above the middle of the margin. In a 96 px top margin it
// starts at 48 - 9 = 39 px and ends at 39 + 22 = 61 px.
constexpr double HEADER_LIFT_PX = 9.0;
// The editor indents a list item by its level times the document's indent width.
constexpr double LIST_INDENT_PX = 40.0;

// Ten significant digits without trailing zeros, so 12.50 is written as "12.5". QString::number
// takes no account of the user's locale, so the decimal sign is a point, as XML lengths need.
QString number(double value) { return QString::number(value, 'g', 10); }
QString pt(double value) { return number(value) + QStringLiteral("pt"); }
// A point is 20 twips, so 1440 twips, one inch, become "72pt".
QString pt_of_twips(double twips) { return pt(twips / 20.0); }
// At 96 pixels and 72 points to the inch a pixel is 0.75 pt, so 40 px become "30pt".
QString pt_of_px(double px) { return pt(px * 0.75); }

// A missing key and a value that does not read as a number both give the fallback. Callers can
// therefore put the result straight into their sums, but must pass a fallback in the unit the
// setting is stored in.
double setting(const Json& settings, const char* key, double fallback) {
    return json_number(json_member(settings, key, null_json())).value_or(fallback);
}
double field(const Json& record, const char* key, double fallback) {
    return json_number(json_member(record, key, null_json())).value_or(fallback);
}
// An element of a list, or 0.
double field(const Json& list, size_t index) {
    return list.is_array() && index < list.size() ? json_number(list[index]).value_or(0) : 0;
}
QString text_of(const Json& record, const char* key, const QString& fallback = {}) {
    return json_text(record, std::string_view(key), fallback);
}
bool flag(const Json& record, const char* key, bool fallback = false) {
    // Only a JSON true or false counts. A number such as 1 or a text such as "true" gives the
    // fallback instead.
    const Json& value = json_member(record, key, null_json());
    return value.is_boolean() ? value.get<bool>() : fallback;
}

// Automatic styles, shared by every paragraph or span with the same properties.
class StyleTable {
public:
    explicit StyleTable(QString prefix) : prefix_(std::move(prefix)) {}

    // Returns the name for a set of properties, adding the set when it is new. The first set gets
    // number 1, an equal set later gets 1 again, and the next different one gets 2. The key joins
    // the entries in the order given, so the same properties in another order count as a different
    // style; callers keep one fixed order to share styles.
    QString name_of(const Properties& properties) {
        QString key;
        for (const auto& [name, value] : properties) key += name + '=' + value + '\n';
        auto [it, added] = index_.try_emplace(key, int(styles_.size()) + 1);
        if (added) styles_.push_back(properties);
        return prefix_ + QString::number(it->second);
    }
    const std::vector<Properties>& styles() const { return styles_; }
    // The index is zero-based and the numbers in names start at 1, so this must keep the + 1 that
    // name_of uses, or the written definitions would not match the names the body refers to.
    QString name_at(size_t i) const { return prefix_ + QString::number(i + 1); }

private:
    QString prefix_;
    std::map<QString, int> index_;
    std::vector<Properties> styles_;
};

// One piece of paragraph content: literal text, a field the word processor fills in, or a picture.
struct Piece {
    // The pieces are built with brace lists in member order (style, text, field, frame), so moving
    // a member here changes what those lists mean without a compile error, as the first three are
    // all strings.
    QString style;  // span style, empty for none
    QString text;
    QString field;  // "page", "pages", "section", "date"; empty for text
    int frame = -1; // index of the picture's frame; -1 for text and fields
};

// An embedded picture with the picture's own bytes, placed as the page painter places it: inline
// in its line, on a page, or beside the paragraph that holds its anchor.
struct Frame {
    // The frame's graphic style from the builder's table; it holds wrapping and the reference for
    // the position, while the position and size themselves are written on the frame element.
    QString style;
    QString anchor;  // "as-char", "page" or "paragraph"
    int page = 0;    // zero-based; for "page" only
    QPointF position;  // page pixels; for floating frames only
    QSizeF size;       // pixels
    int z = 0;
    QByteArray bytes;
};

// One planned paragraph, with everything write_paragraph needs and no link back to the JSON block.
// The first three members are filled by a brace list for headers and footers, so their order
// matters.
struct Paragraph {
    QString style;
    // 0 writes an ordinary paragraph; 1 or more writes a heading element with this outline level,
    // which also feeds the section field in headers and footers.
    int heading_level = 0;
    std::vector<Piece> pieces;
    // List membership: the list's id and style, and the item's level (0 outside lists).
    QString list_id;
    QString list_style;
    int list_level = 0;
};

// A cell starts with no paragraphs: plan_table creates it from the table's specification, and
// plan_body adds the paragraphs as it meets the blocks that belong to it.
struct TableCell {
    QString style;
    int row_span = 1;
    int column_span = 1;
    std::vector<Paragraph> paragraphs;
};

using GridPosition = std::pair<int, int>;

// A table as a grid in which each position is either a key of `cells` or a member of `covered`.
// The number of column styles is the number of columns, so there is no separate count.
struct Table {
    QString style;
    std::vector<QString> column_styles;
    int rows = 1;
    int header_rows = 0;
    std::map<GridPosition, TableCell> cells;  // by top-left position
    std::set<GridPosition> covered;           // positions inside a merged cell but not its top-left
};

using BodyItem = std::variant<Paragraph, Table>;

// Writes paragraph text under the format's white-space rule: runs of spaces, and a space at the
// start of a paragraph or after a line break, would collapse, so they become <text:s/>.
class TextWriter {
public:
    explicit TextWriter(QXmlStreamWriter& xml) : xml_(xml) {}

    // Takes "a", three spaces and "b" as follows: the first space goes into the buffer as it is,
    // the other two are counted, and "b" first flushes "a " and <text:s text:c="2"/>. Text may
    // come in several calls, since the state stays in the object, but nothing reaches the XML for
    // certain until flush() is called.
    void write(const QString& text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == ' ') {
                // This is also true at the start of a paragraph, so even a single leading space is
                // counted here and written as an element.
                if (after_space_) {
                    ++pending_spaces_;
                } else {
                    buffer_ += c;
                    after_space_ = true;
                }
                continue;
            }
            if (u == '\t' || u == '\n' || u == 0x2028 || u == 0x2029) {
                // What is buffered comes before the tab or break in the text, so it has to be
                // written out first.
                flush();
                xml_.writeEmptyElement(u == '\t' ? QStringLiteral("text:tab") : QStringLiteral("text:line-break"));
                // A space after a tab or break is written as <text:s/>, which never collapses.
                after_space_ = true;
                continue;
            }
            // Characters XML 1.0 cannot carry are left out.
            if (u < 0x20 || u == 0xFFFE || u == 0xFFFF) continue;
            // The counted spaces lie between the buffered text and this character. Adding the
            // character before flushing would put it ahead of them.
            if (pending_spaces_ > 0) flush();
            buffer_ += c;
            after_space_ = false;
        }
    }

    // Ends the current element's text; the white-space state carries into the next element.
    void flush() {
        // The order is fixed: the buffer holds the text before the counted spaces, because write()
        // flushes before it adds a character after them.
        if (!buffer_.isEmpty()) {
            xml_.writeCharacters(buffer_);
            buffer_.clear();
        }
        if (pending_spaces_ > 0) {
            xml_.writeEmptyElement(QStringLiteral("text:s"));
            // Without the count attribute the element stands for one space, so the count is
            // written for two or more.
            if (pending_spaces_ > 1) xml_.writeAttribute(QStringLiteral("text:c"), QString::number(pending_spaces_));
            pending_spaces_ = 0;
        }
    }

    // Called after a field or a picture has been written straight to the XML. That content ends a
    // run of spaces, so the next space is an ordinary one and may be written as a plain character.
    void mark_content() { after_space_ = false; }

private:
    QXmlStreamWriter& xml_;
    QString buffer_;
    int pending_spaces_ = 0;
    bool after_space_ = true;  // a paragraph starts as if after a space
};

// Replaces lone surrogates, which no XML text may hold.
QString well_formed(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high half followed by a low half is one character outside the 16-bit range, and both
        // units are copied. A half without its partner is dropped and nothing is put in its place,
        // so the result may be shorter than the input.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result += c;
            result += text[++i];
        } else if (!c.isSurrogate()) {
            result += c;
        }
    }
    return result;
}

// Plans in the constructor and writes in build(). The writing methods are const, so the style
// tables, pictures and font families cannot change once output has begun; a new feature that needs
// a style has to ask for its name during planning.
class FodtBuilder {
public:
    explicit FodtBuilder(const model::ProjectRecord& project)
        : project_(project), settings_(project.settings) {
        // The default font and size have to be set before plan_body() runs, because
        // text_properties() compares every run with them to decide what needs a style.
        default_font_ = text_of(settings_, "font", fonts::DEFAULT_FONT);
        // The document's default font has a whole pixel size.
        default_size_ = std::nearbyint(setting(settings_, "fontSize", 12) * 96.0 / 72.0) * 0.75;
        // The default font is declared even when no run names it, since the default style and the
        // header and footer styles refer to it.
        families_.insert(default_font_);
        plan_body();
    }

    // Writes the parts in the order the OpenDocument schema fixes: metadata, fonts, common styles,
    // automatic styles, master pages, body. The writer streams straight into the byte array, so an
    // element cannot be amended after the next one has begun.
    QByteArray build() {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter xml(&buffer);
        // Indentation added by the writer would put white space inside paragraphs, where it counts
        // as text.
        xml.setAutoFormatting(false);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("office:document"));
        const std::pair<const char*, const char*> namespaces[] = {
            {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
            {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
            {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
            {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
            {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
            {"dc", "http://purl.org/dc/elements/1.1/"},
            {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
            {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
            {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
        };
        // The prefixes are declared as ordinary attributes because the rest of the code passes
        // complete names such as "text:p" to the writer. A new prefix must be added to this list,
        // or the file is not valid namespaced XML.
        for (const auto& [prefix, uri] : namespaces)
            xml.writeAttribute(QStringLiteral("xmlns:") + prefix, QString::fromLatin1(uri));
        xml.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.3"));
        xml.writeAttribute(QStringLiteral("office:mimetype"),
                           QStringLiteral("application/vnd.oasis.opendocument.text"));

        write_meta(xml);
        write_font_faces(xml);
        write_styles(xml);
        write_automatic_styles(xml);
        write_master_page(xml);
        write_body(xml);

        xml.writeEndElement();
        xml.writeEndDocument();
        return bytes;
    }

private:
    // ---- page geometry (pixels, like the page painter) ----

    double page_width_px() const { return model::units(paper().first); }
    double page_height_px() const { return model::units(paper().second); }
    // The paper size in twips as it is finally used. The stored width and height are exchanged for
    // landscape, so the defaults 12240 × 15840 become 15840 × 12240, and callers must not exchange
    // them again.
    std::pair<double, double> paper() const {
        double width = setting(settings_, "width", 12240), height = setting(settings_, "height", 15840);
        if (landscape()) std::swap(width, height);
        return {width, height};
    }
    bool landscape() const { return text_of(settings_, "orientation") == QLatin1String("landscape"); }
    double body_width_px() const { return model::body_size(settings_).width(); }

    // Returns exactly three texts, for left, centre and right, with an empty one for each entry
    // that is missing. region_pieces() indexes them without a check and relies on this.
    QStringList region_texts(const char* kind) const {
        QStringList texts;
        const Json& regions = json_member(settings_, kind, null_json());
        for (int i = 0; i < 3; ++i)
            texts << (regions.is_array() && size_t(i) < regions.size() ? json_text(regions[size_t(i)]) : QString());
        return texts;
    }
    // Decides both whether the page layout reserves a band and whether the master page writes the
    // text. Both must use this same test, or a header would be written without its band or a band
    // kept without a header.
    bool has_region(const char* kind) const {
        const QStringList texts = region_texts(kind);
        return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return !t.isEmpty(); });
    }

    // ---- body plan: styles are named before the body is written ----

    void plan_body() {
        bool first = true;
        // The pointer stays valid because nothing is added to body_ while it is in use: an
        // ordinary paragraph clears it before being added, and a new table replaces it. Code that
        // adds an item here must do the same, since the vector may move its elements.
        Table* table = nullptr;  // the table being filled, the last item of body_
        QString table_id;
        for (const Json& block : project_.blocks) {
            Paragraph paragraph;
            const QString type = text_of(block, "type");
            const Json& record = json_member(block, "paragraph", empty_object_);
            // The first block gets extra properties that name the master page and the first page
            // number, so its style normally differs from that of a later paragraph that looks the
            // same.
            paragraph.style = paragraphs_.name_of(paragraph_properties(type, record, first));
            paragraph.heading_level = heading_level(record);
            if (type == QLatin1String("sceneBreak")) {
                // The scene-break mark is always 12 pt in the default family, whatever the settings say.
                static const Json mark = {{"size", 12}};
                paragraph.pieces.push_back({span_style(mark), QString::fromLatin1(model::SCENE_BREAK_TEXT), {}});
            } else {
                for (const Json& run : json_member(block, "runs", empty_array_)) {
                    // A run with an "image" member is a picture even if it also has text; a run
                    // with neither is passed over.
                    if (run.is_object() && run.contains("image")) {
                        plan_image(json_member(run, "image", empty_object_), paragraph);
                        continue;
                    }
                    if (!run.is_object() || !run.contains("text")) continue;
                    paragraph.pieces.push_back({span_style(run), text_of(run, "text"), {}});
                }
            }
            first = false;
            plan_list_item(block, paragraph);
            const Json& member = json_member(block, "tableCell", null_json());
            // A block outside any table closes the current one. If the same table id turns up
            // again afterwards, a new table is begun.
            if (!member.is_object()) {
                table = nullptr;
                body_.push_back(std::move(paragraph));
                continue;
            }
            // The specification is read from the first block of the table; later blocks of the
            // same table add their paragraphs and their own "tableSpec" is not looked at.
            if (!table || text_of(member, "tableId") != table_id) {
                table_id = text_of(member, "tableId");
                body_.push_back(plan_table(json_member(block, "tableSpec", empty_object_)));
                table = &std::get<Table>(body_.back());
            }
            // A missing row or column counts as 0. The position must be the top-left one of a
            // cell; a paragraph at a position covered by a merged cell finds no entry and is left
            // out of the body.
            const auto cell = table->cells.find({int(field(member, "row", 0)), int(field(member, "column", 0))});
            if (cell != table->cells.end()) cell->second.paragraphs.push_back(std::move(paragraph));
        }
    }

    // ---- pictures ----

    // A frame for an image run whose picture the record holds; a picture anchored to a page goes
    // to the start of the body, where page-anchored frames belong.
    void plan_image(const Json& image, Paragraph& paragraph) {
        // The picture's bytes are kept in the record's extra data under a name made from the
        // trimmed id. Without them the run adds nothing, neither a frame nor a gap.
        const QByteArray* bytes = project_.extra.get(model::steps::image_extra_name(text_of(image, "id").trimmed()));
        if (!bytes) return;
        Frame frame;
        frame.bytes = *bytes;
        const QString layout = text_of(image, "layout", QStringLiteral("inline"));
        const bool floating = layout == QLatin1String("front") || layout == QLatin1String("behind") ||
                              layout == QLatin1String("square") || layout == QLatin1String("topbottom");
        // Any layout other than the four floating ones, including an unknown name, is treated as
        // inline.
        if (!floating) {
            // Each side falls back by itself: a record with a width but no height takes the
            // recorded width and the picture's natural height. Recorded sizes are converted from
            // twips, while the natural size is already in pixels.
            QSizeF natural = image_size(*bytes);
            frame.anchor = QStringLiteral("as-char");
            frame.size = QSizeF(image.contains("width") ? model::units(field(image, "width", 0)) : natural.width(),
                                image.contains("height") ? model::units(field(image, "height", 0)) : natural.height());
            frame.style = graphics_.name_of({{"style:vertical-pos", "top"}, {"style:vertical-rel", "baseline"}});
            // The piece refers to its frame by the index the frame is about to get, so this has to
            // come before the frame is added. An index, unlike a pointer, also stays right when
            // the vector grows.
            paragraph.pieces.push_back({{}, {}, {}, int(frames_.size())});
            frames_.push_back(std::move(frame));
            return;
        }
        // The float size wins over the display size whenever it is present. If the chosen value is
        // zero or negative, the side becomes 1440 twips, one inch, so the frame is never without
        // extent.
        auto float_size = [&](const char* own, const char* display) {
            const double twips = field(image, own, field(image, display, 0));
            return model::units(twips > 0 ? twips : 1440);
        };
        frame.size = QSizeF(float_size("floatWidth", "width"), float_size("floatHeight", "height"));
        // The position is already in page pixels and is taken unchanged, whereas the sizes beside
        // it are converted from twips.
        frame.position = QPointF(field(image, "x", 0), field(image, "y", 0));
        frame.z = int(field(image, "z", 0));
        // The presence of an anchor object decides where the frame goes: with one, into the
        // current paragraph's pieces and measured from the paragraph; without one, into
        // page_frames_ and measured from the page named in the record.
        const bool anchored = json_member(image, "anchor", null_json()).is_object();
        frame.anchor = anchored ? QStringLiteral("paragraph") : QStringLiteral("page");
        frame.page = int(field(image, "page", 0));
        const QString relation = anchored ? QStringLiteral("paragraph") : QStringLiteral("page");
        Properties properties;
        if (layout == QLatin1String("front") || layout == QLatin1String("behind")) {
            properties = {{"style:wrap", "run-through"},
                          {"style:run-through", layout == QLatin1String("front") ? "foreground" : "background"}};
        } else {
            properties = {{"style:wrap", layout == QLatin1String("square") ? "parallel" : "none"}};
        }
        // "from-top" and "from-left" make the x and y offsets on the frame count, and the relation
        // says whether they start at the page or the paragraph.
        properties.insert(properties.end(), {{"style:vertical-pos", "from-top"}, {"style:vertical-rel", relation},
                                             {"style:horizontal-pos", "from-left"}, {"style:horizontal-rel", relation}});
        frame.style = graphics_.name_of(properties);
        // Just one of the two places may take the index, otherwise the same picture would be
        // written twice.
        if (anchored) paragraph.pieces.push_back({{}, {}, {}, int(frames_.size())});
        else page_frames_.push_back(int(frames_.size()));
        frames_.push_back(std::move(frame));
    }

    // The bytes come by value because QBuffer needs an array it could write to. A picture whose
    // size the reader cannot tell, for example one in an unsupported format, is taken as 96 × 96
    // pixels, one inch square.
    static QSizeF image_size(QByteArray bytes) {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        return size.isValid() ? QSizeF(size) : QSizeF(96, 96);
    }

    void write_frame(QXmlStreamWriter& xml, int index) const {
        const Frame& frame = frames_[size_t(index)];
        xml.writeStartElement(QStringLiteral("draw:frame"));
        xml.writeAttribute(QStringLiteral("draw:style-name"), frame.style);
        // The index is the frame's place in the list of all frames, so adding 1 gives every
        // picture a different name.
        xml.writeAttribute(QStringLiteral("draw:name"), QStringLiteral("Picture%1").arg(index + 1));
        xml.writeAttribute(QStringLiteral("text:anchor-type"), frame.anchor);
        // Page numbers count from 1 in the format and from 0 in the record, so page 0 is written
        // as "1".
        if (frame.anchor == QLatin1String("page"))
            xml.writeAttribute(QStringLiteral("text:anchor-page-number"), QString::number(frame.page + 1));
        // An inline picture stands on the baseline of its line through its style, so it has no
        // offset of its own.
        if (frame.anchor != QLatin1String("as-char")) {
            xml.writeAttribute(QStringLiteral("svg:x"), pt_of_px(frame.position.x()));
            xml.writeAttribute(QStringLiteral("svg:y"), pt_of_px(frame.position.y()));
        }
        xml.writeAttribute(QStringLiteral("svg:width"), pt_of_px(frame.size.width()));
        xml.writeAttribute(QStringLiteral("svg:height"), pt_of_px(frame.size.height()));
        // The format takes no negative stacking index, so -1 is written as 0. What keeps a picture
        // behind the text is its style's run-through value, not this number.
        xml.writeAttribute(QStringLiteral("draw:z-index"), QString::number(std::max(0, frame.z)));
        xml.writeStartElement(QStringLiteral("draw:image"));
        // A flat document has no package to hold separate picture files, so the bytes stand inside
        // the XML as base64 text.
        xml.writeTextElement(QStringLiteral("office:binary-data"), QString::fromLatin1(frame.bytes.toBase64()));
        xml.writeEndElement();
        xml.writeEndElement();
    }

    // ---- lists ----

    // A list's style holds all eight levels as the editor shows them: the kind's style by level,
    // the first item's number format at its own level. Levels indent by the editor's 40 px.
    void plan_list_item(const Json& block, Paragraph& paragraph) {
        // A block without a readable list key keeps list level 0, which is what write_body() tests
        // to tell a plain paragraph from a list item.
        const std::optional<model::lists::ListKey> key =
            model::lists::read_list_key(json_member(block, "list", null_json()));
        if (!key) return;
        paragraph.list_id = key->id;
        paragraph.list_level = key->level;
        // The style table takes name and value pairs, so here the level serves as the name and a
        // coded label as the value, for example "2" with "number:a". Lists that look alike at
        // every level thus share one style.
        Properties levels;
        for (int level = 1; level <= model::lists::MAX_LEVEL; ++level) {
            // The item's own number format is passed at its own level alone; the other levels get
            // an empty format and so follow from the list's kind.
            const QTextListFormat format = model::lists::format_for(
                key->kind, level, key->id, 1, level == key->level ? key->number_format : QString());
            levels.emplace_back(QString::number(level), list_level_text(format.style()));
        }
        // The first item met for a list id settles the style of the whole list. Later items reuse
        // that name, even if their own number format differs, since one list element can name only
        // one style.
        auto [entry, added] = list_styles_.try_emplace(key->id, QString());
        if (added) entry->second = lists_.name_of(levels);
        paragraph.list_style = entry->second;
    }

    // "bullet:<char>" or "number:<format>".
    static QString list_level_text(QTextListFormat::Style style) {
        switch (style) {
        case QTextListFormat::ListDisc: return QStringLiteral("bullet:\u2022");
        case QTextListFormat::ListCircle: return QStringLiteral("bullet:\u25E6");
        case QTextListFormat::ListSquare: return QStringLiteral("bullet:\u25AA");
        case QTextListFormat::ListLowerAlpha: return QStringLiteral("number:a");
        case QTextListFormat::ListUpperAlpha: return QStringLiteral("number:A");
        case QTextListFormat::ListLowerRoman: return QStringLiteral("number:i");
        case QTextListFormat::ListUpperRoman: return QStringLiteral("number:I");
        default: return QStringLiteral("number:1");
        }
    }

    void write_list_styles(QXmlStreamWriter& xml) const {
        for (size_t i = 0; i < lists_.styles().size(); ++i) {
            xml.writeStartElement(QStringLiteral("text:list-style"));
            xml.writeAttribute(QStringLiteral("style:name"), lists_.name_at(i));
            for (const auto& [level, text] : lists_.styles()[i]) {
                const bool bullet = text.startsWith(QLatin1String("bullet:"));
                // Splits at the first colon, so "number:a" gives "a".
                const QString value = text.mid(text.indexOf(u':') + 1);
                xml.writeStartElement(bullet ? QStringLiteral("text:list-level-style-bullet")
                                             : QStringLiteral("text:list-level-style-number"));
                xml.writeAttribute(QStringLiteral("text:level"), level);
                if (bullet) {
                    xml.writeAttribute(QStringLiteral("text:bullet-char"), value);
                } else {
                    xml.writeAttribute(QStringLiteral("style:num-format"), value);
                    // The suffix puts a full stop after the number, as in "1." or "a.".
                    xml.writeAttribute(QStringLiteral("style:num-suffix"), QStringLiteral("."));
                }
                xml.writeStartElement(QStringLiteral("style:list-level-properties"));
                xml.writeAttribute(QStringLiteral("text:list-level-position-and-space-mode"), QStringLiteral("label-alignment"));
                xml.writeEmptyElement(QStringLiteral("style:list-level-label-alignment"));
                xml.writeAttribute(QStringLiteral("text:label-followed-by"), QStringLiteral("nothing"));
                // Each level moves the text by a further 40 px, so level 2 gets 80 px, written as
                // "60pt". The paragraph's own margins are written in its paragraph style,
                // separately from this.
                xml.writeAttribute(QStringLiteral("fo:margin-left"), pt_of_px(LIST_INDENT_PX * level.toInt()));
                xml.writeAttribute(QStringLiteral("fo:text-indent"), QStringLiteral("0pt"));
                xml.writeEndElement();
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
    }

    // Consecutive items of one list form one list element, deeper levels nested in the item
    // before them.
    size_t write_list(QXmlStreamWriter& xml, const std::vector<BodyItem>& body, size_t from) const {
        const Paragraph& first = std::get<Paragraph>(body[from]);
        // Open are a list and an item at every depth up to `open`; a deeper level nests in the
        // item before it (an empty one when a level is skipped).
        int open = 0;
        size_t at = from;
        for (; at < body.size(); ++at) {
            const Paragraph* item = std::get_if<Paragraph>(&body[at]);
            // A table, a plain paragraph or an item of another list ends this one. Items of the
            // same list after such a break start a new list element.
            if (!item || item->list_level == 0 || item->list_id != first.list_id) break;
            const int level = item->list_level;
            // For levels 1, 2, 1 the second item opens a list inside the first item, which is
            // still open; the third closes the inner item and list here, then the first item, and
            // begins a new item in the outer list.
            if (level <= open) {
                for (; open > level; --open) {
                    xml.writeEndElement();  // text:list-item
                    xml.writeEndElement();  // text:list
                }
                xml.writeEndElement();  // the previous item of this level
            } else {
                // For a first item at level 3 this opens a list and an empty item at depths 1 and
                // 2, then a list at depth 3; the item itself is opened below. Only the outermost
                // list names the style, and nested lists take it over from there.
                for (int depth = open + 1; depth <= level; ++depth) {
                    xml.writeStartElement(QStringLiteral("text:list"));
                    if (depth == 1) xml.writeAttribute(QStringLiteral("text:style-name"), first.list_style);
                    if (depth < level) xml.writeStartElement(QStringLiteral("text:list-item"));
                }
                open = level;
            }
            xml.writeStartElement(QStringLiteral("text:list-item"));
            // The item is deliberately left open after its paragraph, because a deeper list may
            // still have to go inside it.
            write_paragraph(xml, *item);
        }
        // Each open depth consists of an item within a list, so two elements are closed for every
        // level.
        for (; open > 0; --open) {
            xml.writeEndElement();
            xml.writeEndElement();
        }
        return at;
    }

    // ---- tables ----

    static QString border(const Json& side) {
        const double width = field(side, "border", 0);
        const int style = int(field(side, "style", 3));
        if (width <= 0 || style == 0) return QStringLiteral("none");
        static const char* const NAMES[] = {"none", "dotted", "dashed", "solid", "double", "dashed",
                                            "dashed", "groove", "ridge", "inset", "outset"};
        const QString colour = QColor::fromString(text_of(side, "color", QStringLiteral("#606060"))).name();
        // The clamp keeps a style number outside the table of names from reading past its ends;
        // anything above 10 is treated as 10.
        return pt_of_twips(width) + ' ' + QString::fromLatin1(NAMES[std::clamp(style, 0, 10)]) + ' ' + colour;
    }

    // Works out the table's width, the column shares and the cells from its specification. The
    // result has no text yet; plan_body() adds that.
    Table plan_table(const Json& spec) {
        Table table;
        table.rows = std::max(1, int(field(spec, "rows", 1)));
        const int columns = std::max(1, int(field(spec, "columns", 1)));
        // write_table() closes the header group after the last header row, so there must never be
        // more header rows than rows, or the element would stay open.
        table.header_rows = std::clamp(int(field(spec, "headerRows", 0)), 0, table.rows);

        // The table's width against the text area, as the editor lays it out.
        const Json& width = json_member(spec, "width", null_json());
        // The width is a pair of kind and amount: kind 1 is a length in twips, kind 2 a percentage
        // of the text area, and anything else fills the text area. A missing or malformed pair
        // counts as 100 percent.
        const int type = width.is_array() && width.size() == 2 ? int(field(width, 0)) : 2;
        const double amount = width.is_array() && width.size() == 2 ? field(width, 1) : 100;
        const double percent = type == 1 ? model::units(amount) * 100 / body_width_px() : type == 2 ? amount : 100;
        const int alignment = int(field(spec, "alignment", 1));
        // For 50 percent of a text area 600 px wide the width is 300 px, written as "225pt",
        // beside a relative width of "50%". From 100 percent on, the table is aligned to both
        // margins and the alignment bits have no effect.
        Properties properties = {{"style:width", pt_of_px(body_width_px() * percent / 100)},
                                 {"style:rel-width", number(percent) + '%'},
                                 {"table:align", percent >= 100  ? "margins"
                                                 : alignment & 4 ? "center"
                                                 : alignment & 2 ? "right"
                                                                 : "left"},
                                 {"table:border-model", flag(spec, "collapse", true) ? "collapsing" : "separating"}};
        table.style = tables_.name_of(properties);

        // Equal shares are the starting point, and they stand unless the specification has exactly
        // one width for each column.
        std::vector<double> weights(size_t(columns), 1.0);
        if (const Json& widths = json_member(spec, "widths", null_json()); widths.is_array() && int(widths.size()) == columns) {
            for (int c = 0; c < columns; ++c) {
                const Json& length = widths[size_t(c)];
                const double value = field(length, 1);
                // Lengths in twips are turned into percentages of the text area so that they can
                // be added to the columns given in percent. Any other kind becomes 0, which marks
                // the share as unknown for the step below.
                weights[size_t(c)] = field(length, 0) == 2 ? value : field(length, 0) == 1 ? model::units(value) * 100 / body_width_px() : 0;
            }
            // The sum has to be taken before the loop fills the unknown shares, since that loop
            // changes the same list. With four columns and no known width each gets 100 / 4 = 25;
            // the lower limit of 1 keeps a share positive even when the known ones already pass
            // 100.
            const double known = std::accumulate(weights.begin(), weights.end(), 0.0);
            for (double& weight : weights)
                if (weight <= 0) weight = std::max(1.0, 100 - known) / columns;
        }
        // Dividing by the total makes the columns fill the table exactly, whatever the shares add
        // up to. Shares of 30 and 30 give each column half the table's width and a relative width
        // of "32768*" out of 65535.
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        for (double weight : weights)
            table.column_styles.push_back(columns_.name_of(
                {{"style:column-width", pt_of_px(body_width_px() * percent / 100 * weight / total)},
                 {"style:rel-width", QString::number(std::lround(weight / total * 65535)) + '*'}}));

        // The table's padding in twips applies to each cell side that has none of its own; the
        // default of 60 twips is 3 pt.
        const double padding = field(spec, "padding", 60);
        auto cell_style = [&](const Json& cell) {
            Properties p;
            // The sides are visited in a fixed order so that equal cells produce equal property
            // lists and share one style.
            for (const char* side : {"top", "bottom", "left", "right"}) {
                const Json& record = json_member(cell, side, empty_object_);
                p.emplace_back(QStringLiteral("fo:padding-") + side, pt_of_twips(field(record, "padding", padding)));
                p.emplace_back(QStringLiteral("fo:border-") + side, border(record));
            }
            const QColor background = QColor::fromString(text_of(cell, "background"));
            if (background.isValid()) p.emplace_back("fo:background-color", background.name());
            // 3 stands for the middle and 5 for the bottom; every other number means the top.
            const int vertical = int(field(cell, "vertical", 0));
            p.emplace_back("style:vertical-align", vertical == 3 ? "middle" : vertical == 5 ? "bottom" : "top");
            return cells_.name_of(p);
        };
        // After this pass and the one below it, every position in the grid has a cell or is
        // covered by one. write_table() depends on that, as it takes a position without a cell to
        // be covered.
        const Json& records = json_member(spec, "cells", null_json());
        if (records.is_array()) {
            for (const Json& record : records) {
                TableCell cell{cell_style(record), std::max(1, int(field(record, "rowSpan", 1))),
                               std::max(1, int(field(record, "columnSpan", 1))), {}};
                const GridPosition at{int(field(record, "row", 0)), int(field(record, "column", 0))};
                // A cell at row 0, column 0 that spans two rows and two columns covers (0,1),
                // (1,0) and (1,1). Its own position is left out, because that is where the cell is
                // written.
                for (int r = at.first; r < at.first + cell.row_span; ++r)
                    for (int c = at.second; c < at.second + cell.column_span; ++c)
                        if (GridPosition(r, c) != at) table.covered.insert({r, c});
                // Two records for one position do not replace each other: emplace keeps the first.
                table.cells.emplace(at, std::move(cell));
            }
        }
        // Positions no cell record names are cells of their own.
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (!table.cells.count({r, c}) && !table.covered.count({r, c}))
                    table.cells.emplace(GridPosition(r, c), TableCell{cell_style(empty_object_), 1, 1, {}});
        return table;
    }

    static int heading_level(const Json& record) {
        // An outline level of 1 or more decides by itself; the style name is looked at only
        // without one, and then just "Heading 1" to "Heading 3" count.
        const double outline = field(record, "outlineLevel", 0);
        if (outline >= 1) return int(outline);
        const QString style = text_of(record, "style");
        for (int level = 1; level <= 3; ++level)
            if (style == QStringLiteral("Heading %1").arg(level)) return level;
        return 0;
    }

    // Builds the property list of one paragraph style from its record. For the line height an
    // exact value wins over a minimum, and a minimum over the percentage, which is 120 when
    // nothing is recorded. A scene break is centred with no indents whatever its record says, but
    // keeps the recorded space before and after.
    Properties paragraph_properties(const QString& type, const Json& record, bool first) const {
        Properties p;
        const bool scene = type == QLatin1String("sceneBreak");
        const int alignment = scene ? 4 : int(field(record, "alignment", 1));
        // The alignment is a set of bits tested from the highest down, so justified wins over
        // centred and centred over right. The default of 1 has none of these bits and ends as
        // left.
        p.emplace_back("fo:text-align", alignment & 8   ? "justify"
                                        : alignment & 4 ? "center"
                                        : alignment & 2 ? "right"
                                                        : "left");
        p.emplace_back("fo:text-indent", pt_of_twips(scene ? 0 : field(record, "firstLine", 360)));
        p.emplace_back("fo:margin-left", pt_of_twips(scene ? 0 : field(record, "left", 0)));
        p.emplace_back("fo:margin-right", pt_of_twips(scene ? 0 : field(record, "right", 0)));
        p.emplace_back("fo:margin-top", pt_of_twips(field(record, "before", 0)));
        p.emplace_back("fo:margin-bottom", pt_of_twips(field(record, "after", 0)));
        if (record.contains("lineSpacingExact"))
            p.emplace_back("fo:line-height", pt_of_twips(field(record, "lineSpacingExact", 0)));
        else if (record.contains("lineSpacingMinimum"))
            p.emplace_back("style:line-height-at-least", pt_of_twips(field(record, "lineSpacingMinimum", 0)));
        else
            p.emplace_back("fo:line-height", number(field(record, "lineSpacing", 120)) + '%');
        // A page-break block is an ordinary paragraph that starts a new page, so it gets the same
        // property as a paragraph whose record asks for a break before it.
        if (type == QLatin1String("pageBreak") || flag(record, "pageBreakBefore"))
            p.emplace_back("fo:break-before", "page");
        if (flag(record, "keepNext")) p.emplace_back("fo:keep-with-next", "always");
        if (flag(record, "keepTogether")) p.emplace_back("fo:keep-together", "always");
        if (first) {
            // Puts the first page on the master page and starts its numbering.
            p.emplace_back("style:master-page-name", "Standard");
            // The number stays among the paragraph properties, while write_automatic_styles()
            // moves the master page name above it to the style element.
            p.emplace_back("style:page-number", number(setting(settings_, "pageStart", 1)));
        }
        return p;
    }

    // The span style of a run; none when it looks like the document's default.
    QString span_style(const Json& run) {
        const Properties properties = text_properties(run);
        // An empty name tells write_paragraph() to write the text without a span, which keeps
        // default text free of needless elements.
        return properties.empty() ? QString() : spans_.name_of(properties);
    }

    // Only what differs from the document's default character format.
    Properties text_properties(const Json& run) {
        Properties p;
        // A run without a font is taken to be in the built-in default font, not in the font from
        // the settings, so it gets an explicit font when the two differ.
        const QString family = fonts::supported_font(text_of(run, "font", fonts::DEFAULT_FONT));
        if (family != default_font_) {
            // Every family a span style names has to be declared among the font faces, and
            // planning is the last chance to collect it.
            families_.insert(family);
            p.emplace_back("style:font-name", family);
        }
        const double size = field(run, "size", 12);
        // The default was rounded to whole pixels: 11 pt is 14.67 px, rounded to 15 px, which is
        // 11.25 pt. A run of 11 pt therefore differs and gets its own size. The tolerance ignores
        // tiny differences left by the arithmetic.
        if (std::abs(size - default_size_) > 1e-9) p.emplace_back("fo:font-size", pt(size));
        if (flag(run, "bold")) p.emplace_back("fo:font-weight", "bold");
        if (flag(run, "italic")) p.emplace_back("fo:font-style", "italic");
        if (flag(run, "underline")) {
            p.emplace_back("style:text-underline-style", "solid");
            p.emplace_back("style:text-underline-width", "auto");
            p.emplace_back("style:text-underline-color", "font-color");
        }
        if (flag(run, "strike")) p.emplace_back("style:text-line-through-style", "solid");
        const QString vertical = text_of(run, "vertical");
        if (vertical == QLatin1String("subscript")) p.emplace_back("style:text-position", "sub 58%");
        if (vertical == QLatin1String("superscript")) p.emplace_back("style:text-position", "super 58%");
        for (const auto& [key, attribute] :
             {std::pair{"color", "fo:color"}, std::pair{"highlight", "fo:background-color"}}) {
            const QString text = text_of(run, key);
            // A text that is no colour is left out, and a valid one is written in the form
            // #rrggbb, so names such as "red" and their hex form share one style.
            const QColor colour = QColor::fromString(text);
            if (!text.isEmpty() && colour.isValid()) p.emplace_back(attribute, colour.name());
        }
        return p;
    }

    // ---- writing ----

    void write_meta(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:meta"));
        xml.writeTextElement(QStringLiteral("dc:title"), well_formed(text_of(project_.manifest, "title")));
        xml.writeTextElement(QStringLiteral("meta:initial-creator"), well_formed(text_of(project_.manifest, "author")));
        xml.writeEndElement();
    }

    void write_font_faces(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:font-face-decls"));
        // The set is sorted, so the order of the declarations does not depend on where the fonts
        // first occur in the document.
        for (const QString& family : families_) {
            xml.writeEmptyElement(QStringLiteral("style:font-face"));
            xml.writeAttribute(QStringLiteral("style:name"), family);
            // The quotation marks keep a family name that contains spaces together as one name.
            xml.writeAttribute(QStringLiteral("svg:font-family"), '\'' + family + '\'');
            xml.writeAttribute(QStringLiteral("style:font-pitch"), QStringLiteral("variable"));
        }
        xml.writeEndElement();
    }

    static void write_properties(QXmlStreamWriter& xml, const QString& element, const Properties& properties) {
        // The writer leaves an empty element's tag open until the next item is written, so the
        // attributes can still follow it.
        xml.writeEmptyElement(element);
        for (const auto& [name, value] : properties) xml.writeAttribute(name, value);
    }

    void write_styles(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:styles"));

        xml.writeStartElement(QStringLiteral("style:default-style"));
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        // Widow and orphan control, on unless switched off, keeps at least two lines of a
        // paragraph together at a page's top and bottom.
        const QString lines = flag(settings_, "widowOrphanControl", true) ? QStringLiteral("2") : QStringLiteral("0");
        write_properties(xml, QStringLiteral("style:paragraph-properties"),
                         {{"fo:orphans", lines}, {"fo:widows", lines},
                          {"style:tab-stop-distance", pt_of_twips(setting(settings_, "tabWidth", 720))},
                          {"style:writing-mode", "lr-tb"}});
        write_properties(xml, QStringLiteral("style:text-properties"),
                         {{"style:font-name", default_font_}, {"fo:font-size", pt(default_size_)},
                          {"fo:language", "en"}, {"fo:country", "US"}, {"fo:hyphenate", "false"},
                          {"style:letter-kerning", "true"}});
        xml.writeEndElement();

        xml.writeEmptyElement(QStringLiteral("style:style"));
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));

        // Header and footer: left, centred and right texts on one line, in 13 px type.
        for (const char* name : {"Header", "Footer"}) {
            xml.writeStartElement(QStringLiteral("style:style"));
            xml.writeAttribute(QStringLiteral("style:name"), QString::fromLatin1(name));
            xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
            xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Standard"));
            xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("extra"));
            xml.writeStartElement(QStringLiteral("style:paragraph-properties"));
            xml.writeAttribute(QStringLiteral("fo:text-align"), QStringLiteral("left"));
            xml.writeAttribute(QStringLiteral("fo:text-indent"), QStringLiteral("0pt"));
            xml.writeAttribute(QStringLiteral("fo:margin-left"), QStringLiteral("0pt"));
            xml.writeAttribute(QStringLiteral("fo:margin-right"), QStringLiteral("0pt"));
            xml.writeAttribute(QStringLiteral("fo:line-height"), QStringLiteral("100%"));
            xml.writeStartElement(QStringLiteral("style:tab-stops"));
            // The two tab stops match the two tabs region_pieces() puts between the texts. With a
            // text area 600 px wide they lie at 225 pt for the centred text and 450 pt for the
            // right one.
            for (const auto& [type, at] :
                 {std::pair{"center", body_width_px() / 2}, std::pair{"right", body_width_px()}}) {
                xml.writeEmptyElement(QStringLiteral("style:tab-stop"));
                xml.writeAttribute(QStringLiteral("style:position"), pt_of_px(at));
                xml.writeAttribute(QStringLiteral("style:type"), QString::fromLatin1(type));
            }
            xml.writeEndElement();
            xml.writeEndElement();
            write_properties(xml, QStringLiteral("style:text-properties"),
                             {{"style:font-name", default_font_}, {"fo:font-size", pt_of_px(HEADER_TYPE_PX)}});
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    void write_automatic_styles(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:automatic-styles"));
        write_page_layout(xml);
        write_list_styles(xml);
        for (size_t i = 0; i < paragraphs_.styles().size(); ++i) {
            // A copy is needed because an entry is taken out below, while the planned table itself
            // must stay as it is.
            Properties properties = paragraphs_.styles()[i];
            // The master page belongs on the style element, not its properties.
            QString master;
            std::erase_if(properties, [&](const auto& entry) {
                if (entry.first != QLatin1String("style:master-page-name")) return false;
                master = entry.second;
                return true;
            });
            xml.writeStartElement(QStringLiteral("style:style"));
            xml.writeAttribute(QStringLiteral("style:name"), paragraphs_.name_at(i));
            xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
            xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Standard"));
            if (!master.isEmpty()) xml.writeAttribute(QStringLiteral("style:master-page-name"), master);
            write_properties(xml, QStringLiteral("style:paragraph-properties"), properties);
            xml.writeEndElement();
        }
        // The tables are held by reference and paired with the style family and properties element
        // each needs. A new style table has to be added here, or the body would refer to styles
        // the file does not define.
        const std::tuple<const StyleTable&, const char*, const char*> families[] = {
            {spans_, "text", "style:text-properties"},
            {tables_, "table", "style:table-properties"},
            {columns_, "table-column", "style:table-column-properties"},
            {cells_, "table-cell", "style:table-cell-properties"},
            {graphics_, "graphic", "style:graphic-properties"},
        };
        for (const auto& [table, family, element] : families) {
            for (size_t i = 0; i < table.styles().size(); ++i) {
                xml.writeStartElement(QStringLiteral("style:style"));
                xml.writeAttribute(QStringLiteral("style:name"), table.name_at(i));
                xml.writeAttribute(QStringLiteral("style:family"), QString::fromLatin1(family));
                write_properties(xml, QString::fromLatin1(element), table.styles()[i]);
                xml.writeEndElement();
            }
        }
        xml.writeEndElement();
    }

    // The painter draws header and footer inside the margins without narrowing the body, so the
    // margin is split into the outer margin and a band that reaches the body. The band has no
    // spacing of its own: LibreOffice sizes a header as its content plus spacing whenever that
    // exceeds the minimum height, which would move the body; a minimum height alone is exact.
    void write_page_layout(QXmlStreamWriter& xml) const {
        // With a 96 px top margin and a header, the outer margin is 39 px and the band 96 - 39 =
        // 57 px, so the body still starts at 96 px. Without a header the whole 96 px are the outer
        // margin.
        const double top = model::units(setting(settings_, "top", 1440));
        const double bottom = model::units(setting(settings_, "bottom", 1440));
        // The gutter for binding is added to the inside margin, which is written as the left one;
        // with mirrored pages the word processor exchanges left and right on facing pages.
        const double inside = setting(settings_, "inside", 1440) + setting(settings_, "gutter", 0);
        const double outside = setting(settings_, "outside", 1440);
        // In a margin under 18 px the band would start above the paper, so it begins at the edge
        // instead.
        const double header_top = std::max(0.0, top / 2 - HEADER_LIFT_PX);
        // On a page 1056 px high with a 96 px bottom margin the footer band runs from 1056 - 48 -
        // 9 = 999 to 1021 px. That leaves 35 px of outer margin, and a footer height of 1021 - 960
        // = 61 px fills the rest of the 96.
        const double footer_top = page_height_px() - bottom / 2 - HEADER_LIFT_PX;
        const double footer_end = std::min(page_height_px(), footer_top + HEADER_BAND_PX);
        const double body_end = page_height_px() - bottom;
        const bool header = has_region("header"), footer = has_region("footer");

        xml.writeStartElement(QStringLiteral("style:page-layout"));
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("pm1"));
        xml.writeAttribute(QStringLiteral("style:page-usage"),
                           flag(settings_, "mirrored") ? QStringLiteral("mirrored") : QStringLiteral("all"));
        write_properties(xml, QStringLiteral("style:page-layout-properties"),
                         {{"fo:page-width", pt_of_px(page_width_px())},
                          {"fo:page-height", pt_of_px(page_height_px())},
                          {"style:print-orientation", landscape() ? "landscape" : "portrait"},
                          {"fo:margin-top", pt_of_px(header ? header_top : top)},
                          {"fo:margin-bottom", pt_of_px(footer ? page_height_px() - footer_end : bottom)},
                          {"fo:margin-left", pt_of_twips(inside)},
                          {"fo:margin-right", pt_of_twips(outside)}});
        if (header) {
            xml.writeStartElement(QStringLiteral("style:header-style"));
            write_properties(xml, QStringLiteral("style:header-footer-properties"),
                             {{"fo:min-height", pt_of_px(std::max(top - header_top, HEADER_BAND_PX))},
                              {"fo:margin-bottom", "0pt"},
                              {"style:dynamic-spacing", "false"}});
            xml.writeEndElement();
        }
        if (footer) {
            xml.writeStartElement(QStringLiteral("style:footer-style"));
            write_properties(xml, QStringLiteral("style:header-footer-properties"),
                             {{"fo:min-height", pt_of_px(std::max(footer_end - body_end, footer_end - footer_top))},
                              {"fo:margin-top", "0pt"},
                              {"style:dynamic-spacing", "false"}});
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    // Header and footer texts with their fields; title and author are known now, the rest the
    // word processor fills in per page.
    std::vector<Piece> region_pieces(const char* kind) const {
        // Only these six names in braces are fields; anything else in braces stays in the text as
        // typed.
        static const QRegularExpression FIELD(QStringLiteral("\\{(title|author|page|pages|section|date)\\}"));
        std::vector<Piece> pieces;
        const QStringList texts = region_texts(kind);
        for (int i = 0; i < 3; ++i) {
            // The tabs are written even when a text is empty, so that a right-hand text on its own
            // still passes the centre stop and reaches the right one.
            if (i > 0) pieces.push_back({{}, QStringLiteral("\t"), {}});
            const QString& text = texts[i];
            qsizetype at = 0;
            // "Page {page} of {pages}" gives the text "Page ", the page field, the text " of ",
            // the pages field and an empty remainder. Empty text pieces write nothing, so they
            // need no special case.
            for (auto match = FIELD.globalMatch(text); match.hasNext();) {
                const auto m = match.next();
                pieces.push_back({{}, text.mid(at, m.capturedStart() - at), {}});
                const QString name = m.captured(1);
                if (name == QLatin1String("title") || name == QLatin1String("author"))
                    pieces.push_back({{}, json_text(project_.manifest, std::string_view(to_std(name))), {}});
                else
                    pieces.push_back({{}, {}, name});
                at = m.capturedEnd();
            }
            pieces.push_back({{}, text.mid(at), {}});
        }
        return pieces;
    }

    void write_master_page(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:master-styles"));
        xml.writeStartElement(QStringLiteral("style:master-page"));
        // The first paragraph's style refers to this name and the line below to the page layout
        // "pm1"; changing either means changing it in both places.
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:page-layout-name"), QStringLiteral("pm1"));
        for (const auto& [kind, element, style] : {std::tuple{"header", "style:header", "Header"},
                                                   std::tuple{"footer", "style:footer", "Footer"}}) {
            if (!has_region(kind)) continue;
            xml.writeStartElement(QString::fromLatin1(element));
            write_paragraph(xml, {QString::fromLatin1(style), 0, region_pieces(kind)});
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }

    void write_body(QXmlStreamWriter& xml) const {
        xml.writeStartElement(QStringLiteral("office:body"));
        xml.writeStartElement(QStringLiteral("office:text"));
        // These frames belong to a page and not to a paragraph, so they have to stand before the
        // first paragraph of the text.
        for (int frame : page_frames_) write_frame(xml, frame);
        int tables = 0;
        // The loop has no step of its own because write_list() may use up several items and
        // returns the index to go on from.
        for (size_t i = 0; i < body_.size();) {
            if (const Paragraph* paragraph = std::get_if<Paragraph>(&body_[i])) {
                if (paragraph->list_level > 0) {
                    i = write_list(xml, body_, i);
                    continue;
                }
                write_paragraph(xml, *paragraph);
            } else {
                write_table(xml, std::get<Table>(body_[i]), ++tables);
            }
            ++i;
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }

    void write_table(QXmlStreamWriter& xml, const Table& table, int number) const {
        xml.writeStartElement(QStringLiteral("table:table"));
        xml.writeAttribute(QStringLiteral("table:name"), QStringLiteral("Table%1").arg(number));
        xml.writeAttribute(QStringLiteral("table:style-name"), table.style);
        for (const QString& column : table.column_styles) {
            xml.writeEmptyElement(QStringLiteral("table:table-column"));
            xml.writeAttribute(QStringLiteral("table:style-name"), column);
        }
        // Only positions inside the grid are visited, so a cell recorded beyond the last row or
        // column is not written.
        const int columns = int(table.column_styles.size());
        for (int row = 0; row < table.rows; ++row) {
            // Header rows repeat on every page the table reaches, as in the editor.
            if (row == 0 && table.header_rows > 0) xml.writeStartElement(QStringLiteral("table:table-header-rows"));
            xml.writeStartElement(QStringLiteral("table:table-row"));
            for (int column = 0; column < columns; ++column) {
                const auto cell = table.cells.find({row, column});
                // A position without a cell is covered by a merged one. It still needs its
                // placeholder element, or the cells after it would move into the wrong columns.
                if (cell == table.cells.end()) {
                    xml.writeEmptyElement(QStringLiteral("table:covered-table-cell"));
                    continue;
                }
                xml.writeStartElement(QStringLiteral("table:table-cell"));
                xml.writeAttribute(QStringLiteral("table:style-name"), cell->second.style);
                xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
                if (cell->second.row_span > 1)
                    xml.writeAttribute(QStringLiteral("table:number-rows-spanned"), QString::number(cell->second.row_span));
                if (cell->second.column_span > 1)
                    xml.writeAttribute(QStringLiteral("table:number-columns-spanned"), QString::number(cell->second.column_span));
                for (const Paragraph& paragraph : cell->second.paragraphs) write_paragraph(xml, paragraph);
                // A cell that no block filled still gets one empty paragraph, so that it has a
                // line to show and to type in.
                if (cell->second.paragraphs.empty()) xml.writeEmptyElement(QStringLiteral("text:p"));
                xml.writeEndElement();
            }
            xml.writeEndElement();
            // With two header rows the group opens before row 0 and closes after row 1. With none
            // this is never true, as row + 1 is at least 1.
            if (row + 1 == table.header_rows) xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    void write_paragraph(QXmlStreamWriter& xml, const Paragraph& paragraph) const {
        xml.writeStartElement(paragraph.heading_level > 0 ? QStringLiteral("text:h") : QStringLiteral("text:p"));
        xml.writeAttribute(QStringLiteral("text:style-name"), paragraph.style);
        if (paragraph.heading_level > 0)
            xml.writeAttribute(QStringLiteral("text:outline-level"), QString::number(paragraph.heading_level));
        // One text writer serves the whole paragraph, so a space that ends one span and a space
        // that begins the next are recognised as one run.
        TextWriter text(xml);
        for (const Piece& piece : paragraph.pieces) {
            if (piece.frame >= 0) {
                // Text still held in the buffer comes before the picture or field, so it must be
                // written before anything goes straight to the XML.
                text.flush();
                write_frame(xml, piece.frame);
                text.mark_content();
                continue;
            }
            if (!piece.field.isEmpty()) {
                text.flush();
                write_field(xml, piece.field);
                text.mark_content();
                continue;
            }
            if (piece.style.isEmpty()) {
                text.write(well_formed(piece.text));
                continue;
            }
            // Writes out the preceding text first, or it would end up inside this span and take on
            // its look. The second flush, before the span is closed, keeps the span's own text and
            // spaces inside it for the same reason.
            text.flush();
            xml.writeStartElement(QStringLiteral("text:span"));
            xml.writeAttribute(QStringLiteral("text:style-name"), piece.style);
            text.write(well_formed(piece.text));
            text.flush();
            xml.writeEndElement();
        }
        text.flush();
        xml.writeEndElement();
    }

    static void write_field(QXmlStreamWriter& xml, const QString& name) {
        if (name == QLatin1String("page")) {
            xml.writeStartElement(QStringLiteral("text:page-number"));
            xml.writeAttribute(QStringLiteral("text:select-page"), QStringLiteral("current"));
            // The "1" is a placeholder that the word processor replaces with the real number when
            // it lays out the pages.
            xml.writeCharacters(QStringLiteral("1"));
        } else if (name == QLatin1String("pages")) {
            xml.writeStartElement(QStringLiteral("text:page-count"));
            xml.writeCharacters(QStringLiteral("1"));
        } else if (name == QLatin1String("section")) {
            xml.writeStartElement(QStringLiteral("text:chapter"));
            xml.writeAttribute(QStringLiteral("text:display"), QStringLiteral("name"));
            // The section field shows the name of a heading at outline level 1, which is why
            // headings must be written with their outline level.
            xml.writeAttribute(QStringLiteral("text:outline-level"), QStringLiteral("1"));
        } else {
            xml.writeStartElement(QStringLiteral("text:date"));
        }
        xml.writeEndElement();
    }

    // The project and its settings are held by reference, so the builder must not outlive the
    // record it was made from.
    const model::ProjectRecord& project_;
    const Json& settings_;
    // The empty fallbacks are members so that a reference to one stays valid as long as the
    // builder, and they are declared with their values so that they exist before the constructor
    // starts planning.
    const Json empty_object_ = Json::object();
    const Json empty_array_ = Json::array();
    QString default_font_;
    double default_size_ = 12;
    std::set<QString> families_;
    StyleTable paragraphs_{QStringLiteral("P")};
    StyleTable spans_{QStringLiteral("T")};
    StyleTable tables_{QStringLiteral("Tb")};
    StyleTable columns_{QStringLiteral("Tc")};
    StyleTable cells_{QStringLiteral("Td")};
    StyleTable graphics_{QStringLiteral("fr")};
    // Holds list styles as pairs of level and coded label, not real attributes, so
    // write_list_styles() writes it and it must stay out of the general loop over style families.
    StyleTable lists_{QStringLiteral("L")};
    std::map<QString, QString> list_styles_;  // by list id
    std::vector<BodyItem> body_;
    // Frames are only ever added at the end, because the pieces and page_frames_ refer to them by
    // index.
    std::vector<Frame> frames_;
    std::vector<int> page_frames_;  // frames anchored to a page, written before the body
};

}  // namespace

// The builder is a temporary that lives until the end of this expression, so its references to the
// project stay valid throughout.
QByteArray fodt_document(const model::ProjectRecord& project) { return FodtBuilder(project).build(); }

void write_fodt(const model::ProjectRecord& project, const QString& path) {
    // The complete document is built in memory before the path is touched, so a failure while
    // building leaves an existing file as it was.
    write_file_atomically(path, fodt_document(project));
}

}  // namespace evrelle::testing
