/*
 * Builds a window's formatting, style, find and export commands with the file tool bar, then keeps
 * the controls in step with the selection. install() runs first and leaves its record in a child
 * object of the window; the other functions look that record up and return early without it or
 * without an editor. sync() reads the editor's formatting state and writes checks, tool tips,
 * texts and enabled states back. Style lists come from the active settings plus the personal
 * library, and the picker's list is refilled when a key over document, registry and library
 * revisions has changed.
 */
#include "workspace/essential_formatting.h"

#include "common/error.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/list_commands.h"
#include "editor/core/style_commands.h"
#include "editor/paged_editor.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "model/styles/style_editor.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/prompts.h"
#include "shell/style_library_access.h"
#include "shell/window_hooks.h"
#include "workspace/find_replace.h"
#include "shell/menu_accessibility.h"

#include <QAction>
#include <cstdint>
#include <QComboBox>
#include <QMenu>
#include <QSize>
#include <QSpinBox>
#include <QStyle>
#include <QTextDocument>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace evrelle::workspace {

// Qt takes a single & in a menu text as the mark of a shortcut letter, so a style called "Q&A"
// becomes "Q&&A" here and is shown as "Q&A" again.
QString menu_text(const QString& name) {
    QString text = name;
    return text.replace(u'&', QStringLiteral("&&"));
}

// ---- the active settings ----

ActiveSettings::ActiveSettings(shell::MainWindow& window) {
    // Needs a window that has an editor, since the pointer is used without a check.
    model::styles::StyleEditor& core = window.editor()->core().styles().editor();
    // While a text box supplies a context, editor_ points into what box_ holds, so the two must
    // live and go together; otherwise editor_ is the main document's style editor.
    box_ = core.text_box_context();
    editor_ = box_ ? box_.get() : &core;
}

ActiveSettings::~ActiveSettings() = default;

// With a text box open the settings come from the editor held by box_, so do not keep this
// reference longer than the object.
const Json& ActiveSettings::settings() const { return editor_->settings(); }

// Looks at the one paragraph the caret is in, however far a selection reaches.
QString ActiveSettings::caret_style() const { return model::styles::block_identity(editor_->cursor().block()); }

namespace {

using shell::MainWindow;

// Held as a child of the window, so the controls' record lives and dies with it.
class ControlsHolder : public QObject {
public:
    // The object name is what essentials() searches for; without it the record would exist but not
    // be found, and install() would build everything twice.
    explicit ControlsHolder(QObject* parent) : QObject(parent) { setObjectName(NAME); }
    static constexpr const char* NAME = "evrelleEssentialControls";
    EssentialControls controls;
};

const QString MY_STYLES = QStringLiteral("My Evrelle Styles");

// Reads the name from the definition in the settings passed in, so the same id can show another
// name in another document.
QString display_name(const Json& settings, const QString& ident) {
    return json_text(model::styles::definition(json_string(ident), settings), "displayName");
}

}  // namespace

// Reads the library afresh on each call and lets its errors through. The callers differ in their
// answer: the picker's command warns, the menu shows a disabled entry, and the picker's list
// leaves the library's styles out.
std::vector<Json> personal_styles(MainWindow& window) {
    std::vector<Json> styles;
    const OrderedJson stored = shell::library(window).read();
    for (const auto& [ident, spec] : stored.items()) {
        // The entry is a converted copy, so an id can be added below without touching the stored
        // data.
        Json entry = to_sorted(spec);
        if (!entry.is_object()) continue;
        // The library's key stands in for a missing id, so that later searches by id find the
        // style. An id already in the entry is kept, even if it differs from the key.
        if (!entry.contains("id")) entry["id"] = ident;
        styles.push_back(std::move(entry));
    }
    // Names are compared case-folded: "apple" comes before "Banana", where comparing the raw
    // letters would put the capital B (66) before the a (97). The stable sort keeps library order
    // for names that differ in case alone.
    std::stable_sort(styles.begin(), styles.end(), [](const Json& a, const Json& b) {
        return code_point_less(casefold(json_text(a, "displayName")), casefold(json_text(b, "displayName")));
    });
    return styles;
}

