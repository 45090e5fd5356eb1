// The object commands of text boxes: creating one from a record, changing, duplicating, copying,
// pasting, stacking and nudging the selected box.
#include "editor/core/text_box_commands.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "layout/book_layout.h"
#include "layout/text_box.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"

#include <QMimeData>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

// Reads an image's stacking order by the same rules as `text_box_z`, so the two kinds can be
// compared. An unset property does not convert to a number and counts as 0.
int whole_number(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? int(std::trunc(std::clamp(number, -1e9, 1e9))) : 0;
}

// The box as the only run of the only paragraph of a new manuscript passes validation.
bool valid_box(const Json& box) {
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array({Json{{"id", to_std(uid())}, {"type", "paragraph"},
                                       {"runs", Json::array({Json{{"textBox", box}}})}}});
    try {
        // Validation reports a bad record by throwing, which is turned into a plain answer here.
        model::validate(project);
    } catch (const Error&) {
        return false;
    }
    return true;
}

}  // namespace

std::optional<Json> pasted_text_box(const QByteArray& bytes) {
    // Too big or too deep is refused before any walk over the data.
    if (bytes.size() > TEXT_BOX_MIME_MAX_BYTES) return std::nullopt;
    const std::optional<Json> parsed = parse_json(bytes, TEXT_BOX_MIME_MAX_DEPTH);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json copy = layout::independent_copy(*parsed);
    // Checks the copy rather than the parsed data, because the copy with its new id and position
    // is what goes into the manuscript.
    if (!valid_box(copy)) return std::nullopt;
    return copy;
}

bool TextBoxCommands::create_text_box(const Json& box) {
    if (core_.read_only() || !box.is_object()) return false;
    core_.end_typing_undo_group();
    Json record = box;
    const Json& settings = core_.project().settings;
    const auto fill = [&record](const char* key, Json value) {
        // Only an absent key is filled; one present as null stays null. Page, position and size
        // get no default, so the caller has to supply them.
        if (!record.contains(key)) record[key] = std::move(value);
    };
    fill("id", to_std(uid()));
    fill("font", to_std(json_text(settings, "font", fonts::DEFAULT_FONT)));
    fill("fontSize", manuscript_font_size(settings));
    fill("linkTo", nullptr);
    fill("linkFrom", nullptr);
    fill("text", "");
    fill("z", 0);
    fill("layout", "front");
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), model::steps::text_box_format(Json{{"textBox", record}}));
    cursor.endEditBlock();
    core_.images().invalidate_objects();
    select(cursor.position() - 1);
    core_.cursor_updated();
    return true;
}

bool TextBoxCommands::update_text_box(const Json& changes) {
    if (core_.read_only() || !changes.is_object()) return false;
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return false;
    core_.end_typing_undo_group();
    // A record that is not an object starts again as an empty one, so the changes can still be
    // stored.
    Json record = box.record.is_object() ? box.record : Json::object();
    // Lays over the top level only: a nested map in `changes` replaces the old map whole instead
    // of merging with it.
    for (const auto& [key, value] : changes.items()) record[key] = value;
    rewrite(box.position, record);
    return true;
}

bool TextBoxCommands::duplicate_text_box() {
    if (core_.read_only()) return false;
    const TextBoxFragment box = selected_text_box();
    // The copy is made before `create_text_box` runs, and that call moves the selection to the new
    // box, so duplicating again offsets from the latest copy.
    return box.valid() && create_text_box(layout::independent_copy(box.record));
}

std::unique_ptr<QMimeData> TextBoxCommands::text_box_mime() {
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    // Offers the box in several forms: the full record for pasting as a box, and its text, with
    // HTML when there is some, for programs that do not know the box format.
    data->setData(QString::fromLatin1(TEXT_BOX_MIME),
                  QByteArray::fromStdString(write_json(box.record, JsonStyle::sorted_spaced())));
    data->setText(json_text(box.record, "text", {}));
    if (const QString html = json_text(box.record, "html", {}); !html.isEmpty()) data->setHtml(html);
    return data;
}

BoxPaste TextBoxCommands::paste_text_box(const QMimeData& data) {
    const QString format = QString::fromLatin1(TEXT_BOX_MIME);
    // Answers `none` rather than `refused` here, so the caller can tell an absent box from box
    // data that failed validation.
    if (core_.read_only() || !data.hasFormat(format)) return BoxPaste::none;
    std::optional<Json> copy = pasted_text_box(data.data(format));
    if (!copy) return BoxPaste::refused;
    // The page named in the record may not exist in this manuscript, so the caret's page replaces
    // it, limited to the pages there are. The position on the page stays as copied.
    layout::BookLayout& pages = core_.page_layout();
    (*copy)["page"] = std::clamp(pages.body_to_page(core_.cursor_body_rect().topLeft()).page, 0, std::max(0, pages.pages() - 1));
    return create_text_box(*copy) ? BoxPaste::pasted : BoxPaste::refused;
}

bool TextBoxCommands::arrange_text_box(bool front) {
    if (core_.read_only()) return false;
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return false;
    std::vector<int> orders;
    // The selected box is in the list too, so there is at least one entry and the iterators below
    // can be read.
    for (const TextBoxFragment& other : all_text_box_fragments()) orders.push_back(text_box_z(other.record));
    for (const ImageFragment& image : core_.images().all_image_fragments())
        orders.push_back(whole_number(image.format.property(model::slot::IMAGE_Z)));
    const auto [lowest, highest] = std::minmax_element(orders.begin(), orders.end());
    // With orders -1, 0 and 3, front gives 4 and back gives -2. A box already in front moves on to
    // 5, as its own order counts.
    return update_text_box(Json{{"z", front ? *highest + 1 : *lowest - 1}});
}

bool TextBoxCommands::nudge_text_box(double dx, double dy) {
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return false;
    // Still true, so the key press is used up by the locked box and does not go on to move the
    // caret.
    if (text_box_locked(box.record)) return true;
    // Each step is an undo step of its own. Unlike a border drag, nothing limits the result to the
    // page.
    update_text_box(Json{{"x", text_box_number(box.record, "x", 0) + dx}, {"y", text_box_number(box.record, "y", 0) + dy}});
    return true;
}

}  // namespace evrelle::editor
