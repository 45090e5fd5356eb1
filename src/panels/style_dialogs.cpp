/*
 * Builds the modal dialogs for naming, creating, editing and managing styles, and passes their
 * results to the editor's style commands or to the personal style library. Definitions travel as
 * Json: edit_definition returns a changed copy without saving it, and its caller decides where the
 * copy goes. Each dialog starts from popup, gets its widgets and is run through the main window's
 * prompts, which window_of finds by climbing the parent chain. The manager keeps a vector of
 * definitions in step with its list rows and refills both after an action. Paragraph lengths are
 * stored in twentieths of a point and shown in points.
 */
#include "panels/style_dialogs.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "editor/paged_editor.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/font_picker.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/style_library_access.h"
#include "theme/popup_style.h"
#include "workspace/essential_formatting.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace evrelle::panels {

namespace {

using shell::MainWindow;

// Longest style name the name field takes, in code points.
constexpr int MAX_NAME = 80;

// Counts code points, as the style layer does; a length limit in UTF-16 units could split a
// surrogate pair or refuse a name the layer accepts.
class NameLength : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid makes the line edit refuse the keystroke or paste that would pass the limit. Eighty
    // emoji outside the basic plane take 160 UTF-16 units and still pass. An empty name is
    // Acceptable here; name_dialog handles that case by disabling its save button.
    State validate(QString& input, int&) const override {
        return code_point_count(input) > MAX_NAME ? Invalid : Acceptable;
    }
};

// The program's own Error supplies its message directly; the text of another exception is read as
// UTF-8.
QString error_text(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
    return QString::fromUtf8(error.what());
}

// The parent has to sit inside a main window, because window_of throws otherwise; the same holds
// for ask and run.
void warn(QWidget* parent, const QString& title, const QString& text) {
    window_of(parent).prompts().message(parent, {QMessageBox::Warning, title, text});
}

// True only for an explicit Yes, so another way of closing the question counts as a refusal.
bool ask(QWidget* parent, const QString& title, const QString& text) {
    const shell::Message question{QMessageBox::Question, title, text, {}, {}, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No};
    return window_of(parent).prompts().message(parent, question) == QMessageBox::Yes;
}

// Cancel, Escape and a reject triggered by the session all come back as false.
bool run(QWidget* parent, QDialog& dialog) { return window_of(parent).prompts().run(dialog) == QDialog::Accepted; }

// Made without a parent; adding the label to a dialog's layout hands it over to that dialog.
QLabel* hint(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("popupHint"));
    label->setWordWrap(true);
    return label;
}

// The role is only an object name, not a button box role, so a click does nothing until the caller
// connects it.
QPushButton* button(const QString& text, const char* role) {
    auto* made = new QPushButton(text);
    made->setObjectName(QLatin1String(role));
    return made;
}

// One decimal holds a length to 0.1 pt, which is two of the twentieths a definition stores. A
// value set outside the range is clamped to the nearer limit, and edit_definition relies on that
// for missing values.
QDoubleSpinBox* spin(double minimum, double maximum) {
    auto* box = new QDoubleSpinBox;
    box->setDecimals(1);
    box->setRange(minimum, maximum);
    return box;
}

// A whole number stays an integer in the definition.
Json number(double value) {
    // 12.0 is stored as the integer 12, while 12.5 stays a floating-point number. The tolerance
    // lets arithmetic noise such as 11.9999999999 still count as 12.
    const double whole = std::round(value);
    if (std::abs(value - whole) < 1e-9) return Json(static_cast<std::int64_t>(whole));
    return Json(value);
}

// An entry that yields no number reads as 0, so a definition without an indent shows an indent of
// 0.
double value_of(const Json& object, const char* key) {
    return json_number(json_member(object, key, null_json())).value_or(0.0);
}

// The type is tested before get<bool>, so null or a number reads as false instead of raising a
// type error.
bool flag_of(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_boolean() && value.get<bool>();
}

// Completed over Normal's defaults of the active settings, so a partial personal style shows
// (and saves) the values it takes when applied.
Json complete(MainWindow& window, const Json& spec) {
    const workspace::ActiveSettings active(window);
    return model::styles::normalized_spec(json_member(spec, "id", null_json()), spec, active.settings());
}

}  // namespace