namespace {

void warn(MainWindow& window, const QString& title, const QString& text) {
    window.prompts().message(&window, {QMessageBox::Warning, title, text});
}

// Has to be true before read_only() or ActiveSettings is used, as both go through window.editor()
// without checking it.
bool has_editor(MainWindow& window) { return window.active_session() && window.active_session()->editor(); }

bool read_only(MainWindow& window) { return window.editor()->core().read_only(); }

// Runs a style or formatting step, then brings the controls up to date.
shell::CommandCallback then_sync(MainWindow& window, std::function<void(MainWindow&)> step) {
    // The step moves into the callback, which outlives this call. The mark follows any normal
    // return, even from a cancelled dialog; a step that throws skips it.
    return [&window, step = std::move(step)] {
        step(window);
        window.refresh().mark(shell::Change::format);
    };
}

// The name and value are captured by copy because the command runs long after the menu is built.
// Leaving out the value sends null, which is how the toggles and the two colour resets are issued.
shell::CommandCallback format_text(MainWindow& window, const QString& name, const Json& value = null_json()) {
    return then_sync(window, [name, value](MainWindow& w) { w.editor()->core().formatting().format_text(name, value); });
}

// The start colour is captured as a bare pointer, so callers must pass a string literal or other
// text that outlives the command.
shell::CommandCallback choose_colour(MainWindow& window, const QString& name, const QString& what, const char* start) {
    return then_sync(window, [name, what, start](MainWindow& w) {
        const std::optional<QColor> colour =
            w.prompts().color(&w, QStringLiteral("Choose ") + what, QColor(QLatin1String(start)));
        // A cancelled dialog leaves the text's colour as it was.
        if (!colour) return;
        // The colour is handed over as lower-case #rrggbb without alpha: (255, 245, 157) becomes
        // "#fff59d".
        w.editor()->core().formatting().format_text(name, json_string(colour->name(QColor::HexRgb).toLower()));
    });
}

// Gives null when there is no formatting tool bar or the action has no button on it; mark_mixed()
// accepts that.
QToolButton* button_of(MainWindow& window, QAction* action) {
    QToolBar* toolbar = window.formatting().toolbar;
    return toolbar ? qobject_cast<QToolButton*>(toolbar->widgetForAction(action)) : nullptr;
}

// A button on the file row whose text is fixed, whatever the action's text becomes.
void add_fixed_button(QToolBar& toolbar, QAction* action, const QString& text) {
    // Adding the action makes the tool bar create the button, so the button can be looked up only
    // afterwards.
    toolbar.addAction(action);
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(action));
    if (!button) return;
    button->setText(text);
    // Qt has the button copy the action's text on a change and then emits changed(), so setting
    // the text here comes last and wins. With the button as context, the connection ends when the
    // button is destroyed.
    QObject::connect(action, &QAction::changed, button, [button, text] { button->setText(text); });
}

