// The window's menus and command registrations, in the order of the menu bar. Commands that act on
// the manuscript look the editor up when they run, so they always reach the active pane's.
#include "shell/menus.h"

#include "common/json.h"
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/list_commands.h"
#include "editor/paged_editor.h"
#include "model/storage/recovery_store.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/crutch_panel.h"
#include "shell/document_session.h"
#include "shell/export_print.h"
#include "shell/font_picker.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/status_bar.h"
#include "shell/window_hooks.h"
#include "theme/icons.h"
#include "theme/style_tokens.h"
#include "editor/core/special_text_commands.h"
#include "editor/text_box_view.h"
#include "editor/master_view.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::shell {

namespace {

// Builds one menu after the other; `add` registers a command into the current menu. Commands
// given no callback belong to parts of the program not built yet and stay disabled. The builder
// lives only while the menus are built: callbacks capture the window, never the builder.
class MenuBuilder {
public:
    explicit MenuBuilder(MainWindow& window) : window_(window), commands_(window.commands()) {}

    void file();
    void edit();
    void format();
    void page_and_insert();
    void view();

private:
    // Registers `title` in `menu`. Leaving out `callback` keeps the entry and its shortcut in
    // place but without an operation, which is how the methods below handle hooks that are not
    // installed.
    QAction* add(QMenu* menu, const QString& title, CommandCallback callback = {}, const QString& shortcut = {}) {
        return commands_.action(menu, title, std::move(callback), shortcut);
    }
    QAction* checkable(QMenu* menu, const QString& title, bool checked, CommandCallback callback = {},
                       const QString& shortcut = {}) {
        QAction* action = add(menu, title, std::move(callback), shortcut);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    }
    // An editor operation of the active pane, as a command.
    CommandCallback on_editor(void (editor::ViewCommands::*operation)()) {
        // Only a member without parameters that returns nothing fits this pointer type, so
        // `toggle_list`, which takes the kind of list, is called from lambdas of its own.
        return [&window = window_, operation] { (window.editor()->commands().*operation)(); };
    }
    void start_toolbar();
    void add_letter_button(QAction* action, const QString& letter);
    void place_with_icon(QAction* action, const QString& title);
    void finish_toolbar();

