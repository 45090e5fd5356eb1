// The context menu of the text: what was clicked decides the caret, then the entries of the
// table, spelling, the writing aids, editing, moving, styles, formatting and notes.
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"

#include "common/error.h"
#include "editor/core/context_commands.h"
#include "editor/core/paste_records.h"
#include "editor/core/image_commands.h"
#include "editor/core/text_box_commands.h"
#include "model/mapping/prose_text.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::editor {

namespace {

// A request for the menu puts back a lifted selection, hands over to a text box's own menu, or
// opens the image menu or the text menu. The last two live on the stack and run with exec, which
// blocks until they close, so enabled states and check marks are worked out anew for each opening.
// The caret or the image selection is settled before filling, because the fill methods and the
// commands read it from the editing core. Commands connected here run through its guarded calls,
// except adding to the dictionary, which catches its own exceptions.
const char* const IMAGE_MIME = "application/x-evrelle-image";

// Null data counts as nothing to paste. A picture offered just as plain image data does not count
// either; it needs one of the formats named here.
bool clipboard_pasteable(const QMimeData* data) {
    return data && (data->hasText() || data->hasHtml() || data->hasFormat(QString::fromLatin1(BLOCKS_MIME)) ||
                    data->hasFormat(QString::fromLatin1(IMAGE_MIME)));
}

}  // namespace

void PagedEditor::contextMenuEvent(QContextMenuEvent* event) {
    core_->end_typing_undo_group();
    // Accepted before any branch returns, so Qt does not pass the event on to the parent widget,
    // even where no menu is shown.
    event->accept();
    if (moving_selection()) {
        // Opening the menu is how a lifted selection is put back.
        cancel_move_selection();
        return;
    }
    // A menu asked for from the keyboard arrives in the editor's coordinates, a right-click in
    // the viewport's.
    const QPointF point = event->reason() == QContextMenuEvent::Keyboard ? QPointF(viewport()->mapFrom(this, event->pos()))
                                                                         : QPointF(event->pos());
    // A right-click on a text box opens the box's own menu, one on an image (floating, or inline
    // where no floating object lies) the image menu; a selected image under the pointer stays the
    // image, also beneath a box.
    if (event->reason() != QContextMenuEvent::Keyboard && !text_box_editor()) {
        ImageFragment image = core_->images().selected_image();
        const std::optional<QRectF> image_rect = image.valid() ? image_view_rect(image) : std::nullopt;
        // When the pointer lies on the selected image, this search is skipped and `image` keeps
        // it.
        if (!image_rect || !image_rect->contains(point)) {
            image = {};
            if (const std::optional<FloatingHit> object = floating_object_at_point(point)) {
                if (object->kind == FloatingObject::Kind::text_box) {
                    show_box_menu({object->position, object->record}, event->globalPos());
                    return;
                }
                image = object->image;
            } else {
                image = image_at_point(point);
            }
        }
        if (image.valid()) {
            core_->text_boxes().clear_selection();
            // Must come before fill_image_menu, which reads the layout and the position of the
            // selected image and whose commands take no image of their own.
            core_->images().select_image(image);
            // The repaint is only scheduled here; the event loop inside exec carries it out while
            // the menu is open.
            viewport()->update();
            QMenu menu(this);
            fill_image_menu(menu, point);
            menu.exec(event->globalPos());
            return;
        }
    }
    const int position = hit(point);
    const QTextCursor& caret = core().cursor();
    // Both ends count as inside: with 10 to 20 selected, a click at 10 or 20 keeps the selection
    // and one at 21 moves the caret there.
    const bool inside = caret.hasSelection() && caret.selectionStart() <= position && position <= caret.selectionEnd();
    if (!inside) {
        const std::optional<QTextCursor> cell = tables_ ? tables_->cursor_at(point.toPoint()) : std::nullopt;
        QTextCursor placed(core().document());
        // Where the table code gives a cursor for the point, its position takes precedence over
        // the hit test.
        placed.setPosition(cell ? cell->position() : position);
        core_->set_cursor(placed);
        core_->cursor_updated();
    }

    QMenu menu(this);
    // QMenu hides the tool tips of its actions by default; the one on Move Selection needs this.
    menu.setToolTipsVisible(true);
    fill_text_menu(menu, position, point);
    menu.exec(event->globalPos());
}