void fill_format_menu(MainWindow& window, EssentialControls& controls, QMenu& format_menu) {
    shell::CommandRegistry& commands = window.commands();
    // These three commands must already be registered. They are recorded here so that sync() can
    // set their checks along with those of the toggles made below.
    for (const char* title : {"Bold", "Italic", "Underline"})
        controls.character_actions[QString::fromLatin1(title)] = &commands.at(QString::fromLatin1(title));

    QMenu* more = format_menu.addMenu(QStringLiteral("More font formatting"));
    // The first text is both the menu title and the key under which sync() looks the action up;
    // the second is the name passed to format_text. A title changed here but not in sync()'s table
    // would leave the action without updates, because sync() skips titles it cannot find.
    const std::pair<const char*, const char*> toggles[] = {
        {"Strikethrough", "strike"}, {"Subscript", "subscript"}, {"Superscript", "superscript"}};
    // Matched to the toggles by position: index 1 gives Subscript "Ctrl+=", and the empty text at
    // index 0 leaves Strikethrough without a shortcut.
    const char* shortcuts[] = {"", "Ctrl+=", "Ctrl+Shift+="};
    for (int i = 0; i < 3; ++i) {
        const QString title = QString::fromLatin1(toggles[i].first);
        QAction* action = commands.action(more, title, format_text(window, QString::fromLatin1(toggles[i].second)),
                                          QString::fromLatin1(shortcuts[i]));
        // Without this the check that sync() sets would not show in the menu.
        action->setCheckable(true);
        controls.character_actions[title] = action;
    }
    // Code in running text: the Code character style, set in the code face.
    QAction* code = commands.action(more, QStringLiteral("Code (character style)"), format_text(window, QStringLiteral("code")),
                                    QStringLiteral("Ctrl+Shift+C"));
    code->setCheckable(true);
    // The key is the action's own text, which has to equal the "Code (character style)" entry in
    // sync()'s table.
    controls.character_actions[code->text()] = code;
    commands.action(more, QStringLiteral("Clear character formatting"), format_text(window, QStringLiteral("clear")),
                    QStringLiteral("Ctrl+Space"));
    commands.action(more, QStringLiteral("Increase font size"),
                    then_sync(window, [](MainWindow& w) { w.editor()->core().formatting().change_size(1); }),
                    QStringLiteral("Ctrl+Shift+>"));
    commands.action(more, QStringLiteral("Decrease font size"),
                    then_sync(window, [](MainWindow& w) { w.editor()->core().formatting().change_size(-1); }),
                    QStringLiteral("Ctrl+Shift+<"));
    commands.action(more, QStringLiteral("Text color…"),
                    choose_colour(window, QStringLiteral("color"), QStringLiteral("color"), "#20251f"));
    commands.action(more, QStringLiteral("Highlight color…"),
                    choose_colour(window, QStringLiteral("highlight"), QStringLiteral("highlight"), "#fff59d"));
    // The resets use the same names as the two colour choosers, with null in place of a colour.
    commands.action(more, QStringLiteral("Automatic text color"), format_text(window, QStringLiteral("color")));
    commands.action(more, QStringLiteral("Remove highlight"), format_text(window, QStringLiteral("highlight")));

    QMenu* styles = controls.styles_menu = format_menu.addMenu(QStringLiteral("Paragraph style"));
    // Registers one command per built-in style under its fixed name. Later code finds these
    // actions by that name even after their visible text has changed, and relies on IDS and NAMES
    // having the same order.
    for (std::size_t i = 0; i < model::styles::IDS.size(); ++i) {
        const QString ident = QString::fromLatin1(model::styles::IDS[i]);
        commands.action(styles, QString::fromLatin1(model::styles::NAMES[i]),
                        then_sync(window, [ident](MainWindow& w) { w.editor()->core().styles().apply(ident); }));
    }
    // The hooks are read once, while the menu is filled, so the dialogs must be in the registry
    // before install() runs for their commands to be wired.
    const shell::StyleDialogHooks& dialogs = window.registry().get<shell::StyleDialogHooks>();
    // A command whose dialog is not installed stays disabled.
    const auto dialog_command = [&window](const std::function<void(MainWindow&)>& open) -> shell::CommandCallback {
        // An empty callback leaves the command unwired, and sync() then refuses to enable it
        // whatever the selection is.
        if (!open) return {};
        return then_sync(window, open);
    };
    controls.create_style_action =
        commands.action(styles, QStringLiteral("Create Style from Selection…"), dialog_command(dialogs.create));
    // This text is a first value: sync() replaces it with one that names the current style.
    controls.update_style_action = commands.action(
        styles, QStringLiteral("Update style to match selection"),
        then_sync(window, [](MainWindow& w) { w.editor()->core().styles().update_to_selection(); }));
    // Not wrapped in then_sync, because rename_style() refreshes the controls and rebuilds the
    // menu itself. The same holds for the delete command below.
    controls.rename_style_action = commands.action(styles, QStringLiteral("Rename Custom Style…"),
                                                   dialogs.ask_name ? shell::CommandCallback([&window] {
                                                       rename_style(window);
                                                   })
                                                                    : shell::CommandCallback());
    controls.delete_style_action =
        commands.action(styles, QStringLiteral("Delete Custom Style…"), [&window] { delete_style(window); });
    controls.manage_styles_action =
        commands.action(styles, QStringLiteral("Manage Styles…"), dialog_command(dialogs.manage));
    // Rebuilding on opening picks up styles that were added, renamed or stored in the library
    // since the last time.
    QObject::connect(styles, &QMenu::aboutToShow, styles,
                     shell::guarded(QStringLiteral("Styles"), [&window] { _rebuild_styles_menu(window); }));

    commands.action(&format_menu, QStringLiteral("Increase indent"),
                    then_sync(window, [](MainWindow& w) { w.editor()->core().formatting().change_indent(1); }),
                    QStringLiteral("Ctrl+M"));
    commands.action(&format_menu, QStringLiteral("Decrease indent"),
                    then_sync(window, [](MainWindow& w) { w.editor()->core().formatting().change_indent(-1); }),
                    QStringLiteral("Ctrl+Shift+M"));
}

void fill_edit_menu(MainWindow& window, QMenu& edit_menu) {
    shell::CommandRegistry& commands = window.commands();
    // The flag is the direction: false searches forward, true backward.
    commands.action(&edit_menu, QStringLiteral("Find Next"), [&window] { find(window, false); }, QStringLiteral("F3"));
    commands.action(&edit_menu, QStringLiteral("Find Previous"), [&window] { find(window, true); },
                    QStringLiteral("Shift+F3"));
    commands.action(&edit_menu, QStringLiteral("Paste without formatting"),
                    then_sync(window, [](MainWindow& w) { w.editor()->commands().paste_plain(); }), QStringLiteral("Ctrl+Shift+V"));
    // Live once the spacing clean-up's dialog is installed.
    if (const auto& cleanup = window.chrome().show_cleanup)
        commands.action(&edit_menu, QStringLiteral("Clean Up Spacing…"), [&window, cleanup] { cleanup(window); });
    else
        commands.action(&edit_menu, QStringLiteral("Clean Up Spacing…"));
}

