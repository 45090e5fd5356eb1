// The format row: the registry's formatting commands placed with the row rules, and the controls
// that are not plain commands (font family and size, step buttons, swatches, line spacing, view
// and zoom, the combo chevrons).
#include "workspace/format_row.h"

#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/line_spacing.h"
#include "editor/core/text_box_commands.h"
#include "editor/paged_editor.h"
#include "editor/text_box_edit.h"
#include "model/mapping/document_format.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/font_picker.h"
#include "shell/main_window.h"
#include "workspace/command_rows.h"
#include "theme/icons.h"
#include "editor/text_box_view.h"
#include "shell/menu_accessibility.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace evrelle::workspace {

namespace {

// Bounds in points, to which both a typed size and the size at a text box caret are clamped.
// MIXED_SIZE has to stay below the lower one, or a real size would be shown as "Mixed".
constexpr int MIN_ROW_SIZE = 6;
constexpr int MAX_ROW_SIZE = 72;
// The hidden size value's lowest entry: a mixed selection.
constexpr int MIXED_SIZE = 5;

// The form used for the list entries and for sizes outside the list; parse_font_size strips the
// unit again, so "12 pt" reads back as 12.
QString size_text(int points) { return QString::number(points) + QStringLiteral(" pt"); }

// Looked up at each call, so an icon keeps the color the palette had when it was drawn.
QColor text_color() { return QApplication::palette().color(QPalette::Text); }

}  // namespace

// ---- chevrons ----

ComboChevronOverlay::ComboChevronOverlay(QComboBox* combo, QWidget* parent, int right_gap)
    : QLabel(QStringLiteral("▾"), parent ? parent : combo->parentWidget()),
      combo_(combo),
      parent_(parent ? parent : combo->parentWidget()),
      right_gap_(right_gap) {
    setStyleSheet(QStringLiteral("color:#000000;font-size:10px;font-weight:700;background:transparent;"
                                 "padding:0px;margin:0px;"));
    setAlignment(Qt::AlignCenter);
    // place() repeats this 7 by 12 size in its arithmetic, so the two change together.
    setFixedSize(7, 12);
    // The label lies over the combo's arrow area; presses have to fall through it to open the
    // list.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    combo->installEventFilter(this);
    // The filter reports later events only, so the first position is set by hand.
    place();
}

// Puts the chevron at the combo's right edge, centered vertically, in the coordinates of parent_.
// A combo nested deeper is mapped upwards, which needs parent_ to be one of its ancestors.
void ComboChevronOverlay::place() {
    if (!combo_ || !parent_) return;
    const QPoint origin = combo_->parentWidget() == parent_ ? combo_->pos()
                                                            : combo_->mapTo(parent_, QPoint(0, 0));
    // A combo at (100, 4) of 118 by 28 pixels with a gap of 6 gives x = 100 + 118 - 7 - 6 = 205
    // and y = 4 + (28 - 12) / 2 = 12. One lower than 12 pixels keeps its own top.
    move(origin.x() + combo_->width() - 7 - right_gap_, origin.y() + std::max(0, (combo_->height() - 12) / 2));
    // Widgets added to the parent later stack above this label, so it is raised on each placement.
    raise();
    show();
}

bool ComboChevronOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == combo_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            place();
            break;
        default:
            break;
        }
    }
    // The events are only observed; returning true would keep them from the combo.
    return false;
}

// ---- font family ----