// Needs a valid selected image. In a read-only manuscript only copying stays enabled among the
// entries added here, as it changes nothing.
void PagedEditor::fill_image_menu(QMenu& menu, const QPointF& point) {
    const bool editable = !core().read_only();
    ImageCommands& images = core_->images();
    const QString layout = image_layout_mode(images.selected_image().format);
    const bool inline_image = layout == QLatin1String("inline");
    // The target menu is a parameter because the same helper fills the submenus. `run` is copied
    // into the slot, so it may capture loop values.
    const auto add = [this](QMenu& to, const QString& title, bool enabled, auto run) {
        QAction* action = to.addAction(title);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, run] { core_->guarded(run); });
        return action;
    };
    if (!master_edit_mode_) master_menu(menu, page_at(point));
    add(menu, QStringLiteral("Copy Image"), true, [&images] { images.copy_selected_image(); });
    add(menu, QStringLiteral("Cut Image"), editable, [&images] { images.cut_selected_image(); });
    add(menu, QStringLiteral("Delete Image"), editable, [&images] { images.delete_selected_image(); });
    menu.addSeparator();
    add(menu, QStringLiteral("Image Properties…"), editable, [this] { image_properties(); });

    QMenu& layouts = *menu.addMenu(QStringLiteral("Image Layout"));
    // The second string of each pair is both compared with the image's current mode and passed to
    // set_selected_image_layout, so the two uses must keep the same spelling.
    const std::pair<const char*, const char*> modes[] = {{"In Line with Text", "inline"},
                                                         {"Wrap Text", "square"},
                                                         {"Top and Bottom", "topbottom"},
                                                         {"In Front of Text", "front"},
                                                         {"Behind Text", "behind"}};
    for (const auto& [title, mode] : modes) {
        const QString name = QString::fromLatin1(mode);
        QAction* action = add(layouts, QString::fromLatin1(title), editable,
                              [&images, name] { images.set_selected_image_layout(name); });
        action->setCheckable(true);
        action->setChecked(layout == name);
    }
    // The stacking entries are left out for an inline image; for the others they change its order
    // by one step up or down.
    if (!inline_image) {
        layouts.addSeparator();
        add(layouts, QStringLiteral("Bring Forward"), editable, [&images] { images.change_selected_image_z(1); });
        add(layouts, QStringLiteral("Send Backward"), editable, [&images] { images.change_selected_image_z(-1); });
    }

    QMenu& alignments = *menu.addMenu(QStringLiteral("Image Alignment"));
    // A cursor of its own reads the paragraph holding the image, so the caret stays where it is.
    QTextCursor paragraph(core().document());
    paragraph.setPosition(images.selected_image().position());
    const Qt::Alignment current = paragraph.blockFormat().alignment();
    const std::pair<const char*, Qt::Alignment> flags[] = {
        {"Left", Qt::AlignLeft}, {"Center", Qt::AlignHCenter}, {"Right", Qt::AlignRight}};
    for (const auto& [title, flag] : flags) {
        // `flag = flag` makes a copy by name, because C++17 does not let a lambda capture a
        // structured binding directly. The entries work for inline images alone, though the marks
        // are set for others too.
        QAction* action = add(alignments, QString::fromLatin1(title), editable && inline_image,
                              [&images, flag = flag] { images.align_selected_image(flag); });
        action->setCheckable(true);
        // Only the flag's own bits are tested, so further flags do not hide the mark. A justified
        // paragraph has none of the three and checks nothing.
        action->setChecked((current & flag) == flag);
    }
    menu.addSeparator();
}

