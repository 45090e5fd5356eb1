/*
 * Builds three modal popups on the stack, runs them through shell::exec_workflow and returns when
 * they are closed. The message popup and the comment window end in run_with_close, which adds the
 * footer last and then runs the dialog, so their layouts must be complete by then. The Add Reader
 * popup has its own footer and hands back what was typed together with whether it was accepted.
 * Child widgets belong to their dialog and go with it.
 */
#include "reader_integration/ui/popups.h"
#include "common/local_time.h"

#include "reader_integration/reader_store.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/inbox_rows.h"
#include "shell/author_hub_hooks.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/popup_style.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::reader {

namespace {

// The parent owns the button, so callers keep the pointer no longer than the dialog lives.
QPushButton* popup_button(const QString& text, const char* name, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

QFrame* popup_card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("popupCard"));
    return frame;
}

// Text is set as plain text, so markup in a manuscript passage or a reader's words appears as
// typed. Long text scrolls inside the box instead of stretching the dialog.
QPlainTextEdit* read_only_text(const QString& text, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QStringLiteral("popupText"));
    box->setReadOnly(true);
    box->setPlainText(text);
    return box;
}

// Adds the right-aligned "Close" button that accepts, then runs the popup through the workflow host.
void run_with_close(QWidget* parent, QDialog& dialog, QVBoxLayout* layout) {
    // Called as the last step of building a popup: the footer lands below whatever the layout
    // already holds, and the dialog runs before this returns.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton* close = popup_button(QStringLiteral("Close"), "popupPrimary", &dialog);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
    shell::exec_workflow(parent, dialog);
}

}  // namespace

// Shows a title and a message and waits for Close. Nothing is returned, since Close is the one
// button and there is no choice to report.
void _evrelle_message(QWidget* parent, const QString& title, const QString& text, bool selectable, const QString& tone) {
    QDialog dialog(parent);
    workspace::_style_evrelle_popup(&dialog, title, QSize(560, 330));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    QLabel* icon = plain_label(QString(), "popupAccentIcon", &dialog);
    icon->setObjectName(QStringLiteral("popupAccentIcon"));
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    // Every tone other than "info" gets the second icon; a tone of "warning", for example, ends up
    // with "beta-zap".
    const QString icon_name = tone == u"info" ? QStringLiteral("beta-message") : QStringLiteral("beta-zap");
    icon->setPixmap(workspace::icon(icon_name, QString::fromLatin1(workspace::author_theme::ACCENT)).pixmap(26, 26));
    // A pixmap does not tell which icon it was made from, so the name is kept as a property that
    // can be read back from the label.
    icon->setProperty("iconName", icon_name);
    top->addWidget(icon);
    auto* heading = new QVBoxLayout;
    heading->addWidget(wrapped_label(title, "popupTitle", &dialog));
    heading->addWidget(wrapped_label(QStringLiteral("Evrelle Reader"), "popupSubtitle", &dialog));
    top->addLayout(heading, 1);
    layout->addLayout(top);

    QFrame* body = popup_card(&dialog);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(18, 16, 18, 16);
    QLabel* message = wrapped_label(text, "popupMessage", body);
    // Selection works with the mouse; without this flag the text could not be copied out of the
    // popup.
    if (selectable) message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(message);
    inner->addStretch(1);
    // The stretch gives spare height to the card, which keeps the footer at the bottom edge when
    // the message is short.
    layout->addWidget(body, 1);

    run_with_close(parent, dialog, layout);
}