void populate_font_picker(QComboBox& picker, const fonts::SystemFamilies& system_families) {
    // Refilling the list and restoring the index would otherwise emit index changes as if a font
    // had been picked. The current text is read before the fill, which may replace the entries it
    // comes from.
    const QSignalBlocker blocker(&picker);
    const QString current = picker.currentText();
    shell::fill_font_picker(picker, system_families);
    if (auto* model = qobject_cast<QStandardItemModel*>(picker.model())) {
        for (int row = 0; row < picker.count(); ++row) {
            QStandardItem* item = model->item(row);
            // Rows that can't be selected count as group headings and get the lower height.
            const bool heading = !item->flags().testFlag(Qt::ItemIsSelectable);
            item->setSizeHint(QSize(240, heading ? 28 : 34));
        }
    }
    // The earlier family is kept if it is still listed, else the default font is taken. When that
    // is missing too, the index stays -1 and no family is shown as chosen.
    int index = current.isEmpty() ? -1 : picker.findData(current);
    if (index < 0) index = picker.findData(fonts::DEFAULT_FONT);
    picker.setCurrentIndex(index);
    picker.setMaxVisibleItems(12);
    picker.view()->setMinimumWidth(std::max(picker.view()->minimumWidth(), 260));
    picker.setAccessibleName(QStringLiteral("Font family"));
}

// Applies a family to the open text box or to the manuscript. A text box gets the requested name
// unchanged, while for the manuscript the name first goes through supported_font. Read-only
// manuscripts are turned away before the settings or the text are touched.
void choose_font(shell::MainWindow& window, const QString& requested) {
    editor::PagedEditor& editor = *window.editor();
    const bool in_box = editor.text_box_view().text_box_editor() != nullptr;
    const QString family = in_box ? requested : fonts::supported_font(requested);
    if (editor.core().read_only()) return;
    // An empty manuscript has no text to carry the choice, so the family also becomes the
    // project's font setting and the document is configured from it again. The ordinary formatting
    // below still follows.
    if (!in_box && editor.core().document()->isEmpty()) {
        Json& settings = editor.core().project().settings;
        settings["font"] = family.toStdString();
        model::configure(*editor.core().document(), settings);
        window.on_change();
    }
    editor.core().formatting().format_text(QStringLiteral("font"), family.toStdString());
}

// ---- size ----

std::optional<int> parse_font_size(const QString& text_value) {
    // Lower case first, so "PT" is found as well. Removing the unit can leave a space behind,
    // hence the second trim: " 12 PT " becomes "12 pt", then "12 ", then "12".
    QString text = text_value.trimmed().toLower();
    text.remove(QStringLiteral("pt"));
    text = text.trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    // Halves go to the even neighbour.
    const double rounded = std::nearbyint(value);
    // Clamped while still a double, because converting a huge value to int first would be
    // undefined. So 10.5 gives 10, 11.5 gives 12, 3 gives 6 and 200 gives 72.
    return int(std::clamp(rounded, double(MIN_ROW_SIZE), double(MAX_ROW_SIZE)));
}

// Shows the hidden size control's value in the visible combo. That control is the source: whatever
// finds out the size writes it there first, and this method copies it. Without the control the
// combo shows 12.
void CommandRows::sync_font_size_picker() {
    if (!font_size_combo) return;
    const QSignalBlocker blocker(font_size_combo);
    const int value = window.formatting().size ? window.formatting().size->value() : 12;
    if (value <= MIXED_SIZE) {
        // The index goes first: on an editable combo, changing it rewrites the edit text and would
        // wipe the word set after it.
        font_size_combo->setCurrentIndex(-1);
        font_size_combo->setEditText(QStringLiteral("Mixed"));
    } else if (const int index = font_size_combo->findData(value); index >= 0) {
        font_size_combo->setCurrentIndex(index);
    } else {
        // A size that is not in the list, typed or found in the text, is shown as plain edit text
        // with no entry chosen.
        font_size_combo->setCurrentIndex(-1);
        font_size_combo->setEditText(size_text(value));
    }
    // Kept for the editingFinished handler, which compares against it to tell a typed size from
    // text this sync wrote.
    synced_size_text = font_size_combo->currentText();
}

