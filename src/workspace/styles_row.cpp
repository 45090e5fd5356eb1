// The styles row: a gallery of paragraph-style tiles fitted to the window, "Style Options" and
// "All Styles".
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/style_commands.h"
#include "editor/paged_editor.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "common/error.h"
#include "model/storage/style_library.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/style_library_access.h"
#include "workspace/command_rows.h"
#include "shell/menu_accessibility.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace evrelle::workspace {

namespace {

// The emptyStyleSlot selectors depend on a dynamic property. Qt does not evaluate them again when
// the property changes, so code that sets it has to call restyle() afterwards.
const QString TILE_STYLE = QStringLiteral(
    "QToolButton{border:1px solid palette(midlight);border-radius:5px;background:palette(base);"
    "padding:4px 7px;}"
    "QToolButton:hover{border:1px solid #d98a22;background:palette(alternate-base);}"
    "QToolButton:checked{border:2px solid #d06a00;background:palette(alternate-base);}"
    "QToolButton[emptyStyleSlot=\"true\"]{color:palette(text);font-style:italic;border:1px dashed palette(mid);}"
    "QToolButton[emptyStyleSlot=\"true\"]:hover{border:1px dashed #d98a22;}"
    // Greyed only when it cannot be used, so an empty slot never looks switched off.
    "QToolButton:disabled,QToolButton[emptyStyleSlot=\"true\"]:disabled{color:palette(mid);background:palette(window);"
    "border-color:palette(midlight);}");
// The menu indicator is given no image and no width, so the button shows its text alone.
const QString OPTIONS_STYLE = QStringLiteral(
    "QToolButton{border:1px solid palette(midlight);border-radius:5px;background:palette(button);"
    "font-weight:600;padding:0px 8px;}"
    "QToolButton:hover{border:1px solid #d98a22;background:palette(alternate-base);}"
    "QToolButton::menu-indicator{image:none;width:0px;}"
    "QToolButton:disabled{color:palette(mid);background:palette(window);}");

using Entries = std::vector<std::pair<QString, QString>>;

}  // namespace

// The divisor is the tile width set in build_styles_row(); change them together. Integer division
// drops a partial tile: a width of 1400 gives 1178 / 150 = 7. The clamp then sets the limits: 1000
// gives 5, raised to 6, and 2000 gives 11, cut to 10.
int style_slot_count(int width) { return std::clamp((width - 222) / 150, 6, 10); }

// Puts the four leading styles first, the rest in their given order, and those in LAST at the end.
// For example, quote, heading4, normal, heading1 becomes normal, heading1, quote, heading4. Ids
// that are not among the entries are passed over, so the result has no gaps.
Entries ordered_gallery_entries(const Entries& entries) {
    Entries ordered;
    const auto find = [&](const char* ident) {
        return std::find_if(entries.begin(), entries.end(),
                            [ident](const auto& entry) { return entry.second == QLatin1String(ident); });
    };
    for (const char* first : {"normal", "heading1", "heading2", "heading3"})
        if (const auto it = find(first); it != entries.end()) ordered.push_back(*it);
    // The deeper headings and Code are built in for the books that need them; they follow the rest.
    static const QStringList LAST{"noSpacing", "heading4", "heading5", "heading6", model::styles::CODE_STYLE_ID};
    for (const auto& entry : entries) {
        // Skips the leading styles already placed, and also an entry that repeats both the name
        // and the id of an earlier one.
        if (std::find(ordered.begin(), ordered.end(), entry) != ordered.end()) continue;
        if (LAST.contains(entry.second)) continue;
        ordered.push_back(entry);
    }
    // find() is done with the pointer before it returns, so the temporary byte array lives long
    // enough.
    for (const QString& last : LAST)
        if (const auto it = find(last.toLatin1().constData()); it != entries.end()) ordered.push_back(*it);
    return ordered;
}

// Measures the visible part of the scroll area, since the row inside it can be wider than what is
// shown. Without a scroll area, or while it has no width, the window's width stands in.
int CommandRows::responsive_style_slot_count() const {
    int width = styles_toolbar_scroll ? styles_toolbar_scroll->viewport()->width() : 0;
    if (width <= 0) width = std::max(0, window.width());
    return style_slot_count(width);
}