// Starts at the parent itself and climbs, so it works from the main window and also from a dialog
// opened over another dialog. A null parent, or a chain without a main window, ends in the
// exception; there is no null result to test for.
shell::MainWindow& window_of(QWidget* parent) {
    for (QWidget* widget = parent; widget; widget = widget->parentWidget())
        if (auto* window = qobject_cast<MainWindow*>(widget)) return *window;
    throw Error("A style dialog needs the main window.");
}

model::StyleLibrary& library(MainWindow& window) { return shell::library(window); }

// Makes an empty modal dialog with its main layout, which the caller fills and runs. The layout
// belongs to the dialog, so made.layout must not be used once made.dialog has been destroyed.
Popup popup(QWidget* parent, const QString& title) {
    Popup made{std::make_unique<QDialog>(parent), nullptr};
    QDialog& dialog = *made.dialog;
    workspace::_style_evrelle_popup(&dialog, title);
    dialog.setFont(QFont(fonts::interface_font_family(), 10));
    dialog.setModal(true);
    dialog.setMinimumWidth(460);
    made.layout = new QVBoxLayout(&dialog);
    made.layout->setContentsMargins(22, 18, 22, 18);
    made.layout->setSpacing(12);
    if (auto* window = qobject_cast<MainWindow*>(parent))
        if (shell::DocumentSession* session = window->active_session()) {
            // A popup whose parent is the main window itself is rejected when the session ends or
            // is replaced, which its caller sees as an ordinary cancel. The dialog is the
            // receiver, so the connections disappear with it.
            QObject::connect(session, &shell::DocumentSession::ending, &dialog, &QDialog::reject);
            QObject::connect(session, &shell::DocumentSession::replacing, &dialog, &QDialog::reject);
        }
    return made;
}

// Adds the closing row at the bottom of the layout, so it has to be called after the other widgets
// are in place. Both buttons only close the dialog; checking and saving are left to the code that
// runs it.
QDialogButtonBox* buttons(QDialog& dialog, QVBoxLayout& layout, const QString& title) {
    auto* box = new QDialogButtonBox;
    QPushButton* save = box->addButton(title, QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("popupPrimary"));
    save->setDefault(true);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("popupSecondary"));
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(box);
    return box;
}

// Returns the trimmed name and whether the personal library was chosen; without scope that bool is
// false. The result is none when the dialog is cancelled or the name is blank.
std::optional<std::pair<QString, bool>> name_dialog(QWidget* parent, const QString& title, const QString& initial,
                                                    bool scope) {
    Popup made = popup(parent, title);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(initial);
    name->setObjectName(QStringLiteral("popupInput"));
    // QLineEdit does not take ownership of a validator, so the field is made its parent and
    // deletes it.
    name->setValidator(new NameLength(name));
    form->addRow(QStringLiteral("Style name"), name);
    QComboBox* where = nullptr;
    if (scope) {
        where = new QComboBox;
        where->setObjectName(QStringLiteral("popupCombo"));
        where->addItems({QStringLiteral("This Document"), QStringLiteral("My Evrelle Styles")});
        form->addRow(QStringLiteral("Save in"), where);
    }
    made.layout->addLayout(form);
    if (scope)
        made.layout->addWidget(hint(QStringLiteral("Personal styles are available in other documents on this computer.\n"
                                                   "A copy travels with each document where you use the style.")));
    // The accept button is the first one in the box, so this is the save button that follows the
    // text.
    QAbstractButton* save = buttons(*made.dialog, *made.layout)->buttons().first();
    const auto update = [name, save] { save->setEnabled(!name->text().trimmed().isEmpty()); };
    // Called once by hand because textChanged does not fire for the initial text; otherwise an
    // empty start would leave the button enabled.
    update();
    QObject::connect(name, &QLineEdit::textChanged, save, shell::guarded(QStringLiteral("Styles"), update));
    name->selectAll();
    name->setFocus();
    if (!run(parent, *made.dialog)) return std::nullopt;
    const QString chosen = name->text().trimmed();
    // The blank test is repeated on the result, because run reports only that the dialog was
    // accepted, not what the field held.
    if (chosen.isEmpty()) return std::nullopt;
    return std::make_pair(chosen, where && where->currentIndex() == 1);
}