QMenu* fill_file_menu(MainWindow& window, QMenu& file_menu) {
    shell::CommandRegistry& commands = window.commands();
    QAction& pdf = commands.at(QStringLiteral("Export &PDF…"));
    // The Export submenu takes the PDF command's place, so Exit stays the menu's last command.
    const QList<QAction*> entries = file_menu.actions();
    const qsizetype at = entries.indexOf(&pdf);
    // The neighbour has to be found before the PDF entry is removed. With entries [Print, PDF,
    // Exit] the index is 1 and the neighbour is Exit, so the submenu lands before Exit. If PDF is
    // last or absent this stays null, and Qt then appends the submenu.
    QAction* after_pdf = at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr;
    // Removing takes the action off the menu without deleting it, so the same action, with its
    // shortcut, can move into the submenu.
    file_menu.removeAction(&pdf);
    auto* export_menu = new QMenu(QStringLiteral("Export"), &file_menu);
    file_menu.insertMenu(after_pdf, export_menu);
    export_menu->addAction(&pdf);
    const shell::WindowHooks& hooks = window.hooks();
    // Whether the Word command and the editing copy are available is decided here, so their hooks
    // must be set before the menu is filled.
    commands.action(export_menu, QStringLiteral("Microsoft Word (.docx)…"),
                    hooks.write_docx ? shell::CommandCallback([&window] { shell::export_docx(window); })
                                     : shell::CommandCallback());
    commands.action(export_menu, QStringLiteral("Editing Copy"),
                    hooks.create_copy ? shell::CommandCallback([&window] { shell::create_editing_copy(window); })
                                      : shell::CommandCallback());
    QAction* preview = commands.action(&file_menu, QStringLiteral("Print preview…"), [&window] { shell::print_preview(window); });
    // The registry adds new commands at the end of the menu; taking the entry off and inserting it
    // again puts it directly above Export.
    file_menu.removeAction(preview);
    file_menu.insertAction(export_menu->menuAction(), preview);
    return export_menu;
}

void make_file_toolbar(MainWindow& window, EssentialControls& controls, QMenu& export_menu) {
    QToolBar* toolbar = controls.file_toolbar = new QToolBar(QStringLiteral("File and editing"), &window);
    toolbar->setObjectName(QStringLiteral("fileToolbar"));
    toolbar->setMovable(false);
    // The new bar goes before the formatting bar when there is one.
    if (QToolBar* formatting = window.formatting().toolbar) window.insertToolBar(formatting, toolbar);
    else window.addToolBar(toolbar);

    QComboBox* picker = controls.style_picker = new QComboBox;
    picker->setAccessibleName(QStringLiteral("Paragraph style"));
    picker->setToolTip(QStringLiteral("Reusable paragraph style"));
    picker->setMinimumWidth(150);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so sync() can move
    // the picker without applying a style. Choosing the entry already shown applies its style
    // again.
    QObject::connect(picker, &QComboBox::activated, picker, [&window, picker](int index) {
        // The item data holds the style's id, since display names can change and need not be
        // unique.
        const QString ident = picker->itemData(index).toString();
        shell::run_guarded(QStringLiteral("Paragraph style"), [&] { _apply_picker_style(window, ident); });
    });
    toolbar->addWidget(picker);

    QToolButton* export_button = controls.export_button = new QToolButton;
    export_button->setText(QStringLiteral("Export"));
    export_button->setAccessibleName(QStringLiteral("Export"));
    export_button->setMenu(&export_menu);
    // There is no default action behind the button, so a click anywhere on it opens the menu.
    export_button->setPopupMode(QToolButton::InstantPopup);
    shell::open_menu_on_accessible_press(*export_button);
    toolbar->addWidget(export_button);

    // The markers action belongs to the window's menus, which therefore have to be built before
    // this tool bar.
    QAction* markers = window.menus().markers_action;
    markers->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+8")));
    add_fixed_button(*toolbar, markers, QStringLiteral("¶"));
    add_fixed_button(*toolbar, &window.commands().at(QStringLiteral("Find and Replace…")), QStringLiteral("Replace"));
}

// Sets the button's `mixed` property, re-polishing only when it flips.
void mark_mixed(QToolButton* button, bool mixed) {
    // An unset property reads as false, so a button that was never mixed is left alone, and so is
    // a null button.
    if (!button || button->property("mixed").toBool() == mixed) return;
    button->setProperty("mixed", mixed);
    // Style sheet rules that test a property are evaluated when a widget is polished, so the new
    // value would not show without this pair of calls.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// The formatting state puts this text in place of a value when the selection has several. It is
// itself a string, so code that accepts strings, such as the font lookup, must test for it
// separately.
const QString MIXED = QStringLiteral("mixed");

bool is_mixed(const Json& value) { return value.is_string() && json_text(value) == MIXED; }

}  // namespace