namespace {

// The manuscript's styles in list order, then the personal library's that it lacks, by name.
Entries style_list(shell::MainWindow& window, QComboBox* picker) {
    Entries entries;
    // The picker, when there is one, decides both the content and the order. Its item data holds
    // the style id, and items without an id are left out because there is nothing to apply for
    // them.
    if (picker) {
        for (int i = 0; i < picker->count(); ++i) {
            const QString ident = picker->itemData(i).toString();
            if (!ident.isEmpty()) entries.emplace_back(picker->itemText(i), ident);
        }
        return entries;
    }
    const Json& settings = window.project().settings;
    for (const Json& spec : model::styles::style_entries(settings))
        entries.emplace_back(json_text(spec, "displayName"), json_text(spec, "id"));
    return entries;
}

// The definition a tile previews, from the manuscript's registry or else the personal library;
// none when it cannot be read.
std::optional<Json> gallery_spec(shell::MainWindow& window, const Json& registry, const QString& ident) {
    // The manuscript's definition wins when both places hold the id, the same order
    // apply_gallery_style() uses, so the preview matches what a click applies. The library is read
    // only for ids the registry lacks. A failed read costs the tile its preview but does not stop
    // the gallery from being filled.
    if (ident.isEmpty()) return std::nullopt;
    try {
        if (registry.contains(ident.toStdString())) return registry[ident.toStdString()];
        const OrderedJson personal = shell::library(window).read();
        if (personal.contains(ident.toStdString())) return to_sorted(personal[ident.toStdString()]);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Shows the style's own font on its tile, within limits that fit the row: a size of 24 is shown as
// 15 and a size of 7 as 9. A missing size, or one that is not above zero, leaves the size alone.
void apply_preview_font(QToolButton* button, const std::optional<Json>& spec, const QFont& row_font) {
    QFont font = spec ? button->font() : row_font;
    // An empty slot starts from the row's font and sets each attribute, so nothing remains of a
    // style the tile showed before.
    if (!spec) {
        font.setPointSize(10);
        font.setItalic(true);
        font.setBold(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
    } else {
        const QString family = json_text(*spec, "font");
        if (!family.isEmpty()) font.setFamily(family);
        const std::optional<double> size = spec->contains("size") ? json_number((*spec)["size"]) : std::nullopt;
        if (size && *size > 0) font.setPointSizeF(std::clamp(*size, 9.0, 15.0));
        // A missing key counts as off. The four attributes are thus set either way, and a bold
        // tile that is reused for a plain style loses its bold.
        const auto flag = [&](const char* key) { return spec->contains(key) && (*spec)[key] == true; };
        font.setBold(flag("bold"));
        font.setItalic(flag("italic"));
        font.setUnderline(flag("underline"));
        font.setStrikeOut(flag("strike"));
    }
    button->setFont(font);
}

// Makes the style sheet look at the widget's dynamic properties again, so it must come after they
// have been set.
void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Polishing by hand sends no style event, so the row's size keeper does not see it.
    widget->setFixedSize(widget->property("rowSize").toSize());
}

}  // namespace

// Creates the full number of tiles once, each as an empty slot; sync_styles_workspace() then
// fills, shows and hides them without making new ones. The shared commands must already be
// registered, since they are looked up here while the menu is built.
void CommandRows::build_styles_row() {
    QToolBar* row = styles_toolbar;
    auto* label = new QLabel(QStringLiteral("STYLES"));
    label->setAlignment(Qt::AlignCenter);
    set_row_size(label, 48, 54);
    label->setStyleSheet(QStringLiteral("font-weight:700;color:#245b55;letter-spacing:1px;"));
    row->addWidget(label);
    row->addSeparator();
    for (int slot = 0; slot < STYLE_GALLERY_SLOTS; ++slot) {
        auto* tile = new QToolButton;
        tile->setCheckable(true);
        tile->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A click must not take the keyboard focus from the text being edited.
        tile->setFocusPolicy(Qt::NoFocus);
        // The gallery's tiles keep one width whatever the style names.
        tile->setProperty(ROW_FIXED_WIDTH, true);
        set_row_size(tile, 150, 54);
        tile->setStyleSheet(TILE_STYLE);
        tile->setText(QStringLiteral("+ New Style"));
        tile->setProperty("emptyStyleSlot", true);
        tile->setToolTip(QStringLiteral("Create a new style from the current selection"));
        tile->setAccessibleName(QStringLiteral("Create new style"));
        connect(tile, &QToolButton::clicked, this, shell::guarded(QStringLiteral("Styles"), [this, tile] {
            // The id is read from the tile at the time of the click, because the same tile stands
            // for different styles as the gallery is refilled. No id means an empty slot, and the
            // click then starts the creation of a new style.
            const QString ident = tile->property("styleId").toString();
            if (!ident.isEmpty()) {
                apply_gallery_style(ident);
            } else if (!read_only()) {
                if (QAction* create = window.commands().find(QStringLiteral("Create Style from Selection…"))) create->trigger();
                request_sync();
            }
        }));
        // A tool bar shows and hides its widgets through their entries.
        tile_entries_.push_back(row->addWidget(tile));
        // Both vectors grow together, so one slot number finds a tile and its tool bar entry.
        style_gallery_buttons.push_back(tile);
    }
    row->addSeparator();
    style_options_button = new QToolButton;
    style_options_button->setText(QStringLiteral("Style Options"));
    style_options_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    style_options_button->setPopupMode(QToolButton::InstantPopup);
    style_options_button->setFocusPolicy(Qt::NoFocus);
    set_row_size(style_options_button, 128, 54);
    style_options_button->setToolTip(QStringLiteral("Style creation, editing, library, and management options"));
    style_options_button->setAccessibleName(QStringLiteral("Style Options"));
    style_options_button->setStyleSheet(OPTIONS_STYLE);
    style_options_menu = new QMenu(style_options_button);
    modify_style_menu_action = style_options_menu->addAction(QStringLiteral("Modify Current Style…"));
    duplicate_style_menu_action = style_options_menu->addAction(QStringLiteral("Duplicate Current Style…"));
    // Adds the registered action itself and not a copy, so its text and enabled state follow the
    // command. A title that is not registered is left out of the menu.
    const auto command = [this](const char* title) {
        if (QAction* action = window.commands().find(QString::fromUtf8(title))) style_options_menu->addAction(action);
    };
    command("Update style to match selection");
    command("Rename Custom Style…");
    command("Delete Custom Style…");
    style_options_menu->addSeparator();
    command("Create Style from Selection…");
    save_my_style_menu_action = style_options_menu->addAction(QStringLiteral("Save Current Style to My Evrelle Styles"));
    command("Manage Styles…");
    style_options_menu->addSeparator();
    all_styles_menu = style_options_menu->addMenu(QStringLiteral("All Styles"));
    connect(modify_style_menu_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Styles"), [this] { modify_current_style(); }));
    connect(duplicate_style_menu_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Styles"), [this] { duplicate_current_style(); }));
    connect(save_my_style_menu_action, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Styles"), [this] { save_current_to_my_styles(); }));
    // A menu that is showing is never destroyed under the pointer: it is rebuilt once it closes.
    for (QMenu* menu : {style_options_menu, all_styles_menu})
        connect(menu, &QMenu::aboutToHide, this, shell::guarded(QStringLiteral("Styles"), [this] {
                    // aboutToHide arrives while the menu still counts as visible. Queuing the
                    // check lets the closing finish first; a direct call would find the menu open
                    // and postpone the rebuild again.
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // Both menus must be closed. When "All Styles" closes while its parent
                            // stays open, nothing happens yet; the parent's own closing brings the
                            // next check.
                            if (all_styles_stale && !all_styles_menu->isVisible() && !style_options_menu->isVisible())
                                sync_styles_workspace();
                        },
                        Qt::QueuedConnection);
                }));
    style_options_button->setMenu(style_options_menu);
    shell::open_menu_on_accessible_press(*style_options_button);
    row->addWidget(style_options_button);
}

// Brings tiles, "All Styles" and the menu actions in line with the manuscript and the caret. It
// collects the state, compares it with the state last shown, and rebuilds only on a difference.
// Before the row is built there are no tiles and it returns.
void CommandRows::sync_styles_workspace() {
    if (style_gallery_buttons.empty()) return;
    const Entries entries = style_list(window, style_picker);
    QString current;
    if (style_picker) {
        // No selected item in the picker leaves current empty, and then no tile is checked.
        // Without a picker the same happens for a "mixed" style.
        current = style_picker->currentIndex() >= 0 ? style_picker->currentData().toString() : QString();
    } else {
        const Json& style = window.editor()->core().formatting().state()["style"];
        if (style.is_string() && style != "mixed") current = model::styles::resolve_identity(style, window.project().settings);
    }
    const Entries ordered = ordered_gallery_entries(entries);
    const int count = responsive_style_slot_count();
    Entries visible(ordered.begin(), ordered.begin() + std::min<int>(count, int(ordered.size())));
    // The current style is kept in view even when it lies beyond the visible tiles, by giving it
    // the last one. With 6 slots, 12 styles and the ninth current, the tiles show styles 1 to 5
    // and then 9.
    if (!current.isEmpty() && !visible.empty()) {
        const auto is_current = [&](const auto& entry) { return entry.second == current; };
        const auto in_ordered = std::find_if(ordered.begin(), ordered.end(), is_current);
        if (in_ordered != ordered.end() && std::none_of(visible.begin(), visible.end(), is_current))
            visible.back() = *in_ordered;
    }
    const bool editable = !read_only();
    Json registry;
    // If the registry cannot be read the gallery still works from an empty one: previews then come
    // from the personal library.
    try {
        registry = model::styles::registry(window.project().settings);
    } catch (const std::exception&) {
        registry = Json::object();
    }
    // This is the style of the caret's own block, which the commands on the current style work
    // with; the check marks use current instead.
    const QString caret_style = model::styles::block_identity(window.editor()->core().cursor().block());
    // Caret moves that change none of this leave the gallery and "All Styles" as they are.
    Json key = {{"count", count}, {"editable", editable}, {"current", current.toStdString()},
                {"caret", caret_style.toStdString()}, {"registry", registry},
                {"dialogs", bool(style_dialogs.edit_definition) + 2 * bool(style_dialogs.name_dialog)}};
    // Names and ids are added in list order, so a rename or a new order counts as a change. The
    // key also holds the whole registry, so an edited definition refreshes its preview although
    // its name and id stay the same. The dialogs value is 1 for the edit dialog alone, 2 for the
    // name dialog alone and 3 for both.
    for (const auto& [name, ident] : entries) key["entries"].push_back({name.toStdString(), ident.toStdString()});
    // The stale flag overrides an equal key. The key is stored before the menu is rebuilt, so a
    // rebuild postponed by an open menu would otherwise be skipped from then on.
    if (key == gallery_key_ && !all_styles_stale) {
        // A click toggles its tile at once; the check marks always come back from the caret.
        for (QToolButton* tile : style_gallery_buttons) {
            const QString ident = tile->property("styleId").toString();
            tile->setChecked(!ident.isEmpty() && ident == current);
        }
        return;
    }
    gallery_key_ = std::move(key);
    for (int slot = 0; slot < STYLE_GALLERY_SLOTS; ++slot) {
        QToolButton* tile = style_gallery_buttons[size_t(slot)];
        tile_entries_[size_t(slot)]->setVisible(slot < count);
        // Hidden tiles keep their old content. The slot count is part of the key, so a wider
        // window leads to a refill before they are seen.
        if (slot >= count) continue;
        if (slot < int(visible.size())) {
            const auto& [name, ident] = visible[size_t(slot)];
            tile->setText(name);
            tile->setProperty("styleId", ident);
            tile->setProperty("emptyStyleSlot", false);
            tile->setToolTip(QStringLiteral("Apply ") + name);
            tile->setAccessibleName(QStringLiteral("Apply style ") + name);
            apply_preview_font(tile, gallery_spec(window, registry, ident), styles_toolbar->font());
            tile->setChecked(ident == current);
        } else {
            tile->setText(QStringLiteral("+ New Style"));
            // An invalid variant removes the property, so the click handler reads an empty id and
            // offers to create a style.
            tile->setProperty("styleId", QVariant());
            tile->setProperty("emptyStyleSlot", true);
            tile->setToolTip(QStringLiteral("Create a new style from the current selection"));
            tile->setAccessibleName(QStringLiteral("Create new style"));
            apply_preview_font(tile, std::nullopt, styles_toolbar->font());
            tile->setChecked(false);
        }
        tile->setEnabled(editable);
        restyle(tile);
    }
    // The menu receives the whole list, including the styles for which the gallery had no tile.
    rebuild_all_styles_menu(entries, current, registry);
    // Modify and duplicate depend on dialogs supplied through style_dialogs, and each stays
    // disabled while its dialog is not set.
    modify_style_menu_action->setEnabled(editable && bool(style_dialogs.edit_definition));
    duplicate_style_menu_action->setEnabled(editable && bool(style_dialogs.name_dialog));
    // Tests the caret's block, as save_current_to_my_styles() does, so the entry is enabled for
    // the very style that would be saved.
    save_my_style_menu_action->setEnabled(editable && !model::styles::is_builtin(caret_style.toStdString()));
}

// While either menu is showing, this only sets the stale flag; the queued check connected in
// build_styles_row() runs the rebuild after closing.
void CommandRows::rebuild_all_styles_menu(const Entries& entries, const QString& current, const Json& registry) {
    if (all_styles_menu->isVisible() || style_options_menu->isVisible()) {
        all_styles_stale = true;
        return;
    }
    all_styles_stale = false;
    all_styles_menu->clear();
    // Clearing keeps the submenus themselves; they go too, so that nothing accumulates.
    for (QMenu* old : all_styles_menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    QMenu* document = all_styles_menu->addMenu(QStringLiteral("This Document"));
    QMenu* personal = all_styles_menu->addMenu(QStringLiteral("My Evrelle Styles"));
    const bool editable = !read_only();
    for (const auto& [name, ident] : entries) {
        // A style known to the manuscript's registry goes under "This Document", and the remaining
        // ones go under the personal library.
        QMenu* menu = registry.contains(ident.toStdString()) ? document : personal;
        QAction* entry = menu->addAction(name);
        entry->setCheckable(true);
        entry->setChecked(ident == current);
        entry->setEnabled(editable);
        // The id is copied into the handler because the entries belong to the caller and are gone
        // by the time the action is chosen.
        connect(entry, &QAction::triggered, this,
                shell::guarded(QStringLiteral("Styles"), [this, ident = ident] { apply_gallery_style(ident); }));
    }
    // A group without styles stays in the menu but cannot be opened.
    document->setEnabled(!document->isEmpty());
    personal->setEnabled(!personal->isEmpty());
}

// Applies a style by id, from a tile or from "All Styles". A style of the manuscript is applied by
// its id, while one found only in the library is passed on with its full definition. An id found
// in neither place changes nothing.
void CommandRows::apply_gallery_style(const QString& ident) {
    if (ident.isEmpty() || read_only()) return;
    editor::PagedEditor& editor = *window.editor();
    try {
        const Json registry = model::styles::registry(window.project().settings);
        if (registry.contains(ident.toStdString())) {
            editor.core().styles().apply(ident);
        } else {
            const OrderedJson personal = shell::library(window).read();
            if (personal.contains(ident.toStdString()))
                editor.core().styles().apply_saved(to_sorted(personal[ident.toStdString()]));
        }
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Warning, QStringLiteral("My Evrelle Styles"),
                                           QString::fromUtf8(error.what())});
    }
    // Also needed when applying failed: the click has already toggled the tile, and a sync sets
    // the check marks from the caret again.
    request_sync();
    focus_editor();
}

void CommandRows::save_current_to_my_styles() {
    if (read_only()) return;
    const QString ident = model::styles::block_identity(window.editor()->core().cursor().block());
    // The menu entry is disabled for built-in styles, but that state dates from the last sync, so
    // the style is tested again here.
    if (model::styles::is_builtin(ident.toStdString())) {
        window.prompts().message(
            &window, {QMessageBox::Information, QStringLiteral("My Evrelle Styles"),
                      QStringLiteral("Duplicate the built-in style first, then save that custom style to My Evrelle Styles.")});
        return;
    }
    // A failed save is reported in a message and does not leave this function, so the sync below
    // runs either way.
    try {
        shell::library(window).save(model::styles::definition(ident.toStdString(), window.project().settings));
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Warning, QStringLiteral("My Evrelle Styles"),
                                           QString::fromUtf8(error.what())});
    }
    request_sync();
}