    // Must stay declared ahead of `menus_` and `bar_`: members are initialised in declaration
    // order, and the initialisers of both read `window_`.
    MainWindow& window_;
    CommandRegistry& commands_;
    Menus& menus_ = window_.menus();
    FormattingToolbar& bar_ = window_.formatting();
};

void MenuBuilder::file() {
    QMenu* menu = menus_.file = window_.menuBar()->addMenu(QStringLiteral("&File"));
    // The hook is tested once, while the menu is built, and copied into the callback. An account
    // part installed after this point would not wire the entry.
    if (const auto& show_account = window_.registry().get<AccountHooks>().show_account)
        add(menu, QStringLiteral("Evrelle account…"), [&window = window_, show_account] { show_account(window, resource_root(), false); });
    else
        add(menu, QStringLiteral("Evrelle account…"));
    menu->addSeparator();
    const TemplateHooks& templates = window_.registry().get<TemplateHooks>();
    if (templates.choose_document)
        add(menu, QStringLiteral("New &Document"), [&window = window_] { window.new_document(); }, QStringLiteral("Ctrl+N"));
    else
        add(menu, QStringLiteral("New &Document"), {}, QStringLiteral("Ctrl+N"));
    add(menu, QStringLiteral("New &Book"), [&window = window_] { window.new_book(); }, QStringLiteral("Ctrl+Shift+N"));
    add(menu, QStringLiteral("&Open…"), [&window = window_] { window.open_file(); }, QStringLiteral("Ctrl+O"));
    QMenu* import = menus_.import = menu->addMenu(QStringLiteral("Import"));
    // Goes straight to the active session instead of the window's `open_file`, because only the
    // session's call takes the kind of dialog to show.
    add(import, QStringLiteral("Import Document…"), [&window = window_] {
        window.active_session()->open_file(std::nullopt, std::nullopt, DocumentSession::OpenDialog::import_word);
    });
    // The key keeps the title as written; the text doubles the ampersand so that it shows.
    const auto merge = [&window = window_](bool existing) -> CommandCallback {
        // An empty callback leaves the command unwired. That is decided here at build time, while
        // the callback below fetches the hook from the registry again on each run.
        if (!window.registry().get<WindowHooks>().show_merge) return {};
        return [&window, existing] { window.registry().get<WindowHooks>().show_merge(window, existing); };
    };
    add(import, QStringLiteral("Bulk Import & Merge…"), merge(false))->setText(QStringLiteral("Bulk Import && Merge…"));
    QAction* add_files = add(import, QStringLiteral("Add Files to Current Manuscript…"), merge(true));
    // Whether files can be added depends on the session that is active when the submenu opens, so
    // it is worked out then and not at build time. `add_files` is the context object, so the
    // connection ends with it.
    QObject::connect(
        import, &QMenu::aboutToShow, add_files, guarded(QStringLiteral("Import"), [&window = window_, add_files] {
            const DocumentSession& session = *window.active_session();
            // `wired` has to be part of the test: without it, an editable session would enable the
            // entry even when no merge hook gave it a callback.
            add_files->setEnabled(window.commands().wired(add_files) && !session.read_only() && !session.closed());
        }));
    menu->addSeparator();
    add(menu, QStringLiteral("&Save"), [&window = window_] { window.save(); }, QStringLiteral("Ctrl+S"));
    add(menu, QStringLiteral("Save &As…"), [&window = window_] { window.save(true); }, QStringLiteral("Ctrl+Shift+S"));
    if (templates.save_as_template)
        add(menu, QStringLiteral("Save as &Template…"), [&window = window_, save = templates.save_as_template] { save(window); });
    else
        add(menu, QStringLiteral("Save as &Template…"));
    menu->addSeparator();
    add(menu, QStringLiteral("&Print…"), [&window = window_] { print_document(window); }, QStringLiteral("Ctrl+P"));
    add(menu, QStringLiteral("Export &PDF…"), [&window = window_] { export_pdf(window); }, QStringLiteral("Ctrl+Shift+E"));
    // Offered once the editing-copy workflow is installed.
    if (window_.hooks().create_copy)
        add(menu, QStringLiteral("Create Editing Copy…"), [&window = window_] { create_editing_copy(window); });
    else
        add(menu, QStringLiteral("Create Editing Copy…"));
    add(menu, QStringLiteral("Recovery copies…"), [&window = window_] { window.offer_recovery(); });
    menu->addSeparator();
    // Closing the window this way passes through `closeEvent`, just as the title bar's close
    // button does.
    add(menu, QStringLiteral("E&xit"), [&window = window_] { window.close(); });

    // Made here, placed by the Author Tools; the author's account state enables it.
    menus_.publish = new QMenu(QStringLiteral("&Publish"), &window_);
    // Registered without a callback. The menu that holds it is not added to the menu bar here; it
    // only has the window as its parent, which deletes it.
    menus_.publish_action = add(menus_.publish, QStringLiteral("Publish to Evrelle Read…"));
    menus_.publish_action->setToolTip(QStringLiteral("Publish this work to Evrelle Read."));
    menus_.publish->setEnabled(false);
}

void MenuBuilder::edit() {
    QMenu* menu = menus_.edit = window_.menuBar()->addMenu(QStringLiteral("&Edit"));
    using C = editor::ViewCommands;
    add(menu, QStringLiteral("Undo"), on_editor(&C::undo), QStringLiteral("Ctrl+Z"));
    add(menu, QStringLiteral("Redo"), on_editor(&C::redo), QStringLiteral("Ctrl+Y"));
    add(menu, QStringLiteral("Cut"), on_editor(&C::cut), QStringLiteral("Ctrl+X"));
    add(menu, QStringLiteral("Copy"), on_editor(&C::copy), QStringLiteral("Ctrl+C"));
    add(menu, QStringLiteral("Paste"), [&window = window_] { window.editor()->commands().paste(); }, QStringLiteral("Ctrl+V"));
    add(menu, QStringLiteral("Select All"), on_editor(&C::select_all), QStringLiteral("Ctrl+A"));
    menu->addSeparator();
    // Wired once find and replace is installed.
    const bool searchable = bool(window_.chrome().search_dialog);
    // Both branches are spelled as `CommandCallback` because a lambda and an empty callback have
    // no common type for the conditional operator. `searchable` is read once, so the search hook
    // must be present before the menus are built.
    add(menu, QStringLiteral("Find…"), searchable ? CommandCallback([&window = window_] { window.dialogs().find_dialog(false); }) : CommandCallback(),
        QStringLiteral("Ctrl+F"));
    add(menu, QStringLiteral("Find and Replace…"),
        searchable ? CommandCallback([&window = window_] { window.dialogs().find_dialog(true); }) : CommandCallback(),
        QStringLiteral("Ctrl+H"));
}

void MenuBuilder::format() {
    QMenu* menu = menus_.format = window_.menuBar()->addMenu(QStringLiteral("F&ormat"));
    // The tool bar has to exist before the loop below, since `add_letter_button` puts each style's
    // action on it. `page_and_insert` later adds the last controls to the same bar.
    start_toolbar();

    // Paragraph settings come with their own operations.
    const struct {
        const char* title;
        const char* shortcut;
        const char* letter;
        // The QFont setter that draws the menu entry in its own style, so that "Bold" itself
        // appears bold.
        void (QFont::*style)(bool);
        // Used twice: as the argument of `format_text` and as the key under which the formatting
        // state reports the style. Both must know the same word.
        const char* command;
    } styles[] = {{"Bold", "Ctrl+B", "B", &QFont::setBold, "bold"},
                  {"Italic", "Ctrl+I", "I", &QFont::setItalic, "italic"},
                  {"Underline", "Ctrl+U", "U", &QFont::setUnderline, "underline"}};
    std::vector<std::pair<QAction*, std::string>> toggles;
    for (const auto& style : styles) {
        const QString title = QString::fromLatin1(style.title);
        const QString shortcut = QString::fromLatin1(style.shortcut);
        const QString command = QString::fromLatin1(style.command);
        // The callback takes no checked value; it passes only the style's name, and the check mark
        // is set from the caret's state when the menu opens.
        QAction* action = checkable(menu, title, false, [&window = window_, command] {
            window.editor()->core().formatting().format_text(command);
        }, shortcut);
        toggles.emplace_back(action, style.command);
        // `font()` returns a copy, so the changed font has to be set back on the action.
        QFont font = action->font();
        (font.*style.style)(true);
        action->setFont(font);
        // Gives, for the first style, "Bold (Ctrl+B)". It is set explicitly because the button
        // shows just a letter.
        action->setToolTip(title + QStringLiteral(" (") + shortcut + u')');
        add_letter_button(action, QString::fromLatin1(style.letter));
    }
    const std::pair<const char*, Qt::Alignment> alignments[] = {{"Left alignment", Qt::AlignLeft},
                                                                  {"Center alignment", Qt::AlignHCenter},
                                                                  {"Right alignment", Qt::AlignRight},
                                                                  {"Justify alignment", Qt::AlignJustify}};
    // The init-capture `alignment = alignment` copies the structured binding into the callback,
    // which runs long after the loop and its array are gone.
    for (const auto& [title, alignment] : alignments)
        add(menu, QString::fromUtf8(title), [&window = window_, alignment = alignment] {
            window.editor()->core().formatting().align(alignment);
        });
    // The check marks show the caret's formatting whenever the menu opens.
    QObject::connect(menu, &QMenu::aboutToShow, menu, guarded(QStringLiteral("Format"), [&window = window_, toggles] {
                         const Json& state = window.editor()->core().formatting().state();
                         // `toggles` is captured by value because the local vector ends with this
                         // method. Comparing with `true` checks an entry only for a real boolean
                         // true; a value of another kind leaves it unchecked.
                         for (const auto& [action, key] : toggles) action->setChecked(state[key] == true);
                     }));
    // The pointers to this action and the next are kept so that both can join the tool bar at the
    // end, after the alignment box; the menu order and the bar order differ.
    QAction* bullets = add(menu, QStringLiteral("• Bullets"), [&window = window_] {
        window.editor()->commands().toggle_list(QStringLiteral("bullet"));
    });
    QAction* numbering = add(menu, QStringLiteral("1. Numbering"), [&window = window_] {
        window.editor()->commands().toggle_list(QStringLiteral("number"));
    });
    add(menu, QStringLiteral("Paragraph settings…"), [&window = window_] { window.dialogs().paragraph_dialog(); });
    add(menu, QStringLiteral("Remove Space Between Paragraphs"), [&window = window_] { window.dialogs().remove_paragraph_spacing(); });
    add(menu, QStringLiteral("Remove Paragraph Spacing — Whole Manuscript"),
        [&window = window_] { window.dialogs().remove_paragraph_spacing(true); });
    add(menu, QStringLiteral("Title and author…"), [&window = window_] { window.dialogs().metadata_dialog(); });

    bar_.toolbar->addSeparator();
    bar_.alignment = new QComboBox;
    bar_.alignment->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"),
                              QStringLiteral("Justify")});
    // `activated` reports only a choice made by the user. Code that selects an entry to show the
    // caret's alignment therefore does not realign the text.
    QObject::connect(bar_.alignment, &QComboBox::activated, bar_.alignment, [&window = window_](int index) {
        // Must keep the order of the items added above: choosing "Right", index 2, applies the
        // third value, `Qt::AlignRight`.
        constexpr Qt::Alignment BY_INDEX[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        // Keeps the index inside the four-element array; -1, a box without a selection, is dropped
        // as well.
        if (index < 0 || index > 3) return;
        run_guarded(QStringLiteral("Alignment"), [&] { window.editor()->core().formatting().align(BY_INDEX[index]); });
    });
    bar_.toolbar->addWidget(bar_.alignment);
    place_with_icon(bullets, QStringLiteral("• Bullets"));
    place_with_icon(numbering, QStringLiteral("1. Numbering"));
}