// Asks for an address and an optional name. The texts come back as typed, untrimmed, also after
// Cancel, so a caller has to look at `accepted` before using them.
ReaderInput _evrelle_reader_input(QWidget* parent) {
    QDialog dialog(parent);
    workspace::_style_evrelle_popup(&dialog, QStringLiteral("Add Reader — Evrelle"), QSize(560, 420));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(wrapped_label(QStringLiteral("Add Reader"), "popupTitle", &dialog));
    layout->addWidget(wrapped_label(QStringLiteral("Save a reader contact. Invite them from Beta Reading; they accept the "
                                                 "invitation in Evrelle Read using their verified account."),
                                  "popupSubtitle", &dialog));
    QFrame* fields = popup_card(&dialog);
    auto* inner = new QVBoxLayout(fields);
    inner->addWidget(wrapped_label(QStringLiteral("Email address *"), "popupSectionTitle", fields));
    auto* email = new QLineEdit(fields);
    email->setObjectName(QStringLiteral("popupInput"));
    email->setPlaceholderText(QStringLiteral("reader@example.com"));
    inner->addWidget(email);
    inner->addWidget(wrapped_label(QStringLiteral("Name (optional)"), "popupSectionTitle", fields));
    auto* name = new QLineEdit(fields);
    name->setObjectName(QStringLiteral("popupInput"));
    name->setPlaceholderText(QStringLiteral("Jordan Avery"));
    inner->addWidget(name);
    QLabel* hint = wrapped_label(QString(), "popupHint", fields);
    inner->addWidget(hint);
    layout->addWidget(fields, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton* cancel = popup_button(QStringLiteral("Cancel"), "popupSecondary", &dialog);
    QPushButton* add = popup_button(QStringLiteral("Add Reader"), "popupPrimary", &dialog);
    // The field starts empty and textChanged has not fired yet, so the button must be disabled by
    // hand.
    add->setEnabled(false);
    footer->addWidget(cancel);
    footer->addWidget(add);
    layout->addLayout(footer);

    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // An edit withdraws the hint and decides the button anew. Blanks do not count: three spaces
    // trim to nothing and leave Add Reader disabled.
    QObject::connect(email, &QLineEdit::textChanged, &dialog, [add, hint](const QString& text) {
        add->setEnabled(!text.trimmed().isEmpty());
        hint->clear();
    });
    // Return in either field gets here without passing the disabled button, so emptiness is tested
    // again. With a name typed and no address, Return shows the hint and the popup stays open.
    const auto try_accept = [&dialog, email, hint] {
        if (email->text().trimmed().isEmpty()) {
            hint->setText(QStringLiteral("Email address is required."));
            return;
        }
        dialog.accept();
    };
    QObject::connect(add, &QPushButton::clicked, &dialog, try_accept);
    QObject::connect(email, &QLineEdit::returnPressed, &dialog, try_accept);
    QObject::connect(name, &QLineEdit::returnPressed, &dialog, try_accept);
    // Return in a field is handled above; no button may take it as the dialog's default.
    add->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // Typing starts in the address, the one required field, without a click.
    email->setFocus();

    const bool accepted = shell::exec_workflow(parent, dialog) == QDialog::Accepted;
    // The fields are children of the dialog, which is still alive here; their texts are copied
    // into the result before it is destroyed.
    return {email->text(), name->text(), accepted};
}

void reader_comment_window(QWidget* parent, const ReaderStore& store, const Json& row,
                           const std::function<void()>& refreshed) {
    // What the reader sent sits under the row's "annotation"; the id that is marked read and the
    // texts shown below are taken from there, not from the row itself.
    const Json& comment = json_member(row, "annotation", null_json());
    store.mark_read(json_text(comment, "comment_id"));
    // The callback is optional. It runs after the mark is stored, so a recount made in it no
    // longer finds this comment unread.
    if (refreshed) refreshed();

    QDialog dialog(parent);
    workspace::_style_evrelle_popup(&dialog, QStringLiteral("Reader Comment — Evrelle"), QSize(700, 620));
    dialog.setMinimumSize(620, 520);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(wrapped_label(QStringLiteral("Reader Comment"), "popupTitle", &dialog));
    layout->addWidget(wrapped_label(QStringLiteral("Feedback returned directly from Evrelle Read."), "popupSubtitle", &dialog));

    QFrame* meta = popup_card(&dialog);
    auto* lines = new QVBoxLayout(meta);
    // Decides the fallback when no time can be read: a textual "created_at" is shown as it is, and
    // "submitted_at" is used when "created_at" is missing or not text.
    const Json& written = json_member(comment, "created_at", null_json());
    const std::optional<QDateTime> moment = submitted_time(comment);
    // A time reads as in the inbox; a text that is no time stays as it came.
    const QString when = moment ? local_time_text(*moment)
                         : written.is_string() ? json_text(written)
                                               : json_text(comment, "submitted_at");
    for (const QString& line : {json_text(comment, "reader_name"), json_text(comment, "document_title"),
                                QStringLiteral("Submitted: ") + when,
                                QStringLiteral("Snapshot: ") + json_text(comment, "snapshot_id"),
                                QStringLiteral("Source version: ") + json_text(comment, "source_version")})
        lines->addWidget(wrapped_label(line, "popupMeta", meta));
    layout->addWidget(meta);

    layout->addWidget(wrapped_label(QStringLiteral("Selected passage · authoritative snapshot"), "popupSectionTitle", &dialog));
    // The passage and the feedback below have the same stretch, so they share the spare height
    // equally when the window grows.
    layout->addWidget(read_only_text(json_text(comment, "selected_text"), &dialog), 1);
    layout->addWidget(wrapped_label(QStringLiteral("Reader feedback"), "popupSectionTitle", &dialog));
    layout->addWidget(read_only_text(json_text(comment, "comment"), &dialog), 1);

    run_with_close(parent, dialog, layout);
}

}  // namespace evrelle::reader
