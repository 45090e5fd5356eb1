/*
 * Lets the author edit the crutch words in a popup panel and stores them in the active
 * manuscript's settings. Opening the menu loads the stored words into the controls; from then on a
 * toggle or a typed character sends the whole panel through one check, and only a panel that
 * passes is written, reported as a change and highlighted again. The panel keeps no copy of the
 * words, so the controls hold the unsaved state and the next opening replaces it.
 */
#include "shell/crutch_panel.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/crutch_words.h"
#include "shell/command_registry.h"
#include "shell/crutch_highlighter.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menu_accessibility.h"
#include "shell/menus.h"
#include "shell/window_hooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace evrelle::shell {

CrutchPanel::CrutchPanel(MainWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
    setMinimumWidth(350);
    auto* grid = new QGridLayout(this);
    crutch_master = new QCheckBox(QStringLiteral("Highlight crutch words"));
    grid->addWidget(crutch_master, 0, 0, 1, 2);
    auto* note = new QLabel(QStringLiteral("Whole words · ignores capitalization · never printed"));
    note->setStyleSheet(QStringLiteral("font-size: 11px; margin-bottom: 6px;"));
    grid->addWidget(note, 1, 0, 1, 2);
    // The switch and the note take grid rows 0 and 1, so word rows start at 2. With ten slots they
    // fill rows 2 to 11, the message stands in 12 and "Done" in 13.
    for (int row = 0; row < model::CRUTCH_SLOTS; ++row) {
        const QString number = QString::number(row + 1);
        auto* check = new QCheckBox;
        // The box has no visible text, so without this name a screen reader could not tell the
        // rows apart. Numbers start at 1 for the listener.
        check->setAccessibleName(QStringLiteral("Enable crutch word ") + number);
        auto* field = new QLineEdit;
        field->setMaxLength(64);
        field->setPlaceholderText(QStringLiteral("Enter one word"));
        field->setAccessibleName(QStringLiteral("Crutch word ") + number);
        // The field's background is the color of its slot, so the panel also serves as the legend.
        // The text color is fixed with it and does not follow the theme.
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: #20252a; border: 1px solid #9daaa5; "
                                            "border-radius: 3px; padding: 5px; }")
                                 .arg(model::COLORS()[row]));
        grid->addWidget(check, row + 2, 0);
        grid->addWidget(field, row + 2, 1);
        crutch_rows.emplace_back(check, field);
        connect(check, &QCheckBox::toggled, this,
                guarded(QStringLiteral("Crutch words"), this, &CrutchPanel::save_crutch_options));
        // The author's own edits only: loading the panel changes the text without saving it.
        connect(field, &QLineEdit::textEdited, this,
                guarded(QStringLiteral("Crutch words"), this, &CrutchPanel::save_crutch_options));
    }
    crutch_message = new QLabel(QString::fromUtf8(NORMAL_MESSAGE));
    crutch_message->setStyleSheet(QStringLiteral("font-size: 11px;"));
    crutch_message->setWordWrap(true);
    grid->addWidget(crutch_message, model::CRUTCH_SLOTS + 2, 0, 1, 2);
    done = new QPushButton(QStringLiteral("Done"));
    grid->addWidget(done, model::CRUTCH_SLOTS + 3, 0, 1, 2);
    connect(crutch_master, &QCheckBox::toggled, this,
            guarded(QStringLiteral("Crutch words"), this, &CrutchPanel::save_crutch_options));
    connect(done, &QPushButton::clicked, this, guarded(QStringLiteral("Crutch words"), this, &CrutchPanel::close_menus));
    setAccessibleName(QStringLiteral("Crutch words"));
    // A menu hands the keyboard to an entry chosen by keyboard only when the entry takes focus;
    // the panel passes it on to its first control.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(crutch_master);
}

bool CrutchPanel::focusNextPrevChild(bool next) {
    // The controls in the order they stand: the master switch, each row's box and field, "Done".
    QList<QWidget*> order{crutch_master};
    for (const auto& [check, field] : crutch_rows) order << check << field;
    order << done;
    // Visibility is asked relative to the panel, so the answer does not depend on whether the menu
    // around it is on screen yet. A hidden or disabled control left in the list would stop the
    // round, since it cannot take the focus.
    order.removeIf([this](const QWidget* control) { return !control->isVisibleTo(this) || !control->isEnabled(); });
    if (order.isEmpty()) return false;
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    const qsizetype count = order.size();
    // Adding count - 1 steps back by one without a negative remainder. With ten rows there are 22
    // controls: forward from "Done" gives (21 + 1) % 22 = 0, the master switch, and back from the
    // switch gives (0 + 21) % 22 = 21. When the focus is outside the list, the round starts at the
    // first control, or at the last when going backwards.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CrutchPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close_menus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CrutchPanel::close_menus() {
    // The open menus close from the innermost outwards: the panel's own, then Author Tools.
    QWidget* previous = nullptr;
    // Each close should bring the next outer menu to the top. If the same menu is still on top
    // after its close, the loop ends there instead of spinning forever; a popup that is no menu
    // ends it too.
    while (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (menu == previous) break;
        previous = menu;
        menu->close();
    }
    // Covers the case where the panel's menu was not among the active popups; closing it a second
    // time does no harm.
    if (auto* own = qobject_cast<QMenu*>(parentWidget())) own->close();
}