// `position` is the clicked place and serves spelling and the host's entries. The other commands
// go by the caret or selection, which can lie elsewhere when the click fell inside a kept
// selection.
void PagedEditor::fill_text_menu(QMenu& menu, int position, const QPointF& point) {
    const bool editable = !core().read_only();
    const bool selection = core().cursor().hasSelection();

    // Goes by the caret, which contextMenuEvent has already moved to the clicked cell unless the
    // click lay in the selection.
    if (tables_ && core().cursor().currentTable()) {
        tables_->menu(*menu.addMenu(QStringLiteral("Table")));
        connect(menu.addAction(QStringLiteral("Table Properties…")), &QAction::triggered, this,
                core_->guarded_slot([this] { tables_->properties(); }));
        menu.addSeparator();
    }
    if (!master_edit_mode_) master_menu(menu, page_at(point));

    // A separate cursor selects the word, so the caret and its selection stay untouched. The
    // entries below keep copies of it.
    QTextCursor word(core().document());
    word.setPosition(position);
    word.select(QTextCursor::WordUnderCursor);
    const QString text = word.selectedText();
    // Code is read as typed: an option name is no misspelling.
    const auto in_code = [&word] {
        const QString prose = model::prose_text(word.block());
        // Turns the document position into an index within the paragraph: a word at 105 in a block
        // starting at 100 is read at 5. This relies on prose_text keeping one character for each
        // character of the block.
        const int at = word.selectionStart() - word.block().position();
        return at >= 0 && at < prose.size() && prose.at(at) == QChar(model::CODE_MASK);
    };
    // The order matters: the checker is not asked about an empty word or about code.
    if (spellchecker_ && !text.isEmpty() && !in_code() && spellchecker_->misspelled(text)) {
        Spellchecker* checker = spellchecker_;
        const QStringList suggestions = checker->suggestions(text);
        for (const QString& suggestion : suggestions)
            connect(menu.addAction(suggestion), &QAction::triggered, this,
                    core_->guarded_slot([this, word, suggestion] { replace_word(word, suggestion); }));
        if (!suggestions.isEmpty()) menu.addSeparator();
        // Takes the cursor, so it concerns this one place; the entry after it takes the text and
        // so concerns the word wherever it stands.
        connect(menu.addAction(QStringLiteral("Ignore this occurrence")), &QAction::triggered, this,
                core_->guarded_slot([checker, word] { checker->ignore_once(word); }));
        connect(menu.addAction(QStringLiteral("Ignore all occurrences")), &QAction::triggered, this,
                core_->guarded_slot([checker, text] { checker->ignore(text); }));
        // A personal dictionary that cannot be written stays as it was; the author is told why.
        connect(menu.addAction(QStringLiteral("Add to dictionary")), &QAction::triggered, this, [this, checker, text] {
            try {
                checker->add(text);
            } catch (const std::exception& error) {
                const QString title = QStringLiteral("Personal dictionary");
                // The host may show the warning itself and answer true. Without a host, or when it
                // answers false, the editor opens its own message box.
                if (!host_ || !host_->warn(title, error_text(error))) QMessageBox::warning(this, title, error_text(error));
            }
        });
        menu.addSeparator();
    }

    if (host_ && host_->add_context_actions(menu, *this, position)) menu.addSeparator();

    const auto add = [&](const QString& title, bool enabled, auto run) {
        QAction* action = menu.addAction(title);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, run] { core_->guarded(run); });
        return action;
    };
    add(QStringLiteral("Undo"), editable && core().document()->isUndoAvailable(), [this] { undo(); });
    add(QStringLiteral("Redo"), editable && core().document()->isRedoAvailable(), [this] { redo(); });
    menu.addSeparator();
    // Qt may return null here, which both paste entries test for.
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add(QStringLiteral("Cut"), selection && editable, [this] { cut(); });
    add(QStringLiteral("Copy"), selection, [this] { copy(); });
    add(QStringLiteral("Paste"), editable && clipboard_pasteable(clipboard), [this] { paste(); });
    // Needs plain text, so a clipboard with nothing but HTML enables Paste above but not this
    // entry.
    add(QStringLiteral("Paste without formatting"), editable && clipboard && clipboard->hasText(),
        [this] { paste_plain(); });

    if (selection && editable) {
        menu.addSeparator();
        // The clicked point is copied into the command, so the move starts from there and not from
        // where the pointer is when the entry is chosen.
        QAction* move = add(QStringLiteral("Move Selection"), true, [this, point] { start_move_selection(point); });
        move->setToolTip(QStringLiteral("Lift the selected text and place it elsewhere in the manuscript"));
        build_apply_style_menu(menu);
    }

    menu.addSeparator();
    build_context_format_menu(menu);
    build_context_paragraph_menu(menu);

    if (selection && editable) {
        menu.addSeparator();
        add(QStringLiteral("Add Note to Selection"), host_ && host_->has_add_note(), [this] {
            // The host gets its own copy of the cursor, made when the entry is chosen.
            if (host_) host_->add_note(QTextCursor(core().cursor()));
        });
    }
    menu.addSeparator();
    add(QStringLiteral("Select all"), true, [this] { select_all(); });
}

// Lists the document's styles first, then the personal ones in a submenu that appears only when
// there are some.
QMenu* PagedEditor::build_apply_style_menu(QMenu& parent) {
    QMenu* styles = parent.addMenu(QStringLiteral("Apply Style"));
    bool unusable = false;
    for (const Json& definition : core_->context().document_styles()) {
        // A definition without a text as display name is skipped, but remembered, so the menu ends
        // with the disabled entry even when other styles were listed.
        if (!json_member(definition, "displayName", null_json()).is_string()) {
            unusable = true;
            continue;
        }
        // The definition is captured by value because the loop variable is gone by the time an
        // entry is chosen. The flag tells apply_style whether the style is a personal one.
        connect(styles->addAction(json_text(definition, "displayName")), &QAction::triggered, this,
                [this, definition] { apply_context_style(definition, false); });
    }

    PersonalStyleLibrary* library = host_ ? host_->library() : nullptr;
    std::vector<Json> personal;
    if (library) {
        try {
            personal = personal_style_entries(library->read(), unusable);
        } catch (const std::exception&) {
            // A library that cannot be read offers no styles; it is not an error here.
        }
    }
    if (!personal.empty()) {
        styles->addSeparator();
        QMenu* mine = styles->addMenu(QStringLiteral("My Evrelle Styles"));
        for (const Json& definition : personal)
            connect(mine->addAction(json_text(definition, "displayName")), &QAction::triggered, this,
                    [this, definition] { apply_context_style(definition, true); });
    }
    // Also added when there is no library, below any document styles already listed. It has no
    // command and serves as a notice.
    if (!library || unusable) styles->addAction(QStringLiteral("Styles unavailable"))->setEnabled(false);
    return styles;
}

void PagedEditor::apply_context_style(const Json& definition, bool personal) {
    // Starts false and turns true only if apply_style returns true; otherwise caret, toolbar and
    // focus are left as they are.
    bool applied = false;
    core_->guarded([&] { applied = core_->context().apply_style(definition, personal); });
    if (!applied) return;
    core_->cursor_updated();
    if (host_) host_->sync_toolbar();
    setFocus();
}

// `word` is the cursor captured when the menu was filled, so the replacement goes to the clicked
// word and not to the caret.
void PagedEditor::replace_word(const QTextCursor& word, const QString& value) {
    core_->context().replace_word(word, value);
}

}  // namespace evrelle::editor