void MenuBuilder::page_and_insert() {
    QMenu* page = menus_.page = window_.menuBar()->addMenu(QStringLiteral("&Page"));
    QAction* setup = add(page, QStringLiteral("Page setup…"), [&window = window_] { window.dialogs().page_setup(); });
    // Registers the name without the ellipsis for the same command, so a lookup by either spelling
    // is meant to reach one action.
    commands_.alias(QStringLiteral("Page setup"), QStringLiteral("Page setup…"));
    add(page, QStringLiteral("Headers and footers…"), [&window = window_] { window.dialogs().header_dialog(); });

    QMenu* insert = menus_.insert = window_.menuBar()->addMenu(QStringLiteral("&Insert"));
    add(insert, QStringLiteral("Table…"), [&window = window_] {
        // An editor may have no table commands, in which case the entry does nothing.
        if (editor::TableCommands* tables = window.editor()->tables()) tables->insert_dialog();
    });
    add(insert, QStringLiteral("Image…"), [&window = window_] { window.dialogs().insert_image(); });
    QMenu* text_box = menus_.text_box = insert->addMenu(QStringLiteral("Text Box"));
    add(text_box, QStringLiteral("Draw Text Box"), [&window = window_] { window.editor()->text_box_view().begin_draw_text_box(false); });
    add(text_box, QStringLiteral("Draw Multiple Text Boxes"),
        [&window = window_] { window.editor()->text_box_view().begin_draw_text_box(true); });
    add(text_box, QStringLiteral("Text Box"), [&window = window_] {
        // The read-only test sits in this callback, so nothing is inserted into a manuscript that
        // is read-only when the entry is chosen.
        if (!window.editor()->core().read_only()) window.editor()->text_box_view().insert_text_box();
    });

    // These three still go into `page`, created above, so they follow "Headers and footers…" there
    // although the Insert menu was begun in between.
    add(page, QStringLiteral("Set as Master First Page"),
        [&window = window_] { window.editor()->master_view().set_master_first_page(); });
    add(page, QStringLiteral("Edit Master First Page"),
        [&window = window_] { window.editor()->master_view().edit_master(QStringLiteral("first")); });
    add(page, QStringLiteral("Edit Master Following Page"),
        [&window = window_] { window.editor()->master_view().edit_master(QStringLiteral("following")); });

    add(insert, QStringLiteral("Special Character…"), [&window = window_] { window.dialogs().special_character_dialog(); });
    add(insert, QStringLiteral("Link…"), [&window = window_] { window.dialogs().link_dialog(); }, QStringLiteral("Ctrl+K"));
    insert->addSeparator();
    add(insert, QStringLiteral("Page Break"), [&window = window_] { window.editor()->core().special_text().insert_break(QStringLiteral("pageBreak")); },
        QStringLiteral("Ctrl+Return"));
    add(insert, QStringLiteral("Scene Break"), [&window = window_] { window.editor()->core().special_text().insert_break(QStringLiteral("sceneBreak")); },
        QStringLiteral("Ctrl+Shift+Return"));
    add(insert, QStringLiteral("Note at cursor"), [&window = window_] { window.notes().add_note(); },
        QStringLiteral("Ctrl+Alt+N"));
    add(insert, QStringLiteral("Optional hyphen"), on_editor(&editor::ViewCommands::insert_optional_hyphen),
        QStringLiteral("Ctrl+Alt+-"));
    add(insert, QStringLiteral("Remove optional hyphens"), [&window = window_] { window.editor()->core().special_text().remove_optional_hyphens(); });

    QMenu* table = menus_.table = window_.menuBar()->addMenu(QStringLiteral("Ta&ble"));
    table->setEnabled(false);
    QObject::connect(table, &QMenu::aboutToShow, table, guarded(QStringLiteral("Table"), [&window = window_, table] {
                         // The menu is filled afresh each time it opens. Without clearing it
                         // first, every opening would append another set of entries to the last
                         // one.
                         table->clear();
                         // An installed hook takes over the whole menu. Otherwise the active
                         // editor's table commands fill it, and with neither the menu stays empty.
                         if (const auto& fill = window.chrome().fill_table_menu)
                             fill(window, *table);
                         else if (editor::TableCommands* tables = window.editor()->tables())
                             tables->menu(*table);
                     }));

    // The starting check mark is read from the active project's settings, so a project must
    // already be available while the menus are built.
    menus_.page_numbers_action =
        checkable(page, QStringLiteral("Page Numbers"), page_numbers_enabled(window_.project().settings),
                  [&window = window_](bool checked) { window.dialogs().toggle_page_numbers(checked); });

    bar_.toolbar->addSeparator();
    // Reuses the menu's own action, so the button and the menu entry share one enabled state, icon
    // and callback.
    place_with_icon(setup, QStringLiteral("Page setup…"));
    // Adds the zoom box last. Anything placed on the bar by this builder after this call would end
    // up to the right of it.
    finish_toolbar();
}