EssentialControls* essentials(MainWindow& window) {
    // ControlsHolder has no Q_OBJECT, so findChild cannot search for its type. The name finds the
    // object, and the dynamic cast confirms what it is.
    auto* holder = dynamic_cast<ControlsHolder*>(
        window.findChild<QObject*>(QLatin1String(ControlsHolder::NAME), Qt::FindDirectChildrenOnly));
    return holder ? &holder->controls : nullptr;
}

void install(MainWindow& window, QMenu& format_menu, QMenu& edit_menu, QMenu& file_menu) {
    // A second call does nothing, which keeps commands and tool bars from being added twice.
    if (essentials(window)) return;
    EssentialControls& controls = (new ControlsHolder(&window))->controls;
    fill_format_menu(window, controls, format_menu);
    fill_edit_menu(window, edit_menu);
    // The file menu comes before the tool bar because the Export button opens the submenu made
    // here.
    QMenu* export_menu = fill_file_menu(window, file_menu);
    make_file_toolbar(window, controls, *export_menu);
    if (window.active_session()) {
        window.active_session()->search_text.clear();
        window.active_session()->search_case = false;
    }
    // Fills the picker and starts it on Normal; the sync() at the end then puts the real style in.
    // Without an editor these three calls return at once.
    _sync_style_picker(window, QStringLiteral("normal"));
    _rebuild_styles_menu(window);
    sync(window);
}