// Does nothing without a session or in a read-only editor. The session is tested first, so the
// editor is reached only when a document is open.
void create(MainWindow& window) {
    if (!window.active_session() || window.editor()->core().read_only()) return;
    const auto chosen = name_dialog(&window, QStringLiteral("Create Style from Selection"));
    if (!chosen) return;
    try {
        // The library is fetched only when the user chose it, and null is passed otherwise. Doing
        // this inside the try gives a failure to open the library the same warning as a failure to
        // create the style.
        model::StyleLibrary* personal = chosen->second ? &panels::library(window) : nullptr;
        window.editor()->core().styles().create_from_selection(chosen->first, personal);
    } catch (const std::exception& error) {
        warn(&window, QStringLiteral("Create style"), error_text(error));
    }
}

// Shows a definition in a text tab and a paragraph tab and returns an edited copy, or none on
// cancel. The given spec is not changed and nothing is saved here, so the same dialog serves
// document and personal styles.
std::optional<Json> edit_definition(QWidget* parent, const Json& spec) {
    Popup made = popup(parent, QStringLiteral("Modify Style — ") + json_text(spec, "displayName"));
    auto* tabs = new QTabWidget;
    made.layout->addWidget(tabs);
    // The form belongs to its page and the page to the tab widget, so the returned pointer stays
    // valid as long as the dialog exists.
    const auto make_tab = [tabs](const QString& title) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        form->setVerticalSpacing(8);
        tabs->addTab(page, title);
        return form;
    };

    QFormLayout* text = make_tab(QStringLiteral("Text"));
    auto* font = new QComboBox;
    font->setObjectName(QStringLiteral("popupCombo"));
    font->addItems(fonts::available_font_families());
    const QString family = json_text(spec, "font");
    // A family that is not in the list is added to it, so the style can keep that font. Without
    // this the lookup below would find nothing and the stored font would not be selected.
    if (!family.isEmpty() && font->findText(family, Qt::MatchExactly) < 0) font->addItem(family);
    shell::preview_font_choices(*font);
    // A style without a family starts with nothing selected, and the check after the dialog asks
    // for a font if none was picked.
    font->setCurrentIndex(family.isEmpty() ? -1 : font->findText(family, Qt::MatchExactly));
    text->addRow(QStringLiteral("Font"), font);
    QDoubleSpinBox* size = spin(6, 200);
    // A missing size reads as 0, which the range lifts to 6.
    size->setValue(value_of(spec, "size"));
    text->addRow(QStringLiteral("Size (pt)"), size);
    const std::pair<const char*, const char*> character_flags[] = {
        {"Bold", "bold"}, {"Italic", "italic"}, {"Underline", "underline"}, {"Strikethrough", "strike"}};
    // Each box is kept with its key, so the save step writes back to the same entry the box was
    // filled from.
    std::vector<std::pair<QCheckBox*, const char*>> checks;
    for (const auto& [label, key] : character_flags) {
        auto* box = new QCheckBox;
        box->setChecked(flag_of(spec, key));
        text->addRow(QString::fromLatin1(label), box);
        checks.emplace_back(box, key);
    }
    // The keys point to string literals, so they stay usable after the temporary list in the loop
    // below is gone.
    std::vector<std::pair<QLineEdit*, const char*>> colours;
    for (const auto& [label, key] : {std::pair{"Text color", "color"}, std::pair{"Highlight", "highlight"}}) {
        auto* field = new QLineEdit(json_text(spec, key));
        field->setObjectName(QStringLiteral("popupInput"));
        field->setPlaceholderText(QStringLiteral("Automatic / none, or #RRGGBB"));
        text->addRow(QString::fromLatin1(label), field);
        colours.emplace_back(field, key);
    }

    // Null when the style has no paragraph part; the fields then show their fallbacks, such as
    // Left alignment, zero lengths and unticked boxes.
    const Json& paragraph = json_member(spec, "paragraph", null_json());
    QFormLayout* para = make_tab(QStringLiteral("Paragraph"));
    auto* alignment = new QComboBox;
    alignment->setObjectName(QStringLiteral("popupCombo"));
    // The numbers are Qt's AlignLeft, AlignHCenter, AlignRight and AlignJustify flags. They are
    // stored as item data and written to the definition, so the order of the rows may change but
    // the numbers may not.
    const std::pair<const char*, int> alignments[] = {{"Left", 1}, {"Center", 4}, {"Right", 2}, {"Justified", 8}};
    for (const auto& [label, flag] : alignments) alignment->addItem(QString::fromLatin1(label), flag);
    const Json& stored_alignment = json_member(paragraph, "alignment", null_json());
    // A stored 8 finds row 3, Justified. A number outside the four gives -1, as does a missing
    // value, and the max below turns that into row 0, Left.
    const int alignment_index =
        stored_alignment.is_number() ? alignment->findData(int(value_of(paragraph, "alignment"))) : -1;
    alignment->setCurrentIndex(std::max(0, alignment_index));
    para->addRow(QStringLiteral("Alignment"), alignment);

    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("popupCombo"));
    mode->addItems({QStringLiteral("Multiple (%)"), QStringLiteral("Exactly (pt)"), QStringLiteral("At least (pt)")});
    // An exact spacing wins over a minimum, and the percentage applies only when both are null.
    // The resulting index, 0 for percent, 1 for exact and 2 for at least, is read again when
    // saving, so the order of the mode items matters.
    const bool exact = !json_member(paragraph, "lineSpacingExact", null_json()).is_null();
    const bool minimum = !exact && !json_member(paragraph, "lineSpacingMinimum", null_json()).is_null();
    mode->setCurrentIndex(exact ? 1 : minimum ? 2 : 0);
    para->addRow(QStringLiteral("Line spacing mode"), mode);
    auto* spacing_label = new QLabel;
    QDoubleSpinBox* spacing = spin(50, 500);
    spacing_label->setBuddy(spacing);
    // Changes the label, range and value together. The range has to come before the value, because
    // setValue clamps to the current range: moving from percent to points, 14 would otherwise
    // become 50. Without a value the field gets 14 pt or 120 %.
    const auto set_mode = [spacing_label, spacing](int index, std::optional<double> value) {
        const bool points = index != 0;
        spacing_label->setText(points ? QStringLiteral("Line spacing (pt)") : QStringLiteral("Line spacing (%)"));
        spacing->setRange(points ? 1 : 50, points ? 200 : 500);
        spacing->setValue(value.value_or(points ? 14 : 120));
    };
    // Exact and minimum spacing are stored in twentieths of a point, so 280 shows as 14 pt. The
    // multiple is already a percentage and is not divided.
    set_mode(mode->currentIndex(), exact     ? value_of(paragraph, "lineSpacingExact") / 20
                                   : minimum ? value_of(paragraph, "lineSpacingMinimum") / 20
                                             : value_of(paragraph, "lineSpacing"));
    // When the user changes the mode, the typed number is dropped for the new mode's default,
    // since a percentage and a point size cannot stand in for each other.
    QObject::connect(
        mode, &QComboBox::currentIndexChanged, spacing,
        shell::guarded(QStringLiteral("Styles"), [set_mode](int index) { set_mode(index, std::nullopt); }));
    para->addRow(spacing_label, spacing);

    // Limits are in points. Only the first-line indent may be negative, which pulls the first line
    // out to the left of the others as a hanging indent.
    const struct {
        const char* label;
        const char* key;
        double minimum;
    } lengths[] = {{"Space before (pt)", "before", 0},  {"Space after (pt)", "after", 0},
                   {"Left indent (pt)", "left", 0},     {"Right indent (pt)", "right", 0},
                   {"First-line indent (pt)", "firstLine", -1440}};
    std::vector<std::pair<QDoubleSpinBox*, const char*>> length_boxes;
    for (const auto& length : lengths) {
        QDoubleSpinBox* box = spin(length.minimum, 1440);
        // Twentieths to points: a stored 720 shows as 36 pt.
        box->setValue(value_of(paragraph, length.key) / 20);
        para->addRow(QString::fromLatin1(length.label), box);
        length_boxes.emplace_back(box, length.key);
    }
    const std::pair<const char*, const char*> paragraph_flags[] = {
        {"Page break before", "pageBreakBefore"}, {"Keep with next", "keepNext"}, {"Keep lines together", "keepTogether"}};
    std::vector<std::pair<QCheckBox*, const char*>> paragraph_checks;
    for (const auto& [label, key] : paragraph_flags) {
        auto* box = new QCheckBox;
        box->setChecked(flag_of(paragraph, key));
        para->addRow(QString::fromLatin1(label), box);
        paragraph_checks.emplace_back(box, key);
    }

    made.layout->addWidget(
        hint(QStringLiteral("Updates paragraphs using this style. Local formatting differences are preserved.")));
    buttons(*made.dialog, *made.layout);

    // A refused entry reopens the same dialog, so every value stays as typed.
    while (run(parent, *made.dialog)) {
        const QString chosen_font = font->currentText().trimmed();
        bool valid = !chosen_font.isEmpty();
        for (const auto& [field, key] : colours) {
            const QString typed = field->text().trimmed();
            // Empty is allowed and means no color. Besides #RRGGBB, Qt accepts color names such as
            // red, so the text still has to be normalized when it is saved.
            if (!typed.isEmpty() && !QColor::isValidColor(typed)) valid = false;
        }
        if (!valid) {
            warn(parent, QStringLiteral("Style formatting"),
                 QStringLiteral("Enter a font and valid colors, or leave colors empty."));
            continue;
        }
        // Starting from a copy carries over the id, the display name and other keys that have no
        // field in this dialog.
        Json result = spec;
        result["font"] = to_std(chosen_font);
        result["size"] = number(size->value());
        for (const auto& [box, key] : checks) result[key] = box->isChecked();
        // An emptied field removes the key rather than storing an empty text. A name is turned
        // into its value, so Red is stored as #ff0000.
        for (const auto& [field, key] : colours) {
            const QString typed = field->text().trimmed();
            // Definitions and runs hold "#rrggbb": a colour kept as typed would read as a difference.
            if (typed.isEmpty()) result.erase(key);
            else result[key] = to_std(QColor(typed).name(QColor::HexRgb).toLower());
        }
        // Indexing creates a null entry when the key is missing; that, or another value that is
        // not an object, is replaced so the paragraph keys can be written into it.
        if (!result["paragraph"].is_object()) result["paragraph"] = Json::object();
        Json& out = result["paragraph"];
        out["alignment"] = alignment->currentData().toInt();
        // Points go back to whole twentieths: 12.3 pt becomes 246. Rounding first lets number
        // store an integer.
        for (const auto& [box, key] : length_boxes) out[key] = number(std::round(box->value() * 20));
        for (const auto& [box, key] : paragraph_checks) out[key] = box->isChecked();
        // Both are cleared before one is set. The dialog prefers exact when it reads a definition,
        // so an old exact value left in place would hide a newly chosen minimum.
        out["lineSpacingExact"] = nullptr;
        out["lineSpacingMinimum"] = nullptr;
        if (mode->currentIndex() == 0) {
            out["lineSpacing"] = number(spacing->value());
        } else {
            out[mode->currentIndex() == 1 ? "lineSpacingExact" : "lineSpacingMinimum"] =
                number(std::round(spacing->value() * 20));
            // The percentage is not in use in a point mode, so it is set to 120, the same value
            // the dialog offers when the mode is switched back to percent.
            out["lineSpacing"] = 120;
        }
        return result;
    }
    // Reached only when the dialog is not accepted, since refused entries go round the loop and
    // accepted ones return inside it.
    return std::nullopt;
}