void MenuBuilder::view() {
    QMenu* menu = menus_.view = window_.menuBar()->addMenu(QStringLiteral("&View"));
    menus_.notes_review = menu->addMenu(QStringLiteral("Notes / Review"));
    // Editing copies are a later part's; until it is installed both stay disabled.
    const NotesHooks& notes = window_.registry().get<NotesHooks>();
    add(menus_.notes_review, QStringLiteral("Import Editor Notes…"),
        notes.import_copy ? CommandCallback([&window = window_] { window.notes().import_editor_notes(); })
                          : CommandCallback());
    add(menus_.notes_review, QStringLiteral("Editing Copies…"),
        notes.show_history ? CommandCallback([&window = window_] { window.notes().show_editing_copies(); })
                           : CommandCallback());
    menus_.appearance = menu->addMenu(QStringLiteral("Appearance"));
    // Live once the workspace installed the appearance and the background.
    const AppearanceHooks& looks = window_.registry().get<AppearanceHooks>();
    // Left empty, these three register their commands unwired. Each group is filled only if its
    // hook is installed.
    CommandCallback page_appearance, night, background;
    if (looks.page_appearance) {
        page_appearance = [&window = window_] {
            // The hook being installed does not guarantee an appearance object, so the pointer is
            // tested on each run, here and for night mode.
            if (Appearance* appearance = window.appearance()) appearance->dialog();
        };
        night = [&window = window_](bool checked) {
            if (Appearance* appearance = window.appearance()) appearance->toggle_night(checked);
        };
    }
    if (looks.workspace_background) {
        background = [&window = window_] {
            // Unlike the page appearance, the background belongs to a session, so it is looked up
            // on the active one at each run and may be null.
            if (editor::WorkspaceBackground* shown = window.active_session()->workspace_background())
                shown->settings_dialog(&window);
        };
    }
    add(menus_.appearance, QStringLiteral("Page Appearance…"), std::move(page_appearance));
    menus_.night_action = checkable(menus_.appearance, QStringLiteral("Night Mode"), false, std::move(night));
    add(menus_.appearance, QStringLiteral("Workspace background…"), std::move(background));
    // The hook is copied into the callback and is given only the window, not the new checked
    // state, so it has to know for itself whether focus mode is on. In both branches the action
    // exists and holds F11.
    if (const auto& toggle = window_.chrome().toggle_focus_mode)
        menus_.focus_action = checkable(menu, QStringLiteral("Focus Mode"), false,
                                        [&window = window_, toggle] { toggle(window); }, QStringLiteral("F11"));
    else
        menus_.focus_action = checkable(menu, QStringLiteral("Focus Mode"), false, {}, QStringLiteral("F11"));

    menus_.view_group = new QActionGroup(&window_);
    // Exclusive, so exactly one arrangement can be checked at a time. `sync_view_mode_controls`
    // relies on this when it checks one action and leaves the others alone.
    menus_.view_group->setExclusive(true);
    const std::pair<const char*, const char*> modes[] = {
        {"print", "Print Layout"}, {"multiple", "Multiple Pages"}, {"writing", "Writing View"}};
    for (const auto& [mode, title] : modes) {
        // The map is empty only on the first pass, so "Print Layout" starts checked and the other
        // two do not.
        QAction* action = checkable(menu, QString::fromLatin1(title), menus_.view_mode_actions.empty(),
                                    [&window = window_, name = QString::fromLatin1(mode)] {
                                        window.view().set_document_view(name);
                                    });
        menus_.view_group->addAction(action);
        // The keys must match the names `current_document_view` returns; a mode without a key here
        // would leave the check marks as they were.
        menus_.view_mode_actions[QString::fromLatin1(mode)] = action;
    }
    menus_.view_mode_actions.at(QStringLiteral("print"))
        ->setToolTip(QStringLiteral("Show printed pages and fit a complete page in the window."));

    // The checked values given here and for notes, navigation and markers are only starting
    // states; `load_view_preferences` replaces them with the stored settings.
    menus_.ruler_action = checkable(menu, QStringLiteral("Show ruler"), true,
                                    [&window = window_](bool checked) { window.editor()->set_ruler_visible(checked); });
    menus_.notes_action = checkable(menu, QStringLiteral("Show notes"), false,
                                    [&window = window_](bool checked) { window.view().toggle_notes(checked); });
    menus_.navigation_action =
        checkable(menu, QStringLiteral("Navigation Pane"), false,
                  [&window = window_](bool checked) { window.view().set_navigation_visible(checked); });
    menus_.markers_action = checkable(menu, QStringLiteral("Show editing markers"), true,
                                      [&window = window_](bool checked) { window.dialogs().toggle_markers(checked); });
    // Changes only what the menu shows. The command was registered as "Show editing markers", and
    // that is the title to look it up by.
    menus_.markers_action->setText(QStringLiteral("Show Formatting Marks"));
    // Enabled while the active session has a spell checker (the status refresh follows it).
    checkable(menu, QStringLiteral("Spellcheck (English, US)"), true,
              [&window = window_](bool checked) { window.dialogs().toggle_spelling(checked); })
        ->setEnabled(false);
    add(menu, QStringLiteral("Personal dictionary…"), [&window = window_] { window.dialogs().personal_dictionary(); });
    const auto zoom = [&window = window_](int direction) {
        // The inner callback refers to the window itself and copies `direction`, so it stays valid
        // after this local helper is gone.
        return [&window, direction] { window.view().step_zoom(direction); };
    };
    QAction* in = add(menu, QStringLiteral("Zoom in"), zoom(1), QStringLiteral("Ctrl++"));
    QAction* out = add(menu, QStringLiteral("Zoom out"), zoom(-1), QStringLiteral("Ctrl+-"));
    // "+" is typed with Shift on most keyboards, so that press zooms too, and so do the keypad and
    // the platform's own zoom keys. Ctrl+= and Ctrl+Shift+= stay Subscript and Superscript: a key
    // bound to two commands runs neither.
    const auto keys = [](QAction& action, const QStringList& more, QKeySequence::StandardKey standard) {
        // The action's existing shortcut goes first because menus display the first of the list,
        // and because `setShortcuts` replaces everything the action had.
        QList<QKeySequence> all{action.shortcut()};
        for (const QKeySequence& key : QKeySequence::keyBindings(standard) +
                                           QList<QKeySequence>(more.begin(), more.end()))
            if (!all.contains(key)) all.push_back(key);  // a key listed twice would be ambiguous
        action.setShortcuts(all);
    };
    // Where the platform's zoom-in key is itself Ctrl++, that repeat is skipped and the action
    // ends up with Ctrl++, Ctrl+Shift++ and Ctrl+Num++.
    keys(*in,
         {QStringLiteral("Ctrl+Shift++"), QStringLiteral("Ctrl+Num++")},
         QKeySequence::ZoomIn);
    // The underscore is what Shift and the minus key type on many layouts, so it stands in for
    // Ctrl+- pressed with Shift.
    keys(*out, {QStringLiteral("Ctrl+Shift+_"), QStringLiteral("Ctrl+Num+-")}, QKeySequence::ZoomOut);
}

