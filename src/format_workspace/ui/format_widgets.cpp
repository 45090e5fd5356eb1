/*
 * Supplies the Format window's style sheet and the widgets styled by it: cards, the step
 * indicator, the footer, option cards and edition cards. Constructors and `text` set dynamic
 * properties such as `muted` or `step`, and the selectors in `STYLE` match on them, so a property
 * name and its selector must change together. The step indicator and the option cards show a
 * choice that is held elsewhere: a click asks for the change, and the marks are then set from what
 * was accepted. While they set marks themselves, a flag keeps the resulting `toggled` signals from
 * counting as clicks.
 */
#include "format_workspace/ui/format_widgets.h"

#include "common/error.h"
#include "publishing/edition_record.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/style_tokens.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSizePolicy>
#include <QToolButton>
#include <QVariant>
#include <cmath>
#include <utility>

namespace evrelle::format_workspace {

namespace theme = workspace::author_theme;

// The placeholders take the colours in argument order: %1 background, %2 text, %3 muted text, %4
// surface, %5 accent. The rules apply only under a widget whose object name is `FormatterWindow`.
// The string is put together on the first call and shared afterwards.
const QString& STYLE() {
    static const QString style =
        QStringLiteral(R"(
#FormatterWindow { background: %1; }
#FormatterWindow QWidget { font-family: "Inter"; }
#FormatterWindow QLabel { color: %2; }
#FormatterWindow QLabel[muted="true"] { color: %3; font-size: 13px; }
#FormatterWindow QLabel[screenTitle="true"] { font-size: 26px; font-weight: 600; }
#FormatterWindow QLabel[cardTitle="true"] { font-size: 15px; font-weight: 600; }
#FormatterWindow QFrame[formatCard="true"] { background: %4; border: 1px solid #e2d8cb; border-radius: 10px; }
#FormatterWindow QPushButton { font-size: 13px; padding: 6px 12px; min-height: 20px; }
#FormatterWindow QPushButton[tertiary="true"] { background: transparent; border: none; color: %3; }
#FormatterWindow QPushButton[option="true"], #FormatterWindow QToolButton[option="true"] {
    background: %4; border: 1px solid #d6c9be; padding: 6px; }
#FormatterWindow QToolButton[option="true"] { border-radius: 8px; color: %2; }
#FormatterWindow QPushButton[option="true"]:checked, #FormatterWindow QToolButton[option="true"]:checked {
    background: #fbefe3; border: 2px solid %5; color: #a54e20; }
#FormatterWindow QPushButton[step="true"] { background: transparent; border: none; padding: 10px 4px; }
#FormatterWindow QPushButton[step="true"]:checked { color: %5; border-bottom: 2px solid %5; font-weight: 600; }
#FormatterWindow QPushButton[step="true"]:disabled { color: #a99b8e; }
#FormatterWindow QPushButton[primary="true"]:disabled { background: #eee7de; color: #786b5e; border: 1px solid #d6c9be; }
#FormatterWindow QTreeWidget { background: %4; border: 1px solid #e2d8cb; border-radius: 8px; }
#FormatterWindow QTreeWidget::item { padding: 8px 4px; }
#FormatterWindow QListWidget#EditionList { background: transparent; border: none; padding: 0; }
#FormatterWindow QListWidget#EditionList::item:selected { background: #efe3d3; border-radius: 10px; }
#FormatterWindow QLineEdit, #FormatterWindow QComboBox { min-width: 0; font-size: 13px; padding: 6px 8px; }
#FormatterWindow QSplitter::handle { width: 1px; background: #e2d8cb; }
#FormatterWindow QWidget#FormatPreviewViewport { background: #e9e2d8; }
#FormatterWindow QPushButton:focus, #FormatterWindow QToolButton:focus { border: 2px solid #b9501b; }
)")
            .arg(QLatin1String(workspace::AUTHOR_BACKGROUND), QLatin1String(workspace::EVRELLE_CHARCOAL),
                 QLatin1String(workspace::AUTHOR_MUTED), QLatin1String(workspace::AUTHOR_SURFACE),
                 QLatin1String(workspace::AUTHOR_ACCENT));
    return style;
}

// The viewport rule without the `#FormatterWindow` scope, so it also matches outside that window.
// `STYLE` holds the same colour separately; a change to one does not reach the other.
const QString& PREVIEW_STYLE() {
    static const QString style = QStringLiteral("QWidget#FormatPreviewViewport { background: #e9e2d8; }");
    return style;
}

// `role` names a dynamic property that is set to true: "muted" makes the label match
// `QLabel[muted="true"]`. An empty role sets none. Plain text format keeps a value containing
// markup, such as a book title, on screen as typed.
QLabel* text(const QString& value, const QString& role) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    if (!role.isEmpty()) label->setProperty(role.toUtf8().constData(), true);
    return label;
}