// Lists the styles of the document or of the personal library and runs the chosen action on the
// current one. Each button acts at once, not when the dialog closes, so leaving by Done or by
// Escape keeps the same changes.
void manage(MainWindow& window) {
    if (!window.active_session() || window.editor()->core().read_only()) return;
    Popup made = popup(&window, QStringLiteral("Manage Styles"));
    QDialog* dialog = made.dialog.get();
    auto* scope = new QComboBox;
    scope->setObjectName(QStringLiteral("popupCombo"));
    // Only the label of row 0 depends on this. Row 1 is the personal library in both cases, and
    // personal_scope tests for that position.
    const bool text_box = workspace::ActiveSettings(window).text_box();
    scope->addItems({text_box ? QStringLiteral("This Text Box") : QStringLiteral("This Document"),
                     QStringLiteral("My Evrelle Styles")});
    made.layout->addWidget(scope);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("popupList"));
    list->setMinimumHeight(210);
    made.layout->addWidget(list);
    made.layout->addWidget(hint(QStringLiteral("Document changes update all paragraphs using the style and can be undone.\n"
                                               "Personal library changes affect future uses; existing document copies "
                                               "stay independent.")));
    auto* actions = new QHBoxLayout;
    QPushButton* modify = button(QStringLiteral("Modify"), "popupSecondary");
    QPushButton* rename = button(QStringLiteral("Rename"), "popupSecondary");
    QPushButton* duplicate = button(QStringLiteral("Duplicate"), "popupSecondary");
    QPushButton* remove = button(QStringLiteral("Delete"), "popupSecondary");
    for (QPushButton* each : {modify, rename, duplicate, remove}) actions->addWidget(each);
    made.layout->addLayout(actions);
    auto* last = new QHBoxLayout;
    QPushButton* save_personal = button(QStringLiteral("Save to My Styles"), "popupSecondary");
    QPushButton* done = button(QStringLiteral("Done"), "popupPrimary");
    last->addWidget(save_personal);
    last->addStretch();
    last->addWidget(done);
    made.layout->addLayout(last);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);

    // The definitions behind the rows, in row order.
    auto rows = std::make_shared<std::vector<Json>>();
    const auto personal_scope = [scope] { return scope->currentIndex() == 1; };
    // Returns a copy, so an action can go on using its definition whatever happens to the vector,
    // which fill clears. The vector itself is shared through the pointer, so the lambdas all see
    // the same rows. The row is -1 when nothing is selected.
    const auto current = [list, rows]() -> std::optional<Json> {
        const int row = list->currentRow();
        if (row < 0 || row >= int(rows->size())) return std::nullopt;
        return (*rows)[std::size_t(row)];
    };
    // Built-in styles can be modified and duplicated but not renamed or deleted. Saving to the
    // personal library is offered only for a custom style of the document. With no current row all
    // five buttons are disabled.
    const auto enable = [=] {
        const std::optional<Json> spec = current();
        const bool custom = spec && !model::styles::is_builtin(json_member(*spec, "id", null_json()));
        modify->setEnabled(spec.has_value());
        duplicate->setEnabled(spec.has_value());
        rename->setEnabled(custom);
        remove->setEnabled(custom);
        save_personal->setEnabled(custom && !personal_scope());
    };
    // Reloads the rows of the chosen scope and selects the style with the given id, or the first
    // row when that id is not found.
    const auto fill = [=, &window](const QString& select) {
        // Clearing and adding items moves the current row while the list and the vector are out of
        // step. With the signals blocked, enable does not run in between, so it is called by hand
        // at the end.
        const QSignalBlocker blocker(list);
        list->clear();
        rows->clear();
        try {
            if (personal_scope()) {
                *rows = workspace::personal_styles(window);
            } else {
                const workspace::ActiveSettings active(window);
                *rows = model::styles::style_entries(active.settings());
            }
        } catch (const std::exception& error) {
            // The vector was cleared before loading, so after a failure the list stays empty and
            // the action buttons are disabled.
            warn(dialog, QStringLiteral("My Evrelle Styles"), error_text(error));
        }
        int chosen = 0;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            list->addItem(json_text((*rows)[i], "displayName"));
            if (json_text((*rows)[i], "id") == select) chosen = int(i);
        }
        list->setCurrentRow(rows->empty() ? -1 : chosen);
        enable();
    };
    QObject::connect(list, &QListWidget::currentRowChanged, dialog,
                     shell::guarded(QStringLiteral("Styles"), [enable] { enable(); }));
    QObject::connect(scope, &QComboBox::currentIndexChanged, dialog,
                     shell::guarded(QStringLiteral("Styles"), [fill] { fill({}); }));

    // Runs one action on the current row; the list is filled again afterwards, selecting the id
    // the action returns (the acted-on style by default).
    const auto act = [=, &window](const std::function<std::optional<QString>(const Json&)>& action) {
        const std::optional<Json> spec = current();
        if (!spec) return;
        QString select = json_text(*spec, "id");
        try {
            if (std::optional<QString> chosen = action(*spec)) select = *chosen;
        } catch (const std::exception& error) {
            // A failed action is reported, and the list is still refilled below, so it shows what
            // is stored rather than what was attempted.
            warn(dialog, QStringLiteral("Styles"), error_text(error));
        }
        fill(select);
    };
    // Asks the window for its editor on each use instead of holding a reference while the dialog
    // is open.
    const auto styles = [&window]() -> editor::StyleCommands& { return window.editor()->core().styles(); };
    // These handlers hold the window by reference and the widgets by pointer. That works because
    // manage returns only after the dialog has closed, and the connections go when the dialog is
    // destroyed.
    QObject::connect(modify, &QPushButton::clicked, dialog, shell::guarded(QStringLiteral("Styles"), [=, &window] {
                         act([=, &window](const Json& spec) -> std::optional<QString> {
                             if (personal_scope()) {
                                 // A cancelled edit gives none, and then nothing is saved. The
                                 // library receives the whole completed definition, not only the
                                 // values that were changed.
                                 if (std::optional<Json> changed = edit_definition(dialog, complete(window, spec)))
                                     panels::library(window).save(*changed);
                             } else if (std::optional<Json> changed = edit_definition(dialog, spec)) {
                                 // edit_definition does not change the id, so the old id still
                                 // names the style that the new definition belongs to.
                                 styles().change_definition(json_text(spec, "id"), *changed);
                             }
                             return std::nullopt;
                         });
                     }));
    QObject::connect(rename, &QPushButton::clicked, dialog, shell::guarded(QStringLiteral("Styles"), [=, &window] {
                         act([=, &window](const Json& spec) -> std::optional<QString> {
                             const auto name = name_dialog(dialog, QStringLiteral("Rename Style"),
                                                           json_text(spec, "displayName"), false);
                             if (!name) return std::nullopt;
                             const QString ident = json_text(spec, "id");
                             if (!personal_scope()) {
                                 styles().rename(ident, name->first);
                                 return std::nullopt;
                             }
                             // The id stays the same while the name changes. A definition holds
                             // the name twice, as displayName and as the paragraph's style, and
                             // both have to be set together to stay in agreement.
                             Json copy = spec;
                             copy["displayName"] = to_std(name->first);
                             if (!copy["paragraph"].is_object()) copy["paragraph"] = Json::object();
                             copy["paragraph"]["style"] = to_std(name->first);
                             copy["paragraph"]["styleId"] = to_std(ident);
                             panels::library(window).save(copy);
                             return std::nullopt;
                         });
                     }));
    QObject::connect(duplicate, &QPushButton::clicked, dialog, shell::guarded(QStringLiteral("Styles"), [=, &window] {
                         act([=, &window](const Json& spec) -> std::optional<QString> {
                             const auto name =
                                 name_dialog(dialog, QStringLiteral("Duplicate Style"),
                                             json_text(spec, "displayName") + QStringLiteral(" Copy"), false);
                             if (!name) return std::nullopt;
                             // The returned id goes to act as the row to select, so the new copy
                             // is selected after the refill and not the original.
                             if (!personal_scope()) return styles().duplicate(json_text(spec, "id"), name->first);
                             // The personal copy needs an id of its own to be a separate style
                             // from its source. It is written as the definition's id and as the
                             // paragraph's styleId, and returned so that the list selects it.
                             const QString ident = QStringLiteral("custom-") + uid();
                             Json copy = spec;
                             copy["id"] = to_std(ident);
                             copy["displayName"] = to_std(name->first);
                             if (!copy["paragraph"].is_object()) copy["paragraph"] = Json::object();
                             copy["paragraph"]["style"] = to_std(name->first);
                             copy["paragraph"]["styleId"] = to_std(ident);
                             panels::library(window).save(copy);
                             return ident;
                         });
                     }));
    QObject::connect(
        remove, &QPushButton::clicked, dialog, shell::guarded(QStringLiteral("Styles"), [=, &window] {
            act([=, &window](const Json& spec) -> std::optional<QString> {
                const QString ident = json_text(spec, "id");
                if (personal_scope()) {
                    if (ask(dialog, QStringLiteral("Delete Style"),
                            QStringLiteral(
                                "Remove this personal style? Existing document copies will stay available.")))
                        panels::library(window).remove(ident);
                } else if (ask(dialog, QStringLiteral("Delete Style"),
                               QStringLiteral("Delete this style? Paragraphs will keep their appearance as direct "
                                              "formatting."))) {
                    styles().delete_style(ident);
                }
                // After a deletion act still passes the old id to fill, which no longer finds it
                // and selects the first row. If the user answered No, the id is found and the
                // selection stays where it was.
                return std::nullopt;
            });
        }));
    QObject::connect(save_personal, &QPushButton::clicked, dialog,
                     shell::guarded(QStringLiteral("Styles"), [=, &window] {
                         act([=, &window](const Json& spec) -> std::optional<QString> {
                             // The button is already disabled in the personal scope; the test
                             // keeps a personal style from being saved over itself. The document's
                             // definition goes in as it is, under its own id.
                             if (!personal_scope()) panels::library(window).save(spec);
                             return std::nullopt;
                         });
                     }));

    // The first fill is made by hand, because the scope box has not changed since its signal was
    // connected.
    fill({});
    // The result is ignored, since the actions have already taken effect by the time the dialog
    // closes.
    run(&window, *dialog);
    // However it closed, the picker and menus show the changes.
    workspace::sync(window);
}

}  // namespace evrelle::panels