void sync(MainWindow& window) {
    EssentialControls* controls = essentials(window);
    if (!controls || !has_editor(window)) return;
    editor::PagedEditor& editor = *window.editor();
    const Json& state = editor.core().formatting().state();

    // Subscript and Superscript share one key, whose value is a text; the other keys hold
    // booleans.
    static const std::pair<const char*, const char*> TOGGLES[] = {
        {"Bold", "bold"},           {"Italic", "italic"},       {"Underline", "underline"},
        {"Strikethrough", "strike"}, {"Subscript", "vertical"}, {"Superscript", "vertical"},
        {"Code (character style)", "code"}};
    for (const auto& [title_text, key] : TOGGLES) {
        const QString title = QString::fromLatin1(title_text);
        const auto found = controls->character_actions.find(title);
        if (found == controls->character_actions.end()) continue;
        QAction* action = found->second;
        const Json& value = json_member(state, key, null_json());
        const bool vertical = std::string_view(key) == "vertical";
        // The value "subscript" matches the title "Subscript" without regard to case and so checks
        // that action and not Superscript. A mixed value matches neither, so both end up unchecked
        // and marked as mixed.
        const bool checked = vertical ? (value.is_string() && json_text(value).compare(title, Qt::CaseInsensitive) == 0)
                                      : value.is_boolean() && value.get<bool>();
        const bool mixed = is_mixed(value);
        action->setChecked(checked);
        action->setToolTip(mixed ? QStringLiteral("Mixed selection · ") + title : title);
        mark_mixed(button_of(window, action), mixed);
    }

    shell::FormattingToolbar& bar = window.formatting();
    if (bar.size) {
        const Json& size = json_member(state, "size", null_json());
        // Stays empty when the state has neither a number nor "mixed", and the size box then keeps
        // what it shows. Mixed sizes show the box's minimum.
        std::optional<int> shown;
        if (is_mixed(size)) shown = bar.size->minimum();
        else if (const std::optional<double> points = json_number(size))
            // The spin box clamps the rest; rint rounds a tie to the even neighbour.
            shown = int(std::clamp(std::rint(*points), -1.0, 1000.0));
        // By now 12.5 has become 12, 13.5 has become 14 and 5000 has become 1000; clamping before
        // the cast keeps a huge number from overflowing int.
        if (shown) {
            // Unblocked, setValue would emit valueChanged just as if the user had entered the
            // size.
            const QSignalBlocker blocker(bar.size);
            bar.size->setValue(*shown);
        }
    }
    if (bar.font_picker) {
        const Json& font = json_member(state, "font", null_json());
        const QSignalBlocker blocker(bar.font_picker);
        // Index -1 clears the choice. It is used for mixed or missing fonts, and findText returns
        // it for a font that is not in the list.
        bar.font_picker->setCurrentIndex(font.is_string() && !is_mixed(font)
                                             ? bar.font_picker->findText(json_text(font), Qt::MatchExactly)
                                             : -1);
    }

    const Json& style = json_member(state, "style", null_json());
    const QString style_id = json_text(style);
    // Must precede the use of the display names below, because this call also renews them when the
    // styles have changed.
    _sync_style_picker(window, style_id);

    shell::CommandRegistry& commands = window.commands();
    // A missing style counts as mixed too: the commands that act on one style need a definite id.
    const bool mixed_style = is_mixed(style) || !style.is_string();
    const bool editable = !editor.core().read_only();
    QString current_name = QStringLiteral("mixed styles");
    if (!mixed_style) {
        const auto known = controls->_display_names.find(style_id);
        if (known != controls->_display_names.end()) current_name = known->second;
        else current_name = display_name(ActiveSettings(window).settings(), style_id);
    }
    controls->update_style_action->setText(menu_text(QStringLiteral("Update “%1” to Match Selection").arg(current_name)));
    // Both conditions are needed, since an unwired command would otherwise be enabled by a fitting
    // selection.
    const auto enable = [&commands](QAction* action, bool on) { action->setEnabled(commands.wired(action) && on); };
    enable(controls->update_style_action, !mixed_style && editable);
    // Renaming and deleting need a single custom style, while updating also accepts a built-in
    // one. Create and manage depend just on the document being editable.
    const bool custom = !mixed_style && !model::styles::is_builtin(style);
    enable(controls->rename_style_action, !mixed_style && editable && custom);
    enable(controls->delete_style_action, !mixed_style && editable && custom);
    enable(controls->create_style_action, editable);
    enable(controls->manage_styles_action, editable);

    // The state gives the alignment as an integer that must equal a button's flag; a mixed
    // selection gives a text, so no button is checked.
    const Json& alignment = json_member(state, "alignment", null_json());
    for (const auto& [action, flag] : controls->alignment_buttons)
        action->setChecked(alignment.is_number_integer() && alignment.get<int>() == flag);

    const Json& list = json_member(state, "list", null_json());
    // The bullet character lies outside Latin-1, which is why these titles are read as UTF-8
    // below, unlike the others.
    const std::pair<const char*, const char*> lists[] = {{"• Bullets", "bullet"}, {"1. Numbering", "number"}};
    for (const auto& [title, kind] : lists)
        if (QAction* action = commands.find(QString::fromUtf8(title))) {
            // These commands are looked up by title rather than made here, so they are made
            // checkable at the point where a check is set.
            action->setCheckable(true);
            action->setChecked(list.is_string() && json_text(list) == QLatin1String(kind));
        }

    for (const auto& [key, button] : controls->color_buttons) {
        const Json& value = json_member(state, to_std(key), null_json());
        const QString shown = value.is_string() ? json_text(value) : QString();
        // The property remembers what was drawn last and saves making an icon on every sync. A
        // button without it reads as empty, so it keeps its first icon and tool tip until a colour
        // appears.
        if (button->property("swatch").toString() == shown) continue;
        button->setProperty("swatch", shown);
        const QString what = key == QLatin1String("color") ? QStringLiteral("Text color") : QStringLiteral("Text highlight");
        const QString tip = what + QStringLiteral(": ") + (shown.isEmpty() ? QStringLiteral("Automatic / none") : shown);
        // The tool tip goes on the action when there is one, because the button takes its texts
        // from its default action.
        QAction* action = button->defaultAction();
        if (action && controls->swatch) action->setIcon(controls->swatch(key, shown));
        if (action) action->setToolTip(tip);
        else button->setToolTip(tip);
    }
}

