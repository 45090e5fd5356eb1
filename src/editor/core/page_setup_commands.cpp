/*
 * Changes the page settings as one undo step and pulls floating images and text boxes that no
 * longer fit back onto the page. `apply` records the old and new settings in an undo item,
 * installs the new ones and then adjusts the objects against the new page size. Undo and redo
 * reach the settings through `restore_later`, which replaces the record at once and leaves the
 * layout work to `settle`.
 */
#include "editor/core/page_setup_commands.h"

#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/core/text_box_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"

#include <QAbstractUndoItem>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

namespace evrelle::editor {

namespace slot = model::slot;

// Only shrinks, by one factor for both sides, then shifts. On a 400 by 600 page, an 800 by 300
// rectangle at (300, 100) is scaled by 0.5 to 400 by 150 and lands at (0, 100). One that already
// fits comes back unchanged, which `apply` relies on to skip it.
QRectF fit_inside_page(const QRectF& rect, const QSizeF& page) {
    QSizeF size = rect.size();
    if (size.width() > page.width() || size.height() > page.height()) {
        const double scale = std::min(page.width() / size.width(), page.height() / size.height());
        size *= scale;
    }
    const double x = std::clamp(rect.x(), 0.0, std::max(0.0, page.width() - size.width()));
    const double y = std::clamp(rect.y(), 0.0, std::max(0.0, page.height() - size.height()));
    return {QPointF(x, y), size};
}

// The settings half of the undo step; the moved objects are ordinary format changes beside it.
class SettingsUndo : public QAbstractUndoItem {
public:
    SettingsUndo(PageSetupCommands& commands, Json before, Json after)
        : commands_(commands), before_(std::move(before)), after_(std::move(after)) {}
    void undo() override { commands_.restore_later(before_); }
    void redo() override { commands_.restore_later(after_); }

private:
    // A plain reference: the commands object must outlive the document's undo stack, which holds
    // this item.
    PageSetupCommands& commands_;
    const Json before_, after_;
};

void PageSetupCommands::install(const Json& settings) {
    core_.project().settings = settings;
    model::configure(*core_.document(), settings);
    core_.rebuild_document_layout(QStringLiteral("page settings"));
    // The record changed even where no text did.
    core_.contents_changed();
}

void PageSetupCommands::restore_later(const Json& settings) {
    core_.project().settings = settings;
    // A later undo or redo overwrites this, so several in one turn lead to a single install of the
    // last settings.
    pending_ = settings;
    // Whoever undid through the document alone is caught up on the next turn of the event loop.
    QMetaObject::invokeMethod(&core_, [this] { settle(); }, Qt::QueuedConnection);
}

void PageSetupCommands::settle() {
    if (!pending_) return;
    // Emptied before installing, so the remaining queued calls find nothing to do.
    const Json settings = *std::exchange(pending_, std::nullopt);
    install(settings);
}

bool PageSetupCommands::apply(const Json& settings) {
    if (core_.read_only()) return false;
    core_.end_typing_undo_group();
    QTextDocument& document = *core_.document();
    QTextCursor step(&document);
    step.beginEditBlock();
    // Must come before `install`, which overwrites the settings saved here as the "before" state.
    document.appendUndoItem(new SettingsUndo(*this, core_.project().settings, settings));
    install(settings);

    layout::BookLayout& pages = core_.page_layout();
    // Read after `install`, so this is the new page size.
    const QSizeF page(pages.width(), pages.height());
    ImageCommands& images = core_.images();
    bool moved = false;
    for (const ImageFragment& image : images.all_image_fragments()) {
        const std::optional<layout::PageRect> placed = images.floating_image_rect(image);
        if (!placed) continue;
        const QRectF fitted = fit_inside_page(placed->rect, page);
        if (fitted == placed->rect) continue;
        // Starts from the image's full format because `setCharFormat` below replaces all of it;
        // anything not copied would be lost.
        QTextImageFormat format = image.format;
        format.setProperty(slot::IMAGE_FLOAT_X, fitted.x());
        format.setProperty(slot::IMAGE_FLOAT_Y, fitted.y());
        format.setProperty(slot::IMAGE_FLOAT_WIDTH, fitted.width());
        format.setProperty(slot::IMAGE_FLOAT_HEIGHT, fitted.height());
        format.setProperty(slot::IMAGE_FLOAT_PAGE, placed->page);
        // Placed by the author now, no longer by an imported anchor.
        format.clearProperty(slot::IMAGE_ANCHOR_DATA);
        QTextCursor object(&document);
        // An image takes up one character, so a selection of length one covers exactly it.
        // Changing its format shifts no text, and the positions of the other images stay valid.
        object.setPosition(image.position());
        object.setPosition(image.position() + 1, QTextCursor::KeepAnchor);
        object.setCharFormat(format);
        images.invalidate_objects();
        images.invalidate_image_geometry(image.position());
        moved = true;
    }
    TextBoxCommands& boxes = core_.text_boxes();
    for (const TextBoxFragment& box : boxes.all_text_box_fragments()) {
        const layout::PageRect placed = ImageCommands::text_box_rect(box.record);
        const QRectF fitted = fit_inside_page(placed.rect, page);
        if (fitted == placed.rect) continue;
        Json record = box.record;
        record["x"] = fitted.x();
        record["y"] = fitted.y();
        record["width"] = fitted.width();
        record["height"] = fitted.height();
        boxes.set_text_box_data(box.position, record);
        moved = true;
    }
    if (moved) images.apply_image_wrap();
    step.endEditBlock();
    // Needed only for moved objects, since `install` has already rebuilt the layout for the new
    // settings.
    if (moved) core_.repaginate();
    core_.cursor_updated(false);
    return true;
}

}  // namespace evrelle::editor
