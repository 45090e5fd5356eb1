// Master pages in the editor: the commands of the editing core, the first-page setup, the master
// edit dialog, the context submenu, and master edit mode's refusal of text outside text boxes.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "editor/core/master_pages.h"
#include "editor/following_pages_dialog.h"
#include "editor/master_edit_dialog.h"
#include "layout/book_layout.h"
#include "layout/header_footer.h"
#include "editor/core/image_commands.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

namespace evrelle::editor {



// A text box still being edited is closed first, so the capture does not run in the middle of that
// edit. A read-only document returns false before either step; otherwise the result is the core's
// own.
bool PagedEditor::capture_master(int page, const QString& name, const std::optional<Json>& following) {
    if (core().read_only()) return false;
    finish_text_box_edit();
    return core_->masters().capture_master(page, name, following);
}

// The dialog starts from the stored "following" definition, or from nullopt when that lookup ends
// in null. Cancelling returns false with nothing captured; accepting captures page 0 as "first"
// and hands the dialog's value on with it.
bool PagedEditor::set_master_first_page() {
    if (core().read_only()) return false;
    const Json& following = json_member(json_member(core_->masters().master_state(), "definitions", null_json()), "following", null_json());
    FollowingPagesDialog dialog(this, following.is_null() ? std::nullopt : std::optional<Json>(following));
    if (dialog.exec() != QDialog::Accepted) return false;
    return capture_master(0, QStringLiteral("first"), dialog.value());
}

// A nullopt name takes the master off the page, which is how the menu's clear entry calls this.
bool PagedEditor::apply_master(int page, const std::optional<QString>& name) {
    return core_->masters().apply_master(page, name);
}



void PagedEditor::edit_master(const QString& name, std::optional<int> page) {
    if (core().read_only()) return;
    // A copy, because `value` below is a reference into it and has to stay valid whatever happens
    // to the core's own state.
    const Json state = core_->masters().master_state();
    // A detached layout belongs to one page and is looked up under "assignments" by the page index
    // as text, so page 4 reads the key "4". Other names are looked up under "definitions". A
    // result that is empty or no object opens no dialog.
    const bool detached = name == QLatin1String("detached") && page;
    const Json& value = detached ? json_member(json_member(state, "assignments", null_json()), std::to_string(*page), null_json())
                                 : json_member(json_member(state, "definitions", null_json()), name.toStdString(), null_json());
    if (!value.is_object() || value.empty()) return;
    // Typing done before the dialog must not share an undo step with what follows it.
    core_->end_typing_undo_group();
    auto* dialog = new MasterEditDialog(*this, name, page, value);
    dialog->exec();
}

void PagedEditor::master_menu(QMenu& menu, std::optional<int> page) {
    if (!page || master_edit_mode_) return;
    const Json state = core_->masters().master_state();
    const Json& definitions = json_member(state, "definitions", null_json());
    const auto defined = [&](const QString& name) { return definitions.is_object() && definitions.contains(name.toStdString()); };
    const layout::PageMaster master = layout::definition_for(state, *page);
    const bool has_definition = master.definition.has_value();
    const QString name = master.name.value_or(QString());
    const bool is_detached = has_definition && name == QLatin1String("detached");
    const bool editable = !core().read_only();
    // The entries run after this method has returned, so they capture `at` and `name` by value and
    // never the local state.
    const int at = *page;

    QMenu* masters = menu.addMenu(QStringLiteral("Master Pages"));
    // Entries that do not apply stay in the menu greyed out, and a read-only document greys out
    // all of them. Each action runs inside the core's `guarded`.
    const auto add = [&](QMenu* into, const QString& title, bool enabled, auto run) {
        QAction* action = into->addAction(title);
        action->setEnabled(editable && enabled);
        connect(action, &QAction::triggered, this, [this, run] { core_->guarded(run); });
    };
    // Page 0 can only become the first-page master and later pages only the following one, so
    // exactly one of these two conditions holds for a page index from 0 up.
    add(masters, QStringLiteral("Set as Master First Page"), at == 0, [this] { set_master_first_page(); });
    add(masters, QStringLiteral("Set as Master Following Page"), at > 0,
        [this, at] { capture_master(at, QStringLiteral("following")); });
    QMenu* apply = masters->addMenu(QStringLiteral("Apply Master…"));
    add(apply, QStringLiteral("Master First Page"), defined(QStringLiteral("first")),
        [this, at] { apply_master(at, QStringLiteral("first")); });
    add(apply, QStringLiteral("Master Following Page"), defined(QStringLiteral("following")),
        [this, at] { apply_master(at, QStringLiteral("following")); });
    // `defined` looks only in "definitions", while a detached layout sits under "assignments", so
    // it needs its own test to be editable.
    add(masters, is_detached ? QStringLiteral("Edit Detached Page Layout") : QStringLiteral("Edit Master"),
        has_definition && (defined(name) || is_detached), [this, name, at] { edit_master(name, at); });
    add(masters, QStringLiteral("Detach from Master"), has_definition && !is_detached, [this, at] { core_->masters().detach_master(at); });
    add(masters, QStringLiteral("Clear Master from This Page"), has_definition,
        [this, at] { apply_master(at, std::nullopt); });
    // This acts on the definition by its name, whereas the entry above changes only the page the
    // menu was opened for.
    add(masters, QStringLiteral("Clear Master Definition"), !name.isEmpty() && defined(name),
        [this, name] { core_->masters().clear_master(name); });
}

void PagedEditor::shut_down() {
    core().page_layout().close();
    core_->stop_timers();
    blink_timer_.stop();
    autoscroll_timer_.stop();
    move_scroll_timer_.stop();
}

// True means the key is used up and `keyPressEvent` goes no further. A selected picture lets every
// key through, so Delete can still remove it, and so does Ctrl, so commands keep working.
bool PagedEditor::refuse_master_key(QKeyEvent* event) {
    if (!master_edit_mode_ || core_->images().selected_position()) return false;
    if (event->modifiers() & Qt::ControlModifier) return false;
    const int key = event->key();
    // Only the first character is judged: "a" counts as text, Escape's control character does not.
    const bool text = !event->text().isEmpty() && !event->text().at(0).isNull() &&
                      event->text().at(0).category() != QChar::Other_Control;
    // Backspace, Delete and Return carry control characters or no text, so they are named here;
    // otherwise they would pass as harmless keys.
    if (!text && key != Qt::Key_Backspace && key != Qt::Key_Delete && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    show_layout_tip(QStringLiteral("Draw a text box to add text to this layout."));
    return true;
}

void PagedEditor::show_layout_tip(const QString& text) {
    QToolTip::showText(mapToGlobal(rect().center()), text, this);
}

// The sheet is in viewport coordinates and the painter is not scaled by the zoom, so the badge
// keeps its size: a sheet at (100, 50) gets it in a 34 by 20 box at (106, 54). Pages with no
// definition, no name or a detached layout get none.
void PagedEditor::draw_master_badge(QPainter& painter, const Json& state, int page, const QRectF& sheet) {
    const layout::PageMaster master = layout::definition_for(state, page);
    if (!master.definition || !master.name || *master.name == QLatin1String("detached")) return;
    painter.save();
    painter.setPen(QColor(QStringLiteral("#247a68")));
    painter.drawText(QRectF(sheet.topLeft() + QPointF(6, 4), QSizeF(34, 20)), Qt::AlignLeft | Qt::AlignTop,
                     *master.name == QLatin1String("first") ? QStringLiteral("M1") : QStringLiteral("M"));
    painter.restore();
}

}  // namespace evrelle::editor