// ---- the "Formatting" tool bar ----

void MenuBuilder::start_toolbar() {
    QToolBar* toolbar = bar_.toolbar = new QToolBar(QStringLiteral("Formatting"), &window_);
    toolbar->setMovable(false);
    toolbar->setStyleSheet(workspace::TOOLBAR_STYLE);
    window_.addToolBar(toolbar);

    // Only the starting text; `update_mode` rewrites it as "  BOOK  " or "  DOCUMENT  " once a
    // manuscript is installed.
    bar_.mode_label = new QLabel(QStringLiteral("  BOOK  "));
    bar_.mode_label->setStyleSheet(QStringLiteral("font-weight:600;color:#245b55;padding:5px"));
    toolbar->addWidget(bar_.mode_label);

    bar_.font_picker = new QComboBox;
    bar_.font_picker->setMinimumWidth(160);
    bar_.font_picker->setToolTip(QStringLiteral("Font for selected text or new typing"));
    fill_font_picker(*bar_.font_picker);
    // Applies a family through the editor's character formatting, which is not built yet.
    bar_.font_picker->setEnabled(false);
    toolbar->addWidget(bar_.font_picker);

    bar_.size = new QSpinBox;
    bar_.size->setRange(5, 72);
    bar_.size->setValue(12);
    bar_.size->setSuffix(QStringLiteral(" pt"));
    // A spin box shows this text in place of its minimum, so the value 5 reads "Mixed" and 6 is
    // the smallest size shown as a number.
    bar_.size->setSpecialValueText(QStringLiteral("Mixed"));
    // Tab and the wheel do not move the focus into the box; only a click does.
    bar_.size->setFocusPolicy(Qt::ClickFocus);
    // The value is reported once the entry is finished. With tracking on, typing 72 would first
    // report 7, which is within the range.
    bar_.size->setKeyboardTracking(false);
    // Follows the caret once the formatting sync exists.
    bar_.size->setEnabled(false);
    toolbar->addWidget(bar_.size);
}

