/*
 * Loads the terms text from the help folder under `root`, lays it out in a read-only reader and
 * turns the author's choice into a bool. The text is fetched before any widget exists, so a
 * failure reaches the caller as an exception with nothing to close. After that a checkbox gates
 * the agree button, and the two buttons end the dialog as accepted or rejected. The answer is only
 * returned, not stored here.
 */
#include "accounts/ui/terms_review.h"

#include "accounts/account_error.h"
#include "common/json.h"
#include "help/content/help_content.h"
#include "help/markdown/terms_markdown.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "theme/author_theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace evrelle::accounts {

namespace {

QString terms_markdown(const QString& root) {
    const help::HelpContent content(QDir(root).filePath(QStringLiteral("assets/help")));
    const std::optional<Json> article = content.get(QStringLiteral("terms_of_service"));
    // A missing article and a missing member both become the null value, so the one is_string()
    // test covers both. It has to come before get_ref, which throws its own type error on anything
    // but a string.
    const Json& markdown = article ? json_member(*article, "markdown", null_json()) : null_json();
    if (!markdown.is_string() || markdown.get_ref<const std::string&>().empty())
        throw AccountError(QString::fromUtf8(TERMS_UNAVAILABLE));
    return json_text(markdown);
}

}  // namespace

bool review_account_terms(QWidget* parent, const QString& root) {
    // Read before anything is shown: without the article no dialog opens.
    const QString markdown = terms_markdown(root);

    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Review Evrelle Terms of Service"));
    dialog.setProperty("layoutPrepared", true);
    auto* layout = new QVBoxLayout(&dialog);
    workspace::author_theme::apply_workflow_theme(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* logo = new QLabel(&dialog);
    const QPixmap picture(QDir(root).filePath(QStringLiteral("assets/branding/evrelle-logo.png")));
    // Without a readable logo the label stays empty and the review still opens. The aspect ratio
    // is kept inside the 40 by 40 box, so a 120 by 60 picture becomes 40 by 20.
    if (!picture.isNull()) logo->setPixmap(picture.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(logo);
    auto* heading = new QLabel(QStringLiteral("Terms of Service"), &dialog);
    heading->setObjectName(QStringLiteral("accountTitle"));
    header->addWidget(heading, 1);
    layout->addLayout(header);
    auto* hint = new QLabel(QStringLiteral("Review the terms below, then agree to continue to your Evrelle account."), &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* reader = new QTextEdit(&dialog);
    reader->setObjectName(QStringLiteral("termsReader"));
    reader->setReadOnly(true);
    // Selectable, never followed: a link in the terms opens nothing, here or outside.
    reader->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reader->setMinimumHeight(260);
    // setDocument() does not take ownership, so the reader is made the parent and frees the
    // document with itself.
    auto* document = new QTextDocument(reader);
    help::load_terms(*document, markdown);
    reader->setDocument(document);
    layout->addWidget(reader, 1);

    auto* agree_box = new QCheckBox(QStringLiteral("I have reviewed and agree to the Evrelle Terms of Service."), &dialog);
    layout->addWidget(agree_box);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* decline = new QPushButton(QStringLiteral("Continue without signing in"), &dialog);
    auto* agree = new QPushButton(QStringLiteral("Agree and continue"), &dialog);
    agree->setProperty("primary", true);
    // The box starts unticked and toggled fires only on a change, so the button must be disabled
    // here by hand. Unticking the box later disables it again.
    agree->setEnabled(false);
    buttons->addWidget(decline);
    buttons->addWidget(agree);
    layout->addLayout(buttons);
    const QString title = dialog.windowTitle();
    QObject::connect(agree_box, &QCheckBox::toggled, agree, shell::guarded(title, [agree](bool on) { agree->setEnabled(on); }));
    QObject::connect(decline, &QPushButton::clicked, &dialog, shell::guarded(title, [&dialog] { dialog.reject(); }));
    QObject::connect(agree, &QPushButton::clicked, &dialog, shell::guarded(title, [&dialog] { dialog.accept(); }));
    dialog.resize(760, 650);

    // Closing the dialog with Escape counts as a rejection, just like the decline button, and
    // gives false.
    return shell::exec_workflow(parent, dialog) == QDialog::Accepted;
}

}  // namespace evrelle::accounts