// Takes both picked entries and typed text. Text without a usable number, "Mixed" among it, and
// any input on a read-only manuscript put the real size back into the combo instead of leaving the
// rejected text there.
void CommandRows::apply_font_size_text(const QString& text_value) {
    const std::optional<int> points = parse_font_size(text_value);
    if (read_only() || !points) {
        sync_font_size_picker();
        return;
    }
    window.editor()->core().formatting().format_text(QStringLiteral("size"), double(*points));
    request_sync();
    focus_editor();
}

// Passes on a relative step, 1 or -1 from the two buttons, rather than a size worked out from the
// combo, which may be showing "Mixed". The sync requested afterwards brings the combo up to date.
void CommandRows::step_font_size(int delta) {
    if (read_only()) return;
    window.editor()->core().formatting().change_size(delta);
    request_sync();
    focus_editor();
}

// While a text box is being edited, the size and family controls follow the caret in that box
// rather than the manuscript's cursor. It has to run before sync_font_size_picker for the combo to
// show the result, since that method reads the hidden size control written here.
void CommandRows::sync_box_caret_and_table() {
    editor::PagedEditor& editor = *window.editor();
    if (editor::TextBoxEdit* box = editor.text_box_view().text_box_editor()) {
        const QTextCharFormat format = box->box_cursor().charFormat();
        double points = 0;
        // A format may hold its size in pixels, in points or not at all, and the three cases are
        // tried in that order. Pixels are converted at 96 to the inch, so 16 pixels are 16 * 72 /
        // 96 = 12 points. With no size in the format the project's setting is used, and 12 if that
        // is no number.
        if (format.hasProperty(QTextFormat::FontPixelSize)) points = format.property(QTextFormat::FontPixelSize).toDouble() * 72 / 96;
        else if (format.hasProperty(QTextFormat::FontPointSize)) points = format.fontPointSize();
        else points = json_number(editor.core().project().settings.value("fontSize", Json(12))).value_or(12);
        if (QSpinBox* size = window.formatting().size) {
            const QSignalBlocker blocker(size);
            // The clamp keeps the value above MIXED_SIZE, so a caret in a box is shown with a
            // number and not as "Mixed". The blocker keeps this display update from being taken
            // for a size the user chose.
            size->setValue(int(std::clamp(std::nearbyint(points), double(MIN_ROW_SIZE), double(MAX_ROW_SIZE))));
        }
        const QStringList families = format.fontFamilies().toStringList();
        if (QComboBox* picker = window.formatting().font_picker; picker && !families.isEmpty()) {
            // A family the picker doesn't list leaves its entry as it was, and so does a format
            // that names no family.
            const int index = picker->findText(families.first(), Qt::MatchExactly);
            if (index >= 0) {
                const QSignalBlocker blocker(picker);
                picker->setCurrentIndex(index);
            }
        }
    }
    // Outside the text box branch on purpose: the Table menu depends on the manuscript's cursor
    // whether or not a box is open.
    if (QMenu* table = window.menus().table)
        table->setEnabled(editor.core().cursor().currentTable() != nullptr && !read_only());
}

// ---- swatches ----

