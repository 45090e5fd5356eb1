/*
 * Builds a dialog for picking a character from a grid or typing one, and hands the choice to the
 * `insert` callback. Choosing a category rebuilds the grid, and both a grid click and an edit of
 * the text field lead to `select`, which keeps the chosen text, the preview and the Insert button
 * in step. Inserting does not close the dialog, so several characters can follow one another.
 */
#include "shell/special_characters.h"

#include "editor/core/special_text_commands.h"
#include "shell/command_registry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::shell {

// A group's place here is its index in the category box and the argument of `build_group`. Each
// character must be a single UTF-16 unit, because the grid cuts the string unit by unit.
const std::array<CharacterGroup, 5> CHARACTER_GROUPS{{
    {"Typography", u"\u201C\u201D\u2018\u2019\u2014\u2013\u2026\u2022\u00B7\u00A9\u00AE\u2122\u00A7\u00B6\u2020\u2021\u2032\u2033\u00B0\u2116"},
    {"Accented Latin", u"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u0152\u00D9\u00DA\u00DB\u00DC\u00DD\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u0153\u00F9\u00FA\u00FB\u00FC\u00FD\u00FF\u00DF"},
    {"Symbols & Math", u"\u20AC\u00A3\u00A5\u00A2\u00B1\u00D7\u00F7\u2260\u2264\u2265\u2248\u221E\u221A\u2211\u220F\u2206\u00B5\u2030%\u00B0\u00AC\u00A6"},
    {"Arrows & Marks", u"\u2190\u2192\u2191\u2193\u2194\u2195\u2713\u2714\u2715\u2716\u2605\u2606\u2665\u2666\u2663\u2660\u25CB\u25CF\u25A1\u25A0\u25B3\u25B2\u25BD\u25BC"},
    {"Greek", u"\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039A\u039B\u039C\u039D\u039E\u039F\u03A0\u03A1\u03A3\u03A4\u03A5\u03A6\u03A7\u03A8\u03A9\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC\u03BD\u03BE\u03BF\u03C0\u03C1\u03C3\u03C4\u03C5\u03C6\u03C7\u03C8\u03C9"},
}};

SpecialCharactersDialog::SpecialCharactersDialog(std::function<bool(const QString&)> insert, QWidget* parent)
    : QDialog(parent), insert_(std::move(insert)) {
    setWindowTitle(QStringLiteral("Special Characters"));
    setModal(true);
    setMinimumWidth(520);
    resize(540, 390);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* intro = new QLabel(QStringLiteral("Choose a character to insert at the current cursor position."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    category = new QComboBox;
    for (const CharacterGroup& group : CHARACTER_GROUPS) category->addItem(QString::fromUtf8(group.name));
    category->setAccessibleName(QStringLiteral("Special character category"));
    category->setMinimumHeight(32);
    layout->addWidget(category);
    grid_holder_ = new QWidget;
    grid = new QGridLayout(grid_holder_);
    grid->setSpacing(5);
    grid->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_holder_, 1);
    custom = new QLineEdit;
    custom->setPlaceholderText(QStringLiteral("Or paste/type any Unicode character or symbol"));
    custom->setAccessibleName(QStringLiteral("Custom special character"));
    custom->setMinimumHeight(32);
    layout->addWidget(custom);
    preview = new QLabel;
    // Typed markup such as `<b>` is shown as it stands instead of being rendered.
    preview->setTextFormat(Qt::PlainText);
    layout->addWidget(preview);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    insert_button = new QPushButton(QStringLiteral("Insert"));
    close_button = new QPushButton(QStringLiteral("Close"));
    for (QPushButton* button : {insert_button, close_button}) {
        button->setMinimumSize(100, 32);
        // Buttons in a dialog are auto-default unless told otherwise, and Enter in the text field
        // would then click one.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    layout->addLayout(row);

    // Connected only after the box is filled, because the first `addItem` already changes the
    // current index, at a time when the grid and the preview do not exist yet.
    connect(category, &QComboBox::currentIndexChanged, this,
            guarded(QStringLiteral("Special Characters"), this, &SpecialCharactersDialog::build_group));
    connect(custom, &QLineEdit::textChanged, this,
            guarded(QStringLiteral("Special Characters"), this, &SpecialCharactersDialog::custom_edited));
    connect(insert_button, &QPushButton::clicked, this,
            guarded(QStringLiteral("Special Characters"), this, &SpecialCharactersDialog::insert_selected));
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    // The first group needs this explicit call. It comes last because it ends in `select`, which
    // uses the preview and the Insert button.
    build_group(0);
}

// Follows the order in which `build_group` added the buttons, so it matches the group's
// characters. The pointers are good until the next rebuild.
QList<QPushButton*> SpecialCharactersDialog::buttons() const {
    QList<QPushButton*> list;
    for (int index = 0; index < grid->count(); ++index)
        if (auto* button = qobject_cast<QPushButton*>(grid->itemAt(index)->widget())) list << button;
    return list;
}

void SpecialCharactersDialog::build_group(int index) {
    // A combo box reports -1 when it has no current item.
    if (index < 0 || index >= int(CHARACTER_GROUPS.size())) return;
    // `takeAt` only detaches the item, so the button and its layout item are deleted separately;
    // otherwise the old buttons would remain as children of the holder.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString characters = QString::fromUtf16(CHARACTER_GROUPS[std::size_t(index)].characters);
    for (qsizetype at = 0; at < characters.size(); ++at) {
        const QString character = characters.mid(at, 1);
        auto* button = new QPushButton(character);
        button->setFixedSize(40, 34);
        button->setAutoDefault(false);
        button->setToolTip(QStringLiteral("Insert ") + character);
        button->setAccessibleName(QStringLiteral("Special character ") + character);
        connect(button, &QPushButton::clicked, this,
                guarded(QStringLiteral("Special Characters"), [this, character] { select(character); }));
        grid->addWidget(button, int(at / COLUMNS), int(at % COLUMNS));
    }
    // The earlier choice ends with its group, so Insert stays disabled until the next pick or
    // edit.
    select(QString());
}

void SpecialCharactersDialog::select(const QString& value) {
    selected_ = value;
    preview->setText(value.isEmpty() ? QStringLiteral("Selected: —") : QStringLiteral("Selected: ") + value);
    insert_button->setEnabled(!value.isEmpty());
}

void SpecialCharactersDialog::custom_edited(const QString& text) {
    if (!text.isEmpty()) {
        // Only what the editor would insert counts: a field of nothing but controls or object
        // marks selects nothing.
        select(editor::SpecialTextCommands::insertable_text(text).isEmpty() ? QString() : text);
        return;
    }
    // A grid choice made after typing survives emptying the field.
    const QString group = QString::fromUtf16(CHARACTER_GROUPS[std::size_t(std::max(0, category->currentIndex()))].characters);
    // Text from outside the shown group is dropped, while a character of the group stays chosen:
    // with Greek shown, α survives and € does not.
    if (selected_.isEmpty() || !group.contains(selected_)) select(QString());
}

void SpecialCharactersDialog::insert_selected() {
    if (selected_.isEmpty()) return;
    insert_(selected_);
    // Clearing a filled field runs `custom_edited` with empty text, which deselects typed text
    // from outside the group. If the field was already empty no signal fires, and the same grid
    // character can be inserted again.
    custom->clear();
}

}  // namespace evrelle::shell

#include "moc_special_characters.cpp"
