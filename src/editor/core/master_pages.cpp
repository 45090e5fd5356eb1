/*
 * Edits the page masters, kept as one JSON state with "definitions" by name and "assignments" by
 * page number. Each command changes a copy of that state and writes it back whole. Applying,
 * detaching and clearing pass the copy to change_masters, which writes it, lays the pages out
 * again and updates the caret. capture_master does this itself, because it also has to change
 * pictures and boxes in the text within the same edit block.
 */
#include "editor/core/master_pages.h"

#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "layout/book_layout.h"
#include "layout/header_footer.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"

#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <functional>

namespace evrelle::editor {

namespace slot = model::slot;

namespace {

// One pixel is enough for every spacer, since the space taken comes from the image format and not
// from the picture.
QByteArray transparent_pixel_png() {
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    return bytes;
}

// Anything but an object gives way to an empty one, so that keys can be set on the result.
Json json_object_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

}  // namespace

const Json& region_texts(const Json& holder, const char* key) {
    // Static because the function returns a reference, which must outlive the call. A missing or
    // non-array entry reads as three empty texts.
    static const Json empty = Json::array({"", "", ""});
    const Json& texts = json_member(holder, key, null_json());
    return texts.is_array() ? texts : empty;
}

const Json& MasterPages::master_state() const { return core_.page_layout().master_state(); }

bool MasterPages::change_masters(const Json& state) {
    if (core_.read_only()) return false;
    core_.end_typing_undo_group();
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    layout::write_state(*core_.document(), state);
    cursor.endEditBlock();
    // The pages are laid out again only once the new state is in the document.
    core_.repaginate();
    core_.cursor_updated(false);
    return true;
}

// Both walks only collect. The document stays unchanged until the edit block below, so the
// positions and page geometry read here hold throughout.
bool MasterPages::capture_master(int page, const QString& name, const std::optional<Json>& following) {
    if (core_.read_only()) return false;
    core_.end_typing_undo_group();
    layout::BookLayout& book = core_.page_layout();
    ImageCommands& images = core_.images();

    Json objects = Json::array();
    std::vector<int> removed;
    std::vector<ImageFragment> spaced;
    for (const FloatingObject& object : images.object_fragments()) {
        if (object.kind != FloatingObject::Kind::text_box) continue;
        // A record without a page number counts as page 0.
        if (json_number(json_member(object.record, "page", null_json())).value_or(0) != page) continue;
        Json box = object.record;
        box["type"] = "textBox";
        // The copy belongs to the master and not to a page, so its page is reset and the master's
        // name is noted.
        box["page"] = 0;
        box["masterId"] = name.toStdString();
        objects.push_back(std::move(box));
        removed.push_back(object.position);
    }
    for (const ImageFragment& image : images.all_image_fragments()) {
        const bool inline_image = image_layout_mode(image.format) == QLatin1String(INLINE_LAYOUT);
        QRectF rect;
        // An inline picture is measured in body coordinates and converted to a page and a point on
        // it. One without a body rectangle is left out.
        if (inline_image) {
            const std::optional<QRectF> body = images.image_body_rect(image);
            if (!body) continue;
            const layout::PagePoint at = book.body_to_page(body->topLeft());
            if (at.page != page) continue;
            rect = QRectF(at.point, body->size());
        } else {
            const layout::PageRect placed = book.floating_image_geometry(image.fragment, image.format);
            if (placed.page != page) continue;
            rect = placed.rect;
        }
        const std::optional<QString> image_id = model::steps::image_id_from_resource(image.format.name());
        // Without an image id the master could not refer to the picture, so it stays in the text
        // untouched.
        if (!image_id) continue;
        // Every layout other than "behind", inline included, becomes "front" in the master.
        objects.push_back({{"id", uid().toStdString()},
                           {"type", "image"},
                           {"imageId", image_id->toStdString()},
                           {"x", rect.x()},
                           {"y", rect.y()},
                           {"width", rect.width()},
                           {"height", rect.height()},
                           {"z", image.format.intProperty(slot::IMAGE_Z)},
                           {"layout", image_layout_mode(image.format) == QLatin1String("behind") ? "behind" : "front"}});
        // An inline picture leaves a spacer in its line, while a floating one is deleted from the
        // text.
        if (inline_image) spaced.push_back(image);
        else removed.push_back(image.position());
    }

    const Json& settings = core_.project().settings;
    Json state = master_state();
    if (!state.is_object()) state = layout::empty_state();
    if (!state["definitions"].is_object()) state["definitions"] = Json::object();
    Json definition = json_object_or_empty(json_member(state["definitions"], name.toStdString(), null_json()));
    // Capturing again under an existing name keeps the id, along with any keys not set below.
    if (!definition.contains("id")) definition["id"] = uid().toStdString();
    definition["objects"] = objects;
    definition["header"] = region_texts(settings, "header");
    definition["footer"] = region_texts(settings, "footer");
    definition["headerMode"] = "same";
    definition["footerMode"] = "same";
    definition["numberFollowing"] = false;
    const Json& start = json_member(settings, "pageStart", null_json());
    // Numbering starts at 1 when the project has no numeric start.
    definition["pageStart"] = start.is_number() ? start : Json(1);
    definition["numbering"] = false;
    state["definitions"][name.toStdString()] = std::move(definition);
    // Stored beside the named masters under its own key. When none is passed, the value already
    // there stays.
    if (following) state["definitions"]["following"] = *following;

    QTextDocument& document = *core_.document();
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    if (!spaced.empty()) {
        // The spacer keeps the picture's size in its line, so the text flows as before while the
        // master draws the picture.
        const QString spacer_id = uid();
        // All the spacers share this one image, which is installed before any format names it.
        core_.project().extra.set(model::steps::image_extra_name(spacer_id), transparent_pixel_png());
        model::steps::install_image_resources(document, core_.project());
        for (const ImageFragment& image : spaced) {
            QTextImageFormat format = image.format;
            format.setName(model::steps::image_resource_name(spacer_id));
            format.setProperty(slot::IMAGE_MASTER_SPACER, true);
            QTextCursor at(&document);
            at.setPosition(image.position());
            at.setPosition(image.position() + 1, QTextCursor::KeepAnchor);
            // Changing the format of a single character moves no text, so the positions in
            // `removed` still hold.
            at.setCharFormat(format);
        }
    }
    // Deleting from the back keeps the remaining positions valid. With 4 and 9, removing 4 first
    // would shift the other object to 8.
    std::sort(removed.begin(), removed.end(), std::greater<>());
    for (int position : removed) {
        QTextCursor at(&document);
        at.setPosition(position);
        at.deleteChar();
    }
    layout::write_state(document, state);
    cursor.endEditBlock();

    // The selected object may be one that was just deleted.
    images.clear_selection();
    core_.repaginate();
    core_.cursor_updated(false);
    return true;
}

bool MasterPages::apply_master(int page, const std::optional<QString>& name) {
    Json state = master_state();
    if (!state.is_object()) state = layout::empty_state();
    // An unknown name is refused before anything is written.
    if (name && !json_member(state, "definitions", null_json()).contains(name->toStdString())) return false;
    if (!state["assignments"].is_object()) state["assignments"] = Json::object();
    // Keys are the page number as text, so page 12 is "12". Without a name the entry is set to
    // null, not removed.
    state["assignments"][std::to_string(page)] = name ? Json(name->toStdString()) : Json(nullptr);
    return change_masters(state);
}

// Replaces the page's assignment with a full copy of the definition it uses, so an assignment can
// be a name, null or a whole definition.
bool MasterPages::detach_master(int page) {
    Json state = master_state();
    const layout::PageMaster master = layout::definition_for(state, page);
    if (!master.definition || !master.definition->is_object()) return false;
    if (core_.read_only()) return false;

    layout::BookLayout& book = core_.page_layout();
    Json copy = *master.definition;
    // Field values are taken for this page now, and the texts expanded with them below are stored
    // as plain results that no longer follow the page.
    const layout::FieldValues fields = layout::field_values(book, page, &copy);
    for (const QString& kind : {QStringLiteral("header"), QStringLiteral("footer")}) {
        Json texts = Json::array();
        for (const QString& text : layout::regions_for(book, page, kind))
            texts.push_back(layout::expand(text, fields).toStdString());
        copy[kind.toStdString()] = texts;
        // Each pass fills two keys, such as "header" with the expanded texts and "headerMode" with
        // "same".
        copy[(kind + QStringLiteral("Mode")).toStdString()] = "same";
    }
    copy["numbering"] = false;
    if (auto objects = copy.find("objects"); objects != copy.end() && objects->is_array()) {
        for (Json& object : *objects) {
            if (!object.is_object()) continue;
            // New ids keep the copied objects apart from those of the master, and the link back to
            // the master is dropped.
            object["id"] = uid().toStdString();
            object.erase("masterId");
            const Json& type = json_member(object, "type", null_json());
            // An object without a type counts as a text box. Others, such as images, have no text
            // to expand and need only the new id.
            if (!type.is_null() && type != "textBox") continue;
            // The fields are put into the box's content as its text shows them on this page.
            object["text"] = layout::expand(json_text(object, "text", {}), fields).toStdString();
            // Expanded only where it exists, so a box without HTML does not gain an empty entry.
            if (json_member(object, "html", null_json()).is_string())
                object["html"] = layout::expand(json_text(object, "html", {}), fields).toStdString();
        }
    }
    if (!state["assignments"].is_object()) state["assignments"] = Json::object();
    state["assignments"][std::to_string(page)] = std::move(copy);
    return change_masters(state);
}

bool MasterPages::clear_master(const QString& name) {
    Json state = master_state();
    if (!state.is_object()) state = layout::empty_state();
    const std::string key = name.toStdString();
    if (auto it = state.find("definitions"); it != state.end() && it->is_object()) it->erase(key);
    // Pages that used the master by name are set to null. A detached page holds an object, which
    // never equals the name, so it keeps its copy.
    if (auto it = state.find("assignments"); it != state.end() && it->is_object())
        for (auto& [index, assignment] : it->items())
            if (assignment == Json(key)) assignment = nullptr;
    return change_masters(state);
}

}  // namespace evrelle::editor