// The style id is taken before the dialog opens, so the change goes to the style the caret was in
// at that moment. A cancelled dialog returns no value, and then nothing is changed or
// synchronised. Exceptions are not caught here; they reach the shell::guarded wrapper around the
// menu action.
void CommandRows::modify_current_style() {
    if (read_only() || !style_dialogs.edit_definition) return;
    editor::PagedEditor& editor = *window.editor();
    const QString ident = model::styles::block_identity(editor.core().cursor().block());
    const Json spec = model::styles::definition(ident.toStdString(), window.project().settings);
    const std::optional<Json> changed = style_dialogs.edit_definition(&window, spec);
    if (!changed) return;
    editor.core().styles().change_definition(ident, *changed);
    request_sync();
}

// Suggests the current display name with " Copy" added, so "Quote" is offered as "Quote Copy". The
// source style is identified before the dialog opens.
void CommandRows::duplicate_current_style() {
    if (read_only() || !style_dialogs.name_dialog) return;
    editor::PagedEditor& editor = *window.editor();
    const QString ident = model::styles::block_identity(editor.core().cursor().block());
    const Json spec = model::styles::definition(ident.toStdString(), window.project().settings);
    const std::optional<QString> name = style_dialogs.name_dialog(
        &window, QStringLiteral("Duplicate Style"), json_text(spec, "displayName") + QStringLiteral(" Copy"));
    if (!name) return;
    // Only Error is reported here, with its own message; other exceptions pass on to the guarded
    // wrapper. After a reported error the function ends without a sync.
    try {
        editor.core().styles().duplicate(ident, *name);
    } catch (const Error& error) {
        window.prompts().message(&window, {QMessageBox::Warning, QStringLiteral("Duplicate Style"), error.message()});
        return;
    }
    request_sync();
}

}  // namespace evrelle::workspace