void MenuBuilder::add_letter_button(QAction* action, const QString& letter) {
    bar_.toolbar->addAction(action);
    // The button exists only after the action was added to the bar, so the lookup has to follow
    // `addAction`.
    auto* button = qobject_cast<QToolButton*>(bar_.toolbar->widgetForAction(action));
    if (!button) return;
    // Clicking a letter must not take the keyboard focus from the page, or typing would no longer
    // go to the text just formatted.
    button->setFocusPolicy(Qt::NoFocus);
    // Set on the button and not on the action, so the menu entry keeps its full title.
    button->setText(letter);
    // Every change of the action writes its title onto the button; the letter goes back on.
    QObject::connect(action, &QAction::changed, button, [button, letter] { button->setText(letter); });
}

void MenuBuilder::place_with_icon(QAction* action, const QString& title) {
    // A command shown on a row carries its icon (also in the menus) when it has one.
    if (action->icon().isNull()) {
        // The icon is looked up by the title passed in, not by the action's current text. An empty
        // name means there is none, and the button then shows the action's text.
        const QString name = workspace::command_icon(title);
        if (!name.isEmpty()) action->setIcon(workspace::icon(name));
    }
    bar_.toolbar->addAction(action);
}

void MenuBuilder::finish_toolbar() {
    bar_.toolbar->addSeparator();
    QComboBox* zoom = bar_.zoom_box = new QComboBox;
    // The percent is stored as item data because `findData` looks entries up by number. The steps
    // need to be ascending: `set_document_view` searches for the first larger entry, and
    // `step_zoom_list` treats the next index as the next larger zoom.
    for (const int percent : ZOOM_STEPS) zoom->addItem(QString::number(percent) + u'%', percent);
    // Selected before the signal is connected, so building the bar does not call the editor's
    // `set_zoom`.
    zoom->setCurrentIndex(int(std::find(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS), 100) - std::begin(ZOOM_STEPS)));
    // `currentIndexChanged` also fires for selections made in code, so `step_zoom_list` and
    // `load_view_preferences` change the zoom merely by choosing an entry. Code that wants only
    // the display to change has to block the signal.
    QObject::connect(zoom, &QComboBox::currentIndexChanged, zoom, [&window = window_, zoom](int index) {
        // An index of -1 means the selection was cleared, and there is no percent to apply.
        if (index < 0) return;
        const int percent = zoom->itemData(index).toInt();
        run_guarded(QStringLiteral("Zoom"), [&] { window.editor()->set_zoom(percent); });
    });
    bar_.toolbar->addWidget(zoom);
}

}  // namespace