namespace {

std::uint64_t library_revision(MainWindow& window) {
    try {
        return shell::library(window).revision();
    } catch (const Error&) {
        // A window without a data folder has no library; nothing about it ever moves.
        return 0;
    }
}

// Rebuilds the style entries, display names and the style commands' texts when the styles moved
// since they were built last.
void follow_styles(MainWindow& window, EssentialControls& controls) {
    const ActiveSettings active(window);
    const Json& settings = active.settings();
    QTextDocument& document = active.editor().document();
    // Another document changes the address, an edited style the registry revision, and a changed
    // personal style the library revision. The base font and size are compared as well.
    Json key = Json::array({reinterpret_cast<std::uintptr_t>(&document), model::styles::registry_revision(document),
                            library_revision(window), json_member(settings, "font", null_json()),
                            json_member(settings, "fontSize", null_json())});
    // This is the usual way out, and it keeps the frequent calls from sync() from reading the
    // library's styles again.
    if (key == controls._styles_key) return;

    // The new lists are built in local variables and moved into the record at the end. An
    // exception on the way leaves the old lists with the old key, so the next call tries again.
    std::vector<std::pair<QString, QString>> entries;
    std::map<QString, QString> names;
    for (const Json& entry : model::styles::style_entries(settings)) {
        entries.emplace_back(json_text(entry, "id"), json_text(entry, "displayName"));
        names.emplace(entries.back());
    }
    try {
        // Library styles are compared with the document's own entries alone. With 9 own styles and
        // 3 in the library, one of them sharing an id, the list ends with 11 entries and the
        // document's version of the shared style is the one listed.
        const std::size_t own = entries.size();
        for (const Json& spec : personal_styles(window)) {
            const QString ident = json_text(spec, "id");
            const auto listed = std::find_if(entries.begin(), entries.begin() + std::ptrdiff_t(own),
                                             [&](const auto& entry) { return entry.first == ident; });
            if (listed == entries.begin() + std::ptrdiff_t(own)) entries.emplace_back(ident, json_text(spec, "displayName"));
        }
    } catch (const std::exception&) {
        // An unreadable library only leaves its styles out; applying one reports it.
    }
    shell::CommandRegistry& commands = window.commands();
    // The actions are found by their fixed built-in names, while the text they show follows the
    // document's display name.
    for (std::size_t i = 0; i < model::styles::IDS.size(); ++i)
        if (QAction* action = commands.find(QString::fromLatin1(model::styles::NAMES[i])))
            action->setText(menu_text(display_name(settings, QString::fromLatin1(model::styles::IDS[i]))));
    controls._style_entries = std::move(entries);
    controls._display_names = std::move(names);
    controls._styles_key = std::move(key);
}

}  // namespace

void _sync_style_picker(MainWindow& window, const QString& current_style) {
    EssentialControls* controls = essentials(window);
    if (!controls || !has_editor(window)) return;
    // Runs before the check for a picker, so that the display names used by sync() stay current
    // even without one.
    follow_styles(window, *controls);
    if (!controls->style_picker) return;
    QComboBox& picker = *controls->style_picker;
    const QSignalBlocker blocker(&picker);
    // Refilling drops the selection, so it happens just when the list differs from the one the
    // picker was filled with.
    if (controls->_style_entries != controls->_style_picker_signature) {
        picker.clear();
        for (const auto& [ident, name] : controls->_style_entries) {
            picker.addItem(name, ident);
            picker.setItemData(picker.count() - 1, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        }
        controls->_style_picker_signature = controls->_style_entries;
    }
    // An empty id still refreshes the list above but leaves the selection to the picker.
    if (current_style.isEmpty()) return;
    // findData also gives -1 for an id that is not listed, so the picker then shows no style
    // rather than a wrong one.
    picker.setCurrentIndex(current_style == MIXED ? -1 : picker.findData(current_style));
}

void _apply_picker_style(MainWindow& window, const QString& ident) {
    if (ident.isEmpty() || !has_editor(window) || read_only(window)) return;
    bool own = false;
    {
        // The inner block ends the text box's context before a style is applied; what is needed
        // later is copied into own.
        const ActiveSettings active(window);
        own = model::styles::registry(active.settings()).contains(to_std(ident));
    }
    editor::StyleCommands& styles = window.editor()->core().styles();
    // A style the document already has is applied by id, so the document's version wins over a
    // library style with the same id. Otherwise the whole stored definition is passed on.
    if (own) {
        styles.apply(ident);
    } else {
        std::vector<Json> personal;
        try {
            // The library is read again because it may have changed since the picker was filled; a
            // style that has gone from it applies nothing.
            personal = personal_styles(window);
        } catch (const Error& error) {
            warn(window, MY_STYLES, error.message());
            return;
        }
        const auto found = std::find_if(personal.begin(), personal.end(),
                                        [&](const Json& spec) { return json_text(spec, "id") == ident; });
        if (found == personal.end()) return;
        styles.apply_saved(*found);
    }
    sync(window);
}

void _rebuild_styles_menu(MainWindow& window) {
    EssentialControls* controls = essentials(window);
    if (!controls || !has_editor(window)) return;
    QMenu& menu = *controls->styles_menu;
    // The submenus of the last build go once their signals are done.
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The submenu's entry comes off at once, while the submenu itself lives until control
        // returns to the event loop.
        menu.removeAction(old->menuAction());
        old->deleteLater();
    }
    // Qt deletes actions that the menu owns and no other widget shows. That disposes of the custom
    // style entries of the last build, and it means that the command actions added again below
    // must not be owned by this menu.
    menu.clear();
    shell::CommandRegistry& commands = window.commands();
    const ActiveSettings active(window);
    for (const Json& entry : model::styles::style_entries(active.settings())) {
        const QString ident = json_text(entry, "id");
        const QString name = menu_text(json_text(entry, "displayName"));
        const auto builtin = std::find(model::styles::IDS.begin(), model::styles::IDS.end(), to_std(ident));
        if (builtin != model::styles::IDS.end()) {
            // The position in IDS selects the fixed name in NAMES, and with it the registered
            // action, which keeps its callback.
            QAction& action = commands.at(QString::fromLatin1(model::styles::NAMES[std::size_t(builtin - model::styles::IDS.begin())]));
            action.setText(name);
            menu.addAction(&action);
            continue;
        }
        // Custom styles have no registered command, so each gets a plain action with its own copy
        // of the id, its own error guard and its own sync.
        QAction* action = menu.addAction(name);
        QObject::connect(action, &QAction::triggered, action, [&window, ident] {
            shell::run_guarded(QStringLiteral("Paragraph style"), [&] {
                window.editor()->core().styles().apply(ident);
                sync(window);
            });
        });
    }
    menu.addSeparator();
    try {
        const std::vector<Json> personal = personal_styles(window);
        if (!personal.empty()) {
            // Being a direct child of the menu is what lets the next rebuild find this submenu and
            // remove it.
            QMenu* submenu = new QMenu(MY_STYLES, &menu);
            menu.addMenu(submenu);
            const bool editable = !read_only(window);
            for (const Json& spec : personal) {
                QAction* action = submenu->addAction(menu_text(json_text(spec, "displayName")));
                action->setEnabled(editable);
                // The definition is captured by copy, because the list read from the library is
                // gone when the entry is clicked.
                QObject::connect(action, &QAction::triggered, action, [&window, spec] {
                    shell::run_guarded(QStringLiteral("Paragraph style"), [&] {
                        window.editor()->core().styles().apply_saved(spec);
                        sync(window);
                    });
                });
            }
        }
    } catch (const std::exception&) {
        // A failed read costs just the submenu: the style entries above are already in place and
        // the commands below still follow.
        menu.addAction(QStringLiteral("My Evrelle Styles unavailable — open Manage Styles"))->setEnabled(false);
    }
    // clear() took these commands off the menu, so they are added again after the styles, in the
    // order given here.
    for (QAction* action : {controls->create_style_action, controls->manage_styles_action, controls->update_style_action,
                            controls->rename_style_action, controls->delete_style_action})
        menu.addAction(action);
}

