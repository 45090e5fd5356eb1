/*
 * Runs the step of the publishing wizard where the author states their rights, the territories,
 * any earlier publication and three confirmations. The form is filled from the "rights" section of
 * the window's wizard state, and one capture function writes it back whole. Continue checks the
 * answers before capturing them; Back and Save capture them as they are, so an unfinished form is
 * kept. The buttons only record which step comes next, and that step is started once this dialog
 * has finished running.
 */
#include "publish/rights_step.h"

#include "publish/draft_store.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

const char* const RIGHTS_TITLE = "Rights";

// An entry with a null value is added without data, so currentData() is invalid while it is
// selected. That is how the rest of the step recognises an unanswered question. The first entry
// added becomes the current one.
QComboBox* rights_choices(std::initializer_list<std::pair<const char*, const char*>> entries, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const auto& [text, value] : entries) {
        if (value) combo->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
        else combo->addItem(QString::fromUtf8(text));
    }
    return combo;
}

// A tinted panel: a glyph beside a bold caption and a line.
QFrame* callout(const QString& kind, const QString& caption_text, const QString& text, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("RightsCallout"));
    // The rule names the panel because QLabel is itself a QFrame: a plain QFrame rule would also
    // tint and round each label inside.
    panel->setStyleSheet(QStringLiteral("QFrame#RightsCallout { background: #fbf3ea; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(section_icon(kind, panel), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(caption_text, QStringLiteral("WorkCardTitle"), panel));
    texts->addWidget(label(text, QStringLiteral("WorkHint"), panel));
    row->addLayout(texts, 1);
    return panel;
}

QFrame* side_card(const QString& title, const QString& kind, const QString& text) {
    auto [frame, body] = card(title, QString(), kind);
    // Hides the second item of the card's body, as the card is given no text for it. This relies
    // on the order in which card() fills its layout: that item must exist and be a widget.
    body->itemAt(1)->widget()->hide();
    body->addWidget(label(text, QStringLiteral("WorkHint"), frame));
    return frame;
}

void add_row(QVBoxLayout* body, const QString& caption_text, QWidget* control, const QString& hint, QWidget* parent) {
    body->addWidget(caption(caption_text, control, parent));
    body->addWidget(control);
    body->addWidget(label(hint, QStringLiteral("WorkHint"), parent));
}

}  // namespace

// These names are also the stored values. The draft keeps the text itself and reopening matches it
// exactly, so rewording an entry would leave it unselected in drafts saved under the old wording.
// The list is built once, on first use.
const QStringList& territory_names() {
    static const QStringList names = {
        "United States", "Canada",        "Mexico",      "Central America", "South America",
        "United Kingdom", "Ireland",      "European Union / EEA", "Switzerland", "Other Europe",
        "Australia",     "New Zealand",   "Japan",       "South Korea",     "India",
        "Other Asia",    "Middle East",   "Africa",      "Caribbean",       "Other territories",
    };
    return names;
}