void step_zoom_list(QComboBox& zoom_box, int direction, int percent) {
    if (zoom_box.count() == 0) return;
    // The starting point is the selected entry, then the entry equal to `percent`, then 100, then
    // the first one. With nothing selected in a list of 50, 75 and 100 and a `percent` of 75,
    // stepping in selects 100.
    int from = zoom_box.currentIndex();
    if (from < 0) from = zoom_box.findData(percent);
    if (from < 0) from = std::max(0, zoom_box.findData(100));
    // One step either way, held within the list: at the last entry a further step in gives the
    // same index, and no signal is sent. A direction of zero counts as a step out.
    const int to = std::clamp(from + (direction > 0 ? 1 : -1), 0, zoom_box.count() - 1);
    if (to != zoom_box.currentIndex()) zoom_box.setCurrentIndex(to);
}

void build_menus(MainWindow& window) {
    MenuBuilder builder(window);
    // The calls run in menu bar order, and `format` must also precede `page_and_insert`, which
    // adds to the tool bar that `format` creates.
    builder.file();
    builder.edit();
    builder.format();
    builder.page_and_insert();
    builder.view();
    build_crutch_menu(window);

    const ChromeHooks& chrome = window.chrome();
    // The optional hooks run last, when every menu, command and tool bar control made above
    // already exists for them to extend.
    if (chrome.expand_toolbars) chrome.expand_toolbars(window);
    if (chrome.install_formatting_commands) chrome.install_formatting_commands(window);
}

}  // namespace evrelle::shell
