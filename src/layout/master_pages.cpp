// Master pages on the pages of the book: their objects, and the section each page belongs to.
#include "layout/master_pages.h"

#include "layout/book_layout.h"
#include "layout/header_footer.h"
#include "layout/text_box.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <unordered_map>

namespace evrelle::layout {

namespace {

// One object with the placeholder, in either member, is enough for draw_master to ask field_values
// for the section.
bool uses_section(const Json& object) {
    for (const char* key : {"text", "html"})
        if (json_text(object, key, {}).contains(QLatin1String("{section}"))) return true;
    return false;
}

}  // namespace

void draw_master(BookLayout& book, QPainter& painter, int page, bool night, const std::optional<QString>& layer) {
    const PageMaster master = definition_for(book.master_state(), page);
    if (!master.definition || !master.definition->is_object()) return;
    const Json& objects = json_member(*master.definition, "objects", null_json());
    if (!objects.is_array() || objects.empty()) return;

    std::vector<const Json*> ordered;
    for (const Json& object : objects)
        if (object.is_object()) ordered.push_back(&object);
    if (ordered.empty()) return;
    // False sorts before true, so a text box follows an image of the same z. An image at z 1, a
    // box at 0 and an image at 0 are drawn as image 0, box 0, image 1. A missing z counts as 0,
    // and fractions are cut off.
    const auto key = [](const Json* object) {
        return std::pair(int(json_number(json_member(*object, "z", null_json())).value_or(0)),
                         json_member(*object, "type", null_json()) == Json("textBox"));
    };
    // The stable sort keeps objects with equal keys in the order of the definition, so the later
    // one is painted on top.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Json* a, const Json* b) { return key(a) < key(b); });

    const bool section = std::any_of(ordered.begin(), ordered.end(), [](const Json* o) { return uses_section(*o); });
    const FieldValues fields = field_values(book, page, &*master.definition, section);
    const TextBoxPainter& box_painter = book.hooks().text_box_painter;
    for (const Json* object : ordered) {
        const bool behind = json_text(*object, "layout", {}) == QLatin1String("behind");
        // Only the exact value "behind" puts an object behind the text; any other or missing
        // layout counts as in front.
        if (layer && behind != (*layer == QLatin1String("behind"))) continue;
        auto number = [&](const char* name, double fallback) {
            return json_number(json_member(*object, name, null_json())).value_or(fallback);
        };
        const QRectF rect(number("x", 0), number("y", 0), number("width", 288), number("height", 144));
        const Json& type = json_member(*object, "type", null_json());
        // An object without a type is drawn as a text box, while an unknown type draws nothing.
        if (type.is_null() || type == "textBox") {
            painter.save();
            // A painter installed in the hooks replaces the built-in drawing entirely. The save
            // and restore around both keep their painter settings from reaching the next object.
            if (box_painter)
                box_painter(painter, *object, rect, book.document().defaultFont(), fields, night);
            else
                draw_box(painter, rect, *object, book.document().defaultFont(), 1, fields, night, false, &book.text_boxes());
            painter.restore();
        } else if (type == "image") {
            const QImage image = model::steps::image_resource(
                book.document(), model::steps::image_resource_name(json_text(*object, "imageId", {})));
            if (!image.isNull()) painter.drawImage(rect, image);
        }
    }
}

const Json& BookLayout::master_state() {
    QString text = document_.rootFrame()->frameFormat().stringProperty(model::slot::MASTER_STATE);
    // The stored property text is the cache key: the state is read again only when that text
    // differs from the one kept. The returned reference points into masters_, so a later call that
    // reads again invalidates it.
    if (!masters_ || masters_->first != text) masters_.emplace(std::move(text), read_state(document_));
    return masters_->second;
}

QString BookLayout::section_text(int page) {
    const int revision = document_.revision();
    const double width = body_width(), height = body_height();
    // Headings can move to other pages when the text or the body size changes, so any of these
    // three values discards the whole list.
    if (sections_.revision != revision || sections_.width != width || sections_.height != height)
        sections_ = {revision, width, height, {}};
    if (page >= 0 && size_t(page) < sections_.sections.size()) return sections_.sections[size_t(page)];
    if (page < 0) return {};

    // One walk gives every page its section: a page shows the last outlined heading that starts
    // on or before it. Each style is looked up once per walk.
    const size_t count = size_t(std::max(pages_, page + 1));
    std::vector<QString> sections;
    sections.reserve(count);
    std::unordered_map<QString, bool> outlined;
    QString current;
    const Geometry& layout = geometry();
    for (QTextBlock block = document_.begin(); block.isValid() && sections.size() < count; block = block.next()) {
        const QString identity = model::styles::block_identity(block);
        auto found = outlined.find(identity);
        if (found == outlined.end()) {
            const Json definition = model::styles::definition(json_string(identity), settings());
            const double level = json_number(json_member(definition, "outlineLevel", null_json())).value_or(0);
            // A missing outline level reads as 0, which means the style is no heading. The answer
            // is stored either way, so ordinary paragraphs are looked up just once per style too.
            found = outlined.emplace(identity, level != 0).first;
        }
        if (!found->second) continue;
        const int block_page = body_to_page(layout.blockBoundingRect(block).topLeft()).page;
        while (sections.size() < count && int(sections.size()) < block_page) sections.push_back(current);
        // The pages before the heading are filled with the previous text before it is replaced.
        // With heading A on page 2, B on page 4 and six pages, the list is empty, empty, A, A, B,
        // B. A second heading on the same page fills nothing and simply takes over.
        current = block.text();
    }
    while (sections.size() < count) sections.push_back(current);
    sections_.sections = std::move(sections);
    return sections_.sections[size_t(page)];
}

}  // namespace evrelle::layout