void CrutchPanel::load_crutch_options() {
    DocumentSession* session = window_.active_session();
    if (!session) return;
    // The boxes' toggled signal leads to save_crutch_options, which would store a half-loaded
    // panel over the manuscript's words. This blocker lasts until the method returns, those of a
    // row until its turn in the loop ends.
    const QSignalBlocker master(crutch_master);
    crutch_master->setChecked(session->crutch().is_enabled());
    const std::vector<model::CrutchEntry> entries = model::entries_for(session->editor()->core().project().settings);
    for (size_t row = 0; row < crutch_rows.size(); ++row) {
        const QSignalBlocker check(crutch_rows[row].first);
        const QSignalBlocker field(crutch_rows[row].second);
        // Rows and entries are matched by position, so entries_for has to give at least one entry
        // for each row of the panel.
        crutch_rows[row].first->setChecked(entries[row].enabled);
        crutch_rows[row].second->setText(entries[row].word);
    }
    // Clears a refusal left from an earlier opening, whose rejected text has just been replaced by
    // the stored words.
    crutch_message->setText(QString::fromUtf8(NORMAL_MESSAGE));
}

void CrutchPanel::save_crutch_options() {
    DocumentSession* session = window_.active_session();
    if (!session || session->editor()->core().read_only()) return;
    std::vector<model::CrutchEntry> rows;
    for (const auto& [check, field] : crutch_rows) rows.push_back({field->text(), check->isChecked()});
    // The rows are judged together, because a duplicate shows only against the others. A refusal
    // returns before the settings are touched: the last accepted words stay stored, the typed text
    // stays in the fields, and even a toggle of the master switch waits until the rows are valid.
    const model::CrutchRows checked = model::crutch_rows(rows);
    if (checked.refusal == model::CrutchRefusal::not_a_word) {
        crutch_message->setText(QStringLiteral("Enter a single word in each row; phrases and punctuation are not "
                                               "accepted. Change not saved yet."));
        return;
    }
    if (checked.refusal == model::CrutchRefusal::duplicate) {
        crutch_message->setText(QStringLiteral("Each word must be different so its color stays unambiguous. Change "
                                               "not saved yet."));
        return;
    }
    Json& settings = session->editor()->core().project().settings;
    settings["crutchWords"] = model::crutch_words_json(checked.entries);
    settings["crutchEnabled"] = crutch_master->isChecked();
    CrutchHighlighter& crutch = session->crutch();
    // The highlighter needs both this switch and the stored setting. A session that had its own
    // switch off would otherwise stay dark after the author turns highlighting on; from here the
    // setting just stored decides alone.
    crutch.session_enabled = true;
    crutch_message->setText(QString::fromUtf8(NORMAL_MESSAGE));
    window_.on_change();
    crutch.refresh();
    // The hook may be unset, and calling an empty one would throw after the words were already
    // stored.
    if (window_.chrome().sync_author_tools) window_.chrome().sync_author_tools(window_);
}

void build_crutch_menu(MainWindow& window) {
    Menus& menus = window.menus();
    menus.crutch = new QMenu(QStringLiteral("Crutch words"), &window);
    auto* panel = new CrutchPanel(window, menus.crutch);
    auto* entry = new QWidgetAction(menus.crutch);
    entry->setDefaultWidget(panel);
    // Taking the entry in makes the menu the panel's parent, which close_menus relies on to find
    // the menu it belongs to.
    menus.crutch->addAction(entry);
    // The signal comes before the menu is visible, so the author never sees the words of a
    // manuscript that was active earlier. With the panel as context, the connection ends when the
    // panel is destroyed.
    QObject::connect(menus.crutch, &QMenu::aboutToShow, panel, guarded(QStringLiteral("Crutch words"), [panel] {
        panel->load_crutch_options();
        // A menu opened inside another one gets the keyboard only for a control it names as its
        // focus: without one the keys would go on moving through the menu's own entries.
        panel->crutch_master->setFocus(Qt::PopupFocusReason);
    }));

    // Beside the formatting controls until the command rows take it in.
    menus.crutch_button = new QToolButton(&window);
    menus.crutch_button->setText(QStringLiteral("Crutch words"));
    menus.crutch_button->setAccessibleName(QStringLiteral("Crutch words"));
    menus.crutch_button->setToolTip(QStringLiteral("Crutch words · highlight up to ten words you lean on"));
    menus.crutch_button->setMenu(menus.crutch);
    menus.crutch_button->setPopupMode(QToolButton::InstantPopup);
    open_menu_on_accessible_press(*menus.crutch_button);
    // Without a formatting bar the button still exists as a child of the window. In the bar it is
    // represented by the action addWidget returns, which does not take over the button's text and
    // so is given its own.
    if (QToolBar* bar = window.formatting().toolbar)
        bar->addWidget(menus.crutch_button)->setText(QStringLiteral("Crutch words"));
}

}  // namespace evrelle::shell

#include "moc_crutch_panel.cpp"