QIcon swatch(const QString& kind, const std::optional<QString>& value) {
    // 48 device pixels at a ratio of 2 make a 24 by 24 drawing area, and the coordinates below are
    // in those units: the letters take the upper 20, the color bar the lower 4.
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(fonts::interface_font_family());
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(text_color());
    const bool highlight = kind == QLatin1String("highlight");
    painter.drawText(QRectF(0, 0, 24, 20), Qt::AlignCenter, highlight ? QStringLiteral("ab") : QStringLiteral("A"));
    // The value has three cases. "mixed" draws three stripes of 8 units that fill the whole width
    // of 24, another string is taken as a color name, and no value gives the default bar: amber
    // for a highlight, the palette's text color otherwise.
    if (value && *value == QLatin1String("mixed")) {
        const char* stripes[] = {"#e85d04", "#f4b942", "#9b8b80"};
        for (int i = 0; i < 3; ++i) painter.fillRect(QRectF(i * 8, 20, 8, 4), QColor(stripes[i]));
    } else {
        const QColor bar = value ? QColor(*value) : highlight ? QColor("#f4b942") : text_color();
        painter.fillRect(QRectF(1, 20, 22, 4), bar);
    }
    // Painting has to end before the pixmap is handed to the icon, as a pixmap must not be copied
    // while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// ---- line spacing ----

std::vector<double> checked_spacings(double line_height) {
    // Line height is read as a percentage, and 0, a block with none set, counts as single spacing.
    // So 115 becomes 1.15. The tolerance of 0.01 absorbs rounding in the division; a height near
    // no listed multiplier gives an empty list, and the menu then shows no check mark.
    const double current = line_height == 0 ? 1.0 : line_height / 100.0;
    std::vector<double> checked;
    for (const double multiplier : LINE_SPACINGS)
        if (std::abs(multiplier - current) < 0.01) checked.push_back(multiplier);
    return checked;
}

// Sets the spacing at the caret, in the open text box or in the manuscript. The editor's function
// does the work for both and returns false when there is nothing to follow up; what comes after
// depends on where the caret is.
void CommandRows::apply_line_spacing(double multiplier) {
    if (read_only()) return;
    editor::PagedEditor& editor = *window.editor();
    if (!editor::apply_line_spacing(editor.core(), multiplier)) return;
    // In a text box the keys go back to the box and the method ends, because focus_editor and the
    // repagination below are for the manuscript's text.
    if (editor::TextBoxEdit* box = editor.text_box_view().text_box_editor()) {
        box->setFocus();
        return;
    }
    // New line heights shift the page breaks, so the pages are laid out again before the window is
    // told of the change.
    editor.core().repaginate();
    window.on_change();
    focus_editor();
}

// Runs as the menu opens and reads the block at the caret, the box's caret while a box is being
// edited. Comparing the doubles exactly works because the actions and the checked list both take
// their values from LINE_SPACINGS.
void CommandRows::sync_spacing_menu() {
    editor::PagedEditor& editor = *window.editor();
    const QTextCursor caret = editor.text_box_view().text_box_editor() ? editor.text_box_view().text_box_editor()->box_cursor() : editor.core().cursor();
    const QTextBlockFormat format = caret.blockFormat();
    const std::vector<double> checked = checked_spacings(format.lineHeight());
    for (const auto& [multiplier, action] : spacing_actions)
        action->setChecked(std::find(checked.begin(), checked.end(), multiplier) != checked.end());
}

// ---- the row ----

void CommandRows::build_format_row(const std::vector<QWidget*>& held) {
    // The order of the blocks below is the order of the controls on the row. Some controls come
    // ready made from the window's formatting tool bar or in `held`, others are created here. Many
    // steps test for null, so a missing command or control leaves a gap in the row and not a
    // failure.
    QToolBar* row = toolbar;
    shell::FormattingToolbar& bar = window.formatting();

    // What the rows leave of the earlier tool bars: icons on the listed commands, in the menus too,
    // and checkable alignment commands.
    for (const char* title : {"New &Document", "&Open…", "&Save", "Undo", "Redo", "Find…", "Paragraph settings…",
                              "Left alignment", "Center alignment", "Right alignment", "Justify alignment",
                              "• Bullets", "1. Numbering"}) {
        // Commands are looked up by their exact title, ellipsis, ampersand and bullet included, so
        // retitling one elsewhere silently drops its icon or button here. An icon that is already
        // set is kept.
        QAction* action = window.commands().find(QString::fromUtf8(title));
        if (action && action->icon().isNull()) action->setIcon(icon(command_icon(QString::fromUtf8(title))));
    }

    const auto chevron = [this, row](QComboBox* combo) {
        dropdown_chevrons.emplace_back(new ComboChevronOverlay(combo, row));
    };
    const auto sized = [](QComboBox* combo, int width) {
        // This policy stops the combo from asking for the width of its longest entry, which would
        // work against the fixed width set before it.
        set_row_size(combo, width, ROW_HEIGHT);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    };

    // 1. The paragraph-style picker, when the formatting commands put one on the tool bar.
    for (QWidget* control : held) {
        auto* combo = qobject_cast<QComboBox*>(control);
        // The style picker is recognized by elimination: it is the first combo in `held` that is
        // not the font, alignment or zoom box. Another unrelated combo placed ahead of it would be
        // taken for it.
        if (!combo || combo == bar.font_picker || combo == bar.alignment || combo == bar.zoom_box) continue;
        style_picker = combo;
        add_widget(row, combo);
        sized(combo, 92);
        chevron(combo);
        break;
    }
    // 2. Font family.
    if (QComboBox* picker = bar.font_picker) {
        populate_font_picker(*picker);
        picker->setPlaceholderText(QStringLiteral("Mixed fonts"));
        picker->setToolTip(QStringLiteral("Font for selected text or new typing"));
        picker->setEnabled(true);
        add_widget(row, picker);
        sized(picker, 118);
        // activated is emitted for a choice by the user and not for an index set in code, so the
        // syncs can move the picker without formatting any text. An index for which
        // selectable_family gives no family is ignored.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            shell::run_guarded(QStringLiteral("Font"), [&] {
                if (const std::optional<QString> family = shell::selectable_family(*picker, index)) {
                    choose_font(window, *family);
                    request_sync();
                    focus_editor();
                }
            });
        });
        chevron(picker);
    }
    // 3. Size.
    font_size_combo = new QComboBox;
    font_size_combo->setEditable(true);
    // A typed size is applied but not added to the list of entries.
    font_size_combo->setInsertPolicy(QComboBox::NoInsert);
    font_size_combo->setMaxVisibleItems(14);
    // The number is stored as the entry's data, which sync_font_size_picker searches; the label
    // with its unit is for display.
    for (const int points : FONT_SIZE_ENTRIES) font_size_combo->addItem(size_text(points), points);
    font_size_combo->lineEdit()->setAlignment(Qt::AlignCenter);
    font_size_combo->setToolTip(QStringLiteral("Font size"));
    font_size_combo->setAccessibleName(QStringLiteral("Font size"));
    font_size_combo->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(font_size_combo);
    sized(font_size_combo, 66);
    connect(font_size_combo, &QComboBox::activated, this, [this](int index) {
        shell::run_guarded(QStringLiteral("Font size"), [&] { apply_font_size_text(font_size_combo->itemText(index)); });
    });
    // Emitted on Enter and also when the box loses focus, so a typed size is applied without Enter
    // as well.
    connect(font_size_combo->lineEdit(), &QLineEdit::editingFinished, this,
            shell::guarded(QStringLiteral("Font size"), [this] {
                // Leaving the box with the text the sync put there changes nothing.
                if (font_size_combo->currentText() == synced_size_text) return;
                apply_font_size_text(font_size_combo->currentText());
            }));
    chevron(font_size_combo);
    QToolButton* up = add_plain_button(row, QStringLiteral("A↑"), [this] { step_font_size(1); }, 36,
                                       QStringLiteral("Increase font size"), false, QStringLiteral("Increase font size"));
    // The two buttons carry the same letter and are told apart by size too: 12 points bold here, 9
    // points for the smaller step.
    QFont up_font = up->font();
    up_font.setPointSize(12);
    up_font.setBold(true);
    up->setFont(up_font);
    QToolButton* down = add_plain_button(row, QStringLiteral("A↓"), [this] { step_font_size(-1); }, 34,
                                         QStringLiteral("Decrease font size"), false,
                                         QStringLiteral("Decrease font size"));
    QFont down_font = down->font();
    down_font.setPointSize(9);
    down->setFont(down_font);
    row->addSeparator();

    // 6 to 13. Character commands.
    add_action(row, QStringLiteral("Bold"), QStringLiteral("B"), true, 36);
    add_action(row, QStringLiteral("Italic"), QStringLiteral("I"), true, 36);
    add_action(row, QStringLiteral("Underline"), QStringLiteral("U"), true, 36);
    if (QToolButton* strike = add_action(row, QStringLiteral("Strikethrough"), QStringLiteral("S"), true, 36)) {
        QFont font = strike->font();
        font.setStrikeOut(true);
        strike->setFont(font);
    }
    // The kind strings are the ones swatch() knows, and they also serve as keys in color_buttons.
    // These first icons are drawn without a value and so show the default bar.
    for (const auto& [title, kind, name] : {std::tuple{"Text color…", "color", "Text color"},
                                            std::tuple{"Highlight color…", "highlight", "Highlight color"}}) {
        QAction* action = window.commands().find(QString::fromUtf8(title));
        if (!action) continue;
        action->setIcon(swatch(QString::fromLatin1(kind), std::nullopt));
        if (QToolButton* button = add_action(row, QString::fromUtf8(title), {}, true, 40)) {
            button->setAccessibleName(QString::fromLatin1(name));
            // Only a button that was really added is entered, so a lookup by kind has to allow for
            // a missing one.
            color_buttons[QString::fromLatin1(kind)] = button;
        }
    }
    add_action(row, QStringLiteral("Clear character formatting"), QStringLiteral("A×"), true, 40);
    if (QToolButton* marks = add_action(row, QStringLiteral("Show editing markers"), QStringLiteral("¶"), false, 34)) {
        // Only the button gets the new wording; the command keeps its title, by which it is looked
        // up.
        marks->setProperty("rowTooltip", QStringLiteral("Show Formatting Marks"));
        marks->setToolTip(QStringLiteral("Show Formatting Marks"));
        marks->setAccessibleName(QStringLiteral("Show Formatting Marks"));
    }
    row->addSeparator();

    // 14 to 18. Alignment and spacing.
    const std::pair<const char*, Qt::Alignment> alignments[] = {{"Left alignment", Qt::AlignLeft},
                                                                  {"Center alignment", Qt::AlignHCenter},
                                                                  {"Right alignment", Qt::AlignRight},
                                                                  {"Justify alignment", Qt::AlignJustify}};
    for (const auto& [title, alignment] : alignments) {
        // The command itself is made checkable, not just its button, so its menu entry can show
        // the check mark as well.
        if (QAction* action = window.commands().find(QString::fromUtf8(title))) action->setCheckable(true);
        if (QToolButton* button = add_action(row, QString::fromUtf8(title), {}, true, 36))
            alignment_buttons.emplace_back(alignment, button);
    }
    spacing_button = new QToolButton;
    spacing_button->setText(QStringLiteral("Spacing"));
    spacing_button->setIcon(icon(QStringLiteral("paragraph")));
    spacing_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    spacing_button->setPopupMode(QToolButton::InstantPopup);
    // Pressing the button leaves the keyboard focus, and with it the caret, where the user was
    // writing.
    spacing_button->setFocusPolicy(Qt::NoFocus);
    set_row_size(spacing_button, 70, ROW_HEIGHT);
    spacing_button->setToolTip(QStringLiteral("Line spacing"));
    spacing_button->setAccessibleName(QStringLiteral("Line spacing"));
    // The menu opens on press; its arrow would squeeze "Spacing" out of the 70 pixels.
    spacing_button->setStyleSheet(QStringLiteral("QToolButton{padding:2px 3px;}"
                                                 "QToolButton::menu-indicator{image:none;width:0px;}"));
    // setMenu does not take ownership, so the button is made the parent and deletes the menu with
    // itself.
    spacing_menu = new QMenu(spacing_button);
    for (const double multiplier : LINE_SPACINGS) {
        // One decimal would cut 1.15 down to a wrong label, so it is spelled out; the others come
        // out as "1.5" or "2.0".
        QAction* entry = spacing_menu->addAction(multiplier == 1.15 ? QStringLiteral("1.15")
                                                                    : QString::number(multiplier, 'f', 1));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this,
                shell::guarded(QStringLiteral("Line spacing"), [this, multiplier] { apply_line_spacing(multiplier); }));
        spacing_actions.emplace_back(multiplier, entry);
    }
    spacing_menu->addSeparator();
    connect(spacing_menu->addAction(QStringLiteral("Remove Space Between Paragraphs")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Remove Space Between Paragraphs"), [this] { window.dialogs().remove_paragraph_spacing(); }));
    connect(spacing_menu->addAction(QStringLiteral("Remove Paragraph Spacing — Whole Manuscript")), &QAction::triggered,
            this, shell::guarded(QStringLiteral("Remove Paragraph Spacing"), [this] { window.dialogs().remove_paragraph_spacing(true); }));
    spacing_menu->addSeparator();
    connect(spacing_menu->addAction(QStringLiteral("More Line Spacing Options…")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("More Line Spacing Options…"), [this] { window.dialogs().paragraph_dialog(); }));
    // A checkable action flips its own mark when clicked, so choosing the spacing already in force
    // would uncheck it. Setting the marks anew on each opening corrects that and follows the
    // caret.
    connect(spacing_menu, &QMenu::aboutToShow, this,
            shell::guarded(QStringLiteral("Spacing"), this, &CommandRows::sync_spacing_menu));
    // One connection on the menu covers its entries together, the ones that open a dialog
    // included.
    connect(spacing_menu, &QMenu::triggered, this, &CommandRows::focus_editor);
    spacing_button->setMenu(spacing_menu);
    shell::open_menu_on_accessible_press(*spacing_button);
    row->addWidget(spacing_button);
    row->addSeparator();

    // 19 to 21. Lists and pictures.
    add_action(row, QStringLiteral("• Bullets"), {}, true, 40);
    add_action(row, QStringLiteral("1. Numbering"), {}, true, 40);
    add_action(row, QStringLiteral("Image…"), QStringLiteral("Image"), false, 54);
    row->addSeparator();

    // 22, 23. Page view and zoom.
    auto* view = bar.page_view_box = new QComboBox;
    // The second string is the key handed to set_document_view; the label can be reworded without
    // affecting it.
    view->addItem(QStringLiteral("Single Page"), QStringLiteral("print"));
    view->addItem(QStringLiteral("Multiple Pages"), QStringLiteral("multiple"));
    view->addItem(QStringLiteral("Writing View"), QStringLiteral("writing"));
    view->setToolTip(QStringLiteral("Choose how manuscript pages are arranged"));
    view->setAccessibleName(QStringLiteral("Page view"));
    connect(view, &QComboBox::activated, this, [this, view](int index) {
        shell::run_guarded(QStringLiteral("Page view"), [&] { window.view().set_document_view(view->itemData(index).toString()); });
    });
    row->addWidget(view);
    sized(view, 96);
    chevron(view);
    // Centers the entries in the opened list by way of the model, as a combo has no setting of its
    // own for that.
    for (int i = 0; i < view->count(); ++i) view->setItemData(i, int(Qt::AlignCenter), Qt::TextAlignmentRole);
    if (QComboBox* zoom = bar.zoom_box) {
        for (int i = 0; i < zoom->count(); ++i) zoom->setItemData(i, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        add_widget(row, zoom);
        sized(zoom, 62);
        zoom->setAccessibleName(QStringLiteral("Manuscript zoom"));
        chevron(zoom);
    }
    // Needs the combo and its entries to be in place. It shows a size before the first sync and
    // fills synced_size_text, so leaving the untouched box formats nothing.
    sync_font_size_picker();
}

}  // namespace evrelle::workspace