namespace {

// The caret paragraph's custom style as (id, display name); none for a built-in one. The box's
// stand-in is gone again before the caller asks anything.
std::optional<std::pair<QString, QString>> caret_custom_style(MainWindow& window) {
    const ActiveSettings active(window);
    const QString ident = active.caret_style();
    if (model::styles::is_builtin(json_string(ident))) return std::nullopt;
    return std::pair{ident, display_name(active.settings(), ident)};
}

}  // namespace

void rename_style(MainWindow& window) {
    if (!has_editor(window) || read_only(window)) return;
    const auto& ask_name = window.registry().get<shell::StyleDialogHooks>().ask_name;
    if (!ask_name) return;
    // The id and name are copies taken before the dialog opens, so the rename applies to the style
    // the caret was in at that moment.
    const std::optional<std::pair<QString, QString>> style = caret_custom_style(window);
    if (!style) return;
    const auto& [ident, name] = *style;
    const std::optional<QString> chosen = ask_name(window, QStringLiteral("Rename Style"), name);
    if (!chosen) return;
    try {
        // A refusal arrives as an Error whose message is shown to the user; the controls are then
        // left as they were.
        window.editor()->core().styles().rename(ident, *chosen);
    } catch (const Error& error) {
        warn(window, QStringLiteral("Style name"), error.message());
        return;
    }
    sync(window);
    // sync() brings the picker and the command texts up to date but does not touch the entries of
    // the style menu.
    _rebuild_styles_menu(window);
}

void delete_style(MainWindow& window) {
    if (!has_editor(window) || read_only(window)) return;
    const std::optional<std::pair<QString, QString>> style = caret_custom_style(window);
    if (!style) return;
    const auto& [ident, name] = *style;
    shell::Message question{QMessageBox::Question, QStringLiteral("Delete paragraph style"),
                            QStringLiteral("Delete “%1”?\n\nParagraphs using it will keep their current appearance and "
                                           "become Normal paragraphs with direct formatting.")
                                .arg(name),
                            {}, {}, QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    // Any answer other than Yes keeps the style.
    if (window.prompts().message(&window, question) != QMessageBox::Yes) return;
    try {
        // The id was taken before the question was asked. If the core refuses, its message is
        // shown and neither the controls nor the menu are rebuilt.
        window.editor()->core().styles().delete_style(ident);
    } catch (const Error& error) {
        warn(window, QStringLiteral("Delete style"), error.message());
        return;
    }
    sync(window);
    _rebuild_styles_menu(window);
}

}  // namespace evrelle::workspace