// An empty title or description gets no label at all, so `EditionCard::set_texts` has nothing to
// update for it and a text given later does not appear.
FormatCard::FormatCard(const QString& title, const QString& description, QWidget* parent) : QFrame(parent) {
    setProperty("formatCard", true);
    theme::style_surface(this);
    body = new QVBoxLayout(this);
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(10);
    if (!title.isEmpty()) body->addWidget(title_label = text(title, QStringLiteral("cardTitle")));
    if (!description.isEmpty()) body->addWidget(description_label = text(description, QStringLiteral("muted")));
}

FormatStepIndicator::FormatStepIndicator(QWidget* parent)
    : QWidget(parent),
      names{QStringLiteral("Review"), QStringLiteral("Design"),      QStringLiteral("Book Matter"),
            QStringLiteral("Ebook"),  QStringLiteral("Book Review"), QStringLiteral("Export")},
      group_(new QButtonGroup(this)) {
    // `captions`, `names` and `indices` are read by the same position, so a step added, removed or
    // moved must change in all three.
    static const char* const captions[] = {"Review findings",       "Format and style", "Front and back matter",
                                           "Print, ebook, or both", "Final check",      "Create your files"};
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (size_t position = 0; position < indices.size(); ++position) {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* step = new QPushButton(QStringLiteral("%1  %2").arg(position + 1).arg(names[qsizetype(position)]));
        step->setCheckable(true);
        step->setProperty("step", true);
        const int index = indices[position];
        group_->addButton(step);
        // `toggled` fires for `setChecked` as well as for clicks, and `checked` sorts the two
        // apart. The button losing its mark also fires, with false, and is ignored.
        connect(step, &QPushButton::toggled, this, [this, index](bool on) {
            if (on) checked(index);
        });
        QLabel* caption = text(QString::fromUtf8(captions[position]), QStringLiteral("muted"));
        caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(step);
        column->addWidget(caption);
        row->addLayout(column, 1);
        buttons.push_back(step);
    }
}

// The signal is expected to be handled before `emit` returns: a window that opens the step calls
// `update_steps`, which moves `current_` to `index`. If the current step is 2 and a click on 4 is
// turned down, `current_` is still 2 and the mark goes back there. The indicator must survive the
// handler, since `current_` is read afterwards.
void FormatStepIndicator::checked(int index) {
    if (marking_ || index == current_) return;
    emit requested(index);
    // A step the window did not open leaves the current one marked.
    if (current_ != index) mark_current();
}

void FormatStepIndicator::mark_current() {
    marking_ = true;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
    // marks are set. If `current_` matches no step, all of them end up unmarked.
    group_->setExclusive(false);
    for (size_t position = 0; position < buttons.size(); ++position) buttons[position]->setChecked(indices[position] == current_);
    group_->setExclusive(true);
    marking_ = false;
}

void FormatStepIndicator::update_steps(int current, const std::function<bool(int)>& enabled,
                                       const std::set<int>& completed) {
    // Set before the marks, because `mark_current` works from it and `checked` compares against it
    // once its signal returns.
    current_ = current;
    mark_current();
    for (size_t position = 0; position < buttons.size(); ++position) {
        const int index = indices[position];
        QPushButton* step = buttons[position];
        // Without a predicate every step is disabled.
        step->setEnabled(enabled && enabled(index));
        // The current step keeps its number even when it is completed. The number shown is the
        // position plus one, while `enabled` and `completed` are asked with the value from
        // `indices`.
        const bool ticked = completed.contains(index) && index != current;
        const QString mark = ticked ? QStringLiteral("✓") : QString::number(position + 1);
        step->setText(mark + QStringLiteral("  ") + names[qsizetype(position)]);
    }
}