void show_rights(shell::MainWindow& window, const Json& account) {
    // A reference to the window's own state, so what capture writes outlives this dialog.
    WizardState& state = wizard_state(window);
    StepDialog dialog(&window, QStringLiteral("Rights"),
                      QStringLiteral("Evrelle needs to know that you have the authority to publish this work. Publishing "
                                     "through Evrelle does not transfer ownership of your copyright."));
    dialog.setWindowTitle(QString::fromLatin1(RIGHTS_TITLE));
    dialog.setModal(true);
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(400);
    dialog.resize(1120, 850);

    // The first entry carries no value, which makes this a question the author must answer before
    // Continue goes through.
    auto* authority = rights_choices({{"Select one…", nullptr},
                               {"I own the publishing rights", "owner"},
                               {"I am authorized by the rights holder", "authorized"},
                               {"This work is in the public domain", "public_domain"}},
                              &dialog);
    // Unlike the other two questions, this one has no empty entry. A new form opens on Worldwide,
    // and Continue therefore has no check for a missing territory choice.
    auto* territory = rights_choices({{"Worldwide", "worldwide"}, {"Selected territories only", "selected"}}, &dialog);
    auto* prior = rights_choices({{"Select one…", nullptr},
                           {"No, this work has not been published before", "unpublished"},
                           {"Yes, I previously self-published it", "self_published"},
                           {"Yes, it was previously published by another publisher", "publisher"},
                           {"Yes, another publication history applies", "other"}},
                          &dialog);
    auto* group = new QGroupBox(QStringLiteral("Selected territories"), &dialog);
    group->setObjectName(QStringLiteral("SelectedTerritories"));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->addWidget(label(QStringLiteral("Select every territory where you have the right to distribute this title."),
                                  QStringLiteral("WorkHint"), group));
    auto* list = new QListWidget(group);
    // Each click switches one row on or off and leaves the others as they are, with no modifier
    // key needed.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->addItems(territory_names());
    list->setMinimumHeight(170);
    list->setMaximumHeight(220);
    list->setAccessibleName(QStringLiteral("Selected territories"));
    group_layout->addWidget(list);

    auto* confirm_authority = new Confirmation(
        QStringLiteral("I confirm that I have the rights or authorization needed to publish this work through Evrelle."), &dialog);
    auto* confirm_license = new Confirmation(QStringLiteral("I understand that I retain my copyright and am granting "
                                                           "Evrelle permission to distribute this edition."),
                                            &dialog);
    auto* confirm_accuracy =
        new Confirmation(QStringLiteral("I confirm that the rights information I provided is accurate."), &dialog);

    // Main column.
    auto* main = new QWidget;
    auto* main_layout = new QVBoxLayout(main);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(18);
    auto [rights_card, rights_body] =
        card(QStringLiteral("Publishing rights"), QStringLiteral("Tell us about your rights to publish this work."),
             QStringLiteral("book"), main);
    add_row(rights_body, QStringLiteral("Publishing authority *"), authority,
            QStringLiteral("Choose the type of authority you have to publish this work."), rights_card);
    add_row(rights_body, QStringLiteral("Territory *"), territory,
            QStringLiteral("Choose where Evrelle may distribute this title."), rights_card);
    // Sits straight after the territory row, so the list opens beneath the choice that reveals it.
    rights_body->addWidget(group);
    add_row(rights_body, QStringLiteral("Previously published? *"), prior,
            QStringLiteral("Tell us if this work has been published before."), rights_card);
    main_layout->addWidget(rights_card);
    auto [confirm_card, confirm_body] = card(QStringLiteral("Author confirmations"),
                                             QStringLiteral("Please confirm the following statements."),
                                             QStringLiteral("shield"), main);
    for (QWidget* box : {static_cast<QWidget*>(confirm_authority), static_cast<QWidget*>(confirm_license),
                         static_cast<QWidget*>(confirm_accuracy)})
        confirm_body->addWidget(box);
    main_layout->addWidget(confirm_card);

    // Side column.
    auto* side = new QWidget;
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(18);
    auto [about_card, about_body] = card(QStringLiteral("About publishing rights"), QString(), QStringLiteral("info"), side);
    // The same step as in side_card, repeated here because this card also takes a callout under
    // its text.
    about_body->itemAt(1)->widget()->hide();
    about_body->addWidget(label(QStringLiteral("You keep ownership of your work. By publishing, you authorize Evrelle to "
                                               "store, display, deliver, and sell or otherwise distribute this Evrelle Read "
                                               "edition according to your publication settings and Evrelle's publishing terms."),
                                QStringLiteral("WorkHint"), about_card));
    about_body->addWidget(callout(QStringLiteral("book"), QStringLiteral("Evrelle does not take ownership of your copyright."),
                                  QStringLiteral("You retain your copyright and can choose how widely this title is distributed."),
                                  about_card));
    side_layout->addWidget(about_card);
    // The side cards are created without a parent; adding them to this layout hands them to the
    // side column.
    side_layout->addWidget(side_card(QStringLiteral("Territorial distribution"), QStringLiteral("globe"),
                                     QStringLiteral("Choose worldwide only if you control the necessary distribution rights "
                                                    "worldwide. If your rights are limited, select every territory where "
                                                    "Evrelle may distribute the title.")));
    side_layout->addWidget(side_card(QStringLiteral("Previously published"), QStringLiteral("info"),
                                     QStringLiteral("Let us know if this work has been published before so we can properly "
                                                    "present it to readers.")));

    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(18);
    auto* columns = new ColumnsContent(950, main, side, 60, 40);
    columns->setObjectName(QStringLiteral("RightsContent"));
    content_layout->addWidget(columns);
    content_layout->addWidget(callout(QStringLiteral("info"), QStringLiteral("If rights to the work change later…"),
                                      QStringLiteral("If rights to the work change later, the author is responsible for "
                                                     "updating or unpublishing the title as required."),
                                      content));
    content_layout->addStretch(1);
    place_step_content(dialog, content);
    dialog.continue_button()->setIcon(continue_icon());
    // Only moves the icon to the far side of the button's text.
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);

    // Hides and disables the list but leaves its selection alone. An author who picks Canada,
    // switches to Worldwide and then returns to selected territories finds Canada still chosen.
    const auto territory_state = [=] {
        const bool selected = territory->currentData().toString() == QLatin1String("selected");
        group->setVisible(selected);
        list->setEnabled(selected);
    };
    QObject::connect(territory, &QComboBox::currentIndexChanged, &dialog, territory_state);

    // Opening.
    const Json& previous = json_member(state.sections, "rights", null_json());
    if (previous.is_object()) {
        // Gives nothing for a missing key or for one that is not text. The null that value()
        // writes for an unanswered question therefore comes back as no choice.
        const auto stored = [&previous](const char* key) -> std::optional<QVariant> {
            if (!previous.contains(key) || !previous[key].is_string()) return std::nullopt;
            return QVariant(json_text(previous, key));
        };
        _set_combo_data(authority, stored("authority"));
        _set_combo_data(territory, stored("territory"));
        _set_combo_data(prior, stored("priorPublication"));
        // Accepts either a single name as text or an array of names. Repeated names collapse in
        // the set, and a name that is not in the list selects no row, so the next capture leaves
        // it out.
        QSet<QString> names;
        const Json& chosen = json_member(previous, "selectedTerritories", null_json());
        if (chosen.is_string() && !json_text(chosen).isEmpty()) names.insert(json_text(chosen));
        if (chosen.is_array()) {
            for (const Json& each : chosen) names.insert(json_text(each));
        }
        for (int row = 0; row < list->count(); ++row) list->item(row)->setSelected(names.contains(list->item(row)->text()));
        // A missing key reads as null, which does not equal true, so a confirmation opens ticked
        // only if it was stored as given.
        confirm_authority->setChecked(json_member(previous, "authorityConfirmed", null_json()) == true);
        confirm_license->setChecked(json_member(previous, "licenseConfirmed", null_json()) == true);
        confirm_accuracy->setChecked(json_member(previous, "accuracyConfirmed", null_json()) == true);
    }
    // Called once by hand because the signal fires only when the index changes. A form that opens
    // on Worldwide may never have triggered it, and the list would stay visible.
    territory_state();

    // Writes null for an entry without data, keeping "not answered" distinct from any real value
    // in the draft.
    const auto value = [](QComboBox* combo) {
        return combo->currentData().isValid() ? Json(to_std(combo->currentData().toString())) : Json(nullptr);
    };
    // Walks the rows from the top, so the names are saved in list order, whatever order they were
    // clicked in.
    const auto selected_names = [list] {
        Json names = Json::array();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->isSelected()) names.push_back(to_std(list->item(row)->text()));
        }
        return names;
    };
    // Replaces the whole section and checks nothing, so it can also store a half-filled form. With
    // Japan and then Canada clicked under selected territories it stores Canada, Japan; under
    // Worldwide it stores an empty array, even if rows are still selected in the hidden list.
    const auto capture = [&] {
        const bool selected = territory->currentData().toString() == QLatin1String("selected");
        state.sections["rights"] = Json{
            {"authority", value(authority)},
            {"territory", to_std(territory->currentData().toString())},
            {"selectedTerritories", selected ? selected_names() : Json::array()},
            {"priorPublication", value(prior)},
            {"authorityConfirmed", confirm_authority->isChecked()},
            {"licenseConfirmed", confirm_license->isChecked()},
            {"accuracyConfirmed", confirm_accuracy->isChecked()},
        };
    };

    // Stays empty unless Continue or Back sets it, and an empty value means that no other step is
    // opened from here.
    std::optional<QString> next;
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [&] {
        const bool selected = territory->currentData().toString() == QLatin1String("selected");
        // Built afresh on each click from the current answers, in the order they are reported.
        // Each row pairs a failed condition with its message and the control to return to. The
        // territory row applies only to selected territories, so Worldwide with no rows chosen
        // passes.
        const struct {
            bool missing;
            const char* text;
            QWidget* focus;
        } refusals[] = {
            {!authority->currentData().isValid(), "Choose your publishing authority.", authority},
            {selected && selected_names().empty(), "Select at least one territory where you have distribution rights.", list},
            {!prior->currentData().isValid(), "Choose the work's prior-publication status.", prior},
            {!confirm_authority->isChecked(), "Confirm that you have the authority needed to publish this work.",
             confirm_authority},
            {!confirm_license->isChecked(), "Confirm that you understand the distribution permission granted to Evrelle.",
             confirm_license},
            {!confirm_accuracy->isChecked(), "Confirm that the rights information is accurate.", confirm_accuracy},
        };
        // Stops at the first gap: with no authority chosen and nothing ticked, the author is told
        // only about the authority. The return leaves the dialog open and the wizard state
        // untouched.
        for (const auto& refusal : refusals) {
            if (!refusal.missing) continue;
            shell::Message message;
            message.title = QString::fromLatin1(RIGHTS_TITLE);
            message.text = QString::fromUtf8(refusal.text);
            shell::prompts_for(&dialog).message(&dialog, message);
            // Comes after the message, so the author lands on the control that needs an answer.
            refusal.focus->setFocus();
            return;
        }
        // Reached only when no row of the table is missing, so a section captured here is
        // complete.
        capture();
        next = QStringLiteral("read_edition");
        dialog.accept();
    });
    QObject::connect(dialog.back_button(), &QPushButton::clicked, &dialog, [&] {
        // Going back asks for nothing to be complete. Rejecting the dialog does not discard the
        // answers, because they are already in the wizard state.
        capture();
        next = QStringLiteral("pricing");
        dialog.reject();
    });
    const auto save = [&] {
        capture();
        // The dialog closes only if the draft was persisted. Otherwise it stays open with the
        // answers still on screen, and the captured section remains in the wizard state.
        if (_persist_publication_draft(window, QStringLiteral("rights"), &dialog)) dialog.reject();
    };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);
    // The handlers above hold references to this function's local variables, and next is read
    // straight afterwards, so the dialog has to be finished by the time this returns. The step
    // runner receives the same save action as the button.
    _exec_publish_step(dialog, window, account, QStringLiteral("rights"), save);
    // Starting the next step here, and not in a click handler, means that this dialog has already
    // closed and its answers are in the state that step will find.
    if (next) _resume_publication(window, account, *next);
}

}  // namespace evrelle::publish
