#include "shell/crutch_panel.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/crutch_words.h"
#include "shell/command_registry.h"
#include "shell/crutch_highlighter.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/window_hooks.h"

#include <QCheckBox>
#include <QGridLayout>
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
    for (int row = 0; row < model::CRUTCH_SLOTS; ++row) {
        const QString number = QString::number(row + 1);
        auto* check = new QCheckBox;
        check->setAccessibleName(QStringLiteral("Enable crutch word ") + number);
        auto* field = new QLineEdit;
        field->setMaxLength(64);
        field->setPlaceholderText(QStringLiteral("Enter one word"));
        field->setAccessibleName(QStringLiteral("Crutch word ") + number);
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
}

void CrutchPanel::load_crutch_options() {
    DocumentSession* session = window_.active_session();
    if (!session) return;
    const QSignalBlocker master(crutch_master);
    crutch_master->setChecked(session->crutch().is_enabled());
    const std::vector<model::CrutchEntry> entries = model::entries_for(session->editor()->core().project().settings);
    for (size_t row = 0; row < crutch_rows.size(); ++row) {
        const QSignalBlocker check(crutch_rows[row].first);
        const QSignalBlocker field(crutch_rows[row].second);
        crutch_rows[row].first->setChecked(entries[row].enabled);
        crutch_rows[row].second->setText(entries[row].word);
    }
    crutch_message->setText(QString::fromUtf8(NORMAL_MESSAGE));
}

void CrutchPanel::save_crutch_options() {
    DocumentSession* session = window_.active_session();
    if (!session || session->editor()->core().read_only()) return;
    std::vector<model::CrutchEntry> rows;
    for (const auto& [check, field] : crutch_rows) rows.push_back({field->text(), check->isChecked()});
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
    crutch.session_enabled = true;
    crutch_message->setText(QString::fromUtf8(NORMAL_MESSAGE));
    window_.on_change();
    crutch.refresh();
    if (window_.chrome().sync_author_tools) window_.chrome().sync_author_tools(window_);
}

void build_crutch_menu(MainWindow& window) {
    Menus& menus = window.menus();
    menus.crutch = new QMenu(QStringLiteral("Crutch words"), &window);
    auto* panel = new CrutchPanel(window, menus.crutch);
    auto* entry = new QWidgetAction(menus.crutch);
    entry->setDefaultWidget(panel);
    menus.crutch->addAction(entry);
    QObject::connect(menus.crutch, &QMenu::aboutToShow, panel,
                     guarded(QStringLiteral("Crutch words"), panel, &CrutchPanel::load_crutch_options));
    QObject::connect(panel->done, &QPushButton::clicked, menus.crutch, &QMenu::close);

    // Beside the formatting controls until the command rows take it in.
    menus.crutch_button = new QToolButton(&window);
    menus.crutch_button->setText(QStringLiteral("Crutch words"));
    menus.crutch_button->setAccessibleName(QStringLiteral("Crutch words"));
    menus.crutch_button->setMenu(menus.crutch);
    menus.crutch_button->setPopupMode(QToolButton::InstantPopup);
    if (QToolBar* bar = window.formatting().toolbar)
        bar->addWidget(menus.crutch_button)->setText(QStringLiteral("Crutch words"));
}

}  // namespace evrelle::shell

#include "moc_crutch_panel.cpp"