FormatFooterNavigation::FormatFooterNavigation(std::function<void()> back_action, std::function<void()> forward_action,
                                               QWidget* parent)
    : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 8, 0, 0);
    back = new QPushButton(QStringLiteral("← Back"));
    connect(back, &QPushButton::clicked, this, [action = std::move(back_action)] {
        if (action) action();
    });
    forward = new QPushButton(QStringLiteral("Continue →"));
    forward->setProperty("primary", true);
    connect(forward, &QPushButton::clicked, this, [action = std::move(forward_action)] {
        if (action) action();
    });

    ready_group = new QWidget;
    auto* ready_row = new QHBoxLayout(ready_group);
    ready_row->setContentsMargins(0, 0, 0, 0);
    auto* badge = new QLabel;
    badge->setFixedSize(38, 38);
    badge->setAlignment(Qt::AlignCenter);
    // A radius of 19 is half the 38 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background: #f5e9db; border-radius: 19px;"));
    try {
        badge->setPixmap(workspace::icon(QStringLiteral("arrow-right"), QStringLiteral("#b9501b")).pixmap(22, 22));
    } catch (const Error&) {
        // Missing artwork leaves an empty badge; the footer still works.
    }
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    ready = text(QStringLiteral("Ready to Continue?"), QStringLiteral("cardTitle"));
    ready->setObjectName(QStringLiteral("ContinueTitle"));
    words->addWidget(ready);
    words->addWidget(text(QStringLiteral("Resolve any blocking issues, then continue to design your book."),
                          QStringLiteral("muted")));
    ready_row->addWidget(badge);
    ready_row->addLayout(words, 1);

    row_->addWidget(back);
    // Adding the group to the row gives it a parent, so `set_review_presentation` shows it inside
    // the footer and not as a window of its own.
    row_->addWidget(ready_group, 1);
    // With the ready group hidden, this spacer takes the free width and keeps `forward` at the
    // right edge.
    row_->addStretch();
    row_->addWidget(forward);
}

// Called for both footers when the chrome is built: the page's shows the ready group and drops the
// 8 pixel top margin, the frame's does the reverse.
void FormatFooterNavigation::set_review_presentation(bool review) {
    ready_group->setVisible(review);
    row_->setContentsMargins(0, review ? 0 : 8, 0, 0);
    forward->setIcon(QIcon());
    forward->setIconSize(QSize(17, 17));
}

QPixmap style_thumbnail(const QString& design) {
    QPixmap pixmap(120, 140);
    pixmap.fill(Qt::white);
    const publishing::ChapterDesign* found = publishing::chapter_design(design);
    // An unknown design gives a blank white thumbnail, not a null pixmap.
    if (!found) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("EB Garamond"));
    font.setPointSizeF(design == QLatin1String("modern") ? 9 : 8);
    painter.setFont(font);
    painter.setPen(QColor(QLatin1String(workspace::EVRELLE_CHARCOAL)));
    // `heading` and `body` are fractions of the 140 pixel height: a heading of 0.25 puts the top
    // of the title at 35.
    const int heading_top = int(std::lround(140 * found->heading));
    painter.drawText(QRect(8, heading_top, 104, 16), Qt::AlignCenter, QStringLiteral("CHAPTER ONE"));
    painter.setPen(QPen(QColor(QStringLiteral("#b8ada1")), 1));
    const int first = int(std::lround(140 * found->body));
    // Five strokes stand for the text, 7 pixels apart. With a body of 0.5 they lie at 70, 77, 84,
    // 91 and 98, and the last stops at 78 across, like the end of a paragraph.
    for (int line = 0; line < 5; ++line) {
        const int y = first + line * 7;
        painter.drawLine(22, y, line == 4 ? 78 : 98, y);
    }
    return pixmap;
}

// Puts a grid of checkable cards in front of `source`, which is hidden but still holds the choice,
// so code listening to the combo works as before. `indices` picks which items get a card and in
// what order; without it each item gets one. The cards are made once, so items added to the combo
// later have none, and the combo must outlive the cards.
OptionCards::OptionCards(QComboBox* source, int columns, Thumbnail thumbnails, std::optional<QList<int>> indices,
                         QWidget* parent)
    : QWidget(parent), combo(source), group(new QButtonGroup(this)) {
    if (indices) {
        indices_ = *indices;
    } else {
        for (int i = 0; i < combo->count(); ++i) indices_ << i;
    }
    // At least one column, because the grid position below divides by it.
    columns = std::max(1, columns);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // `slot` is the place in the grid and `index` the item in the combo. With indices {0, 2, 5}
    // and two columns, slot 2 lands in row 1, column 0 and stands for item 5.
    for (int slot = 0; slot < indices_.size(); ++slot) {
        const int index = indices_[slot];
        const QString item = combo->itemText(index);
        QAbstractButton* card = nullptr;
        if (thumbnails) {
            auto* tool = new QToolButton;
            tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            tool->setIcon(thumbnails(combo->itemData(index)));
            tool->setIconSize(QSize(85, 100));
            card = tool;
        } else {
            card = new QPushButton;
            const QIcon own = combo->itemIcon(index);
            if (!own.isNull()) {
                card->setIcon(own);
                card->setIconSize(QSize(72, 24));
            }
        }
        card->setText(item);
        card->setToolTip(item);
        // `sync` puts a tick in the card's text, but the tooltip and the accessible name keep the
        // plain item text.
        card->setAccessibleName(item);
        card->setCheckable(true);
        card->setProperty("option", true);
        // The ignored width hint keeps a long text from widening its column; with the equal
        // stretches set below, the columns share the width evenly.
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
        group->addButton(card, index);
        grid->addWidget(card, slot / columns, slot % columns);
        // A click sets the combo, whose `currentIndexChanged` calls `sync`, and that ticks the new
        // card and clears the old one. Cards being unchecked, and changes made by `sync` itself,
        // stop at the first line.
        connect(card, &QAbstractButton::toggled, this, [this, index](bool on) {
            if (!on || syncing_) return;
            combo->setCurrentIndex(index);
            // A combo that keeps another item takes its mark back.
            if (combo->currentIndex() != index) sync(combo->currentIndex());
        });
        cards.push_back(card);
    }
    for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
    connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) { sync(index); });
    // Run after all cards exist, so the combo's present choice is marked from the start.
    sync(combo->currentIndex());
    combo->hide();
}

// Marks the card for combo item `index` and clears the others. An index without a card, including
// -1 for no choice, leaves them all unmarked. Exclusivity is lifted for the same reason as in the
// step indicator.
void OptionCards::sync(int index) {
    syncing_ = true;
    group->setExclusive(false);
    for (size_t slot = 0; slot < cards.size(); ++slot) {
        const int own = indices_[qsizetype(slot)];
        // The text comes from the combo each time and not from the card, so ticks do not pile up
        // and a renamed item shows its new name at the next sync.
        const QString item = combo->itemText(own);
        cards[slot]->setChecked(own == index);
        cards[slot]->setText(own == index ? QStringLiteral("✓ ") + item : item);
    }
    group->setExclusive(true);
    syncing_ = false;
}

EditionCard::EditionCard(const QString& title, const QString& description, const QString& state_text,
                         std::function<void()> edit_action, std::function<void()> preview_action,
                         std::function<void()> duplicate_action, QWidget* parent)
    : FormatCard(title, description, parent) {
    // The base constructor has already made `body` and placed the title and description, so the
    // state line and the buttons follow below them.
    state = text(state_text, QStringLiteral("muted"));
    body->addWidget(state);
    auto* actions = new QHBoxLayout;
    edit = new QPushButton(QStringLiteral("Edit"));
    connect(edit, &QPushButton::clicked, this, [action = std::move(edit_action)] {
        if (action) action();
    });
    preview = new QPushButton(QStringLiteral("Preview"));
    connect(preview, &QPushButton::clicked, this, [action = std::move(preview_action)] {
        if (action) action();
    });
    more = new QPushButton(QStringLiteral("⋯"));
    more->setAccessibleName(QStringLiteral("Edition actions"));
    // `setMenu` does not take ownership, so the button is made the menu's parent and frees it.
    auto* menu = new QMenu(more);
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate Edition"));
    connect(duplicate, &QAction::triggered, this, [action = std::move(duplicate_action)] {
        if (action) action();
    });
    more->setMenu(menu);
    actions->addWidget(edit);
    actions->addWidget(preview);
    actions->addWidget(more);
    actions->addStretch();
    body->addLayout(actions);
}

// Writes only the texts that differ and returns whether any did. If the title and description
// match and only the state is new, one label is set and the result is true; a second call with the
// same texts returns false.
bool EditionCard::set_texts(const QString& title, const QString& description, const QString& state_text) {
    bool changed = false;
    const auto follow = [&changed](QLabel* label, const QString& value) {
        if (!label || label->text() == value) return;
        label->setText(value);
        changed = true;
    };
    follow(title_label, title);
    follow(description_label, description);
    follow(state, state_text);
    return changed;
}

}  // namespace evrelle::format_workspace
