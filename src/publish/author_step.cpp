/*
 * Collects the author's pen name, bio and website in a dialog, shows them in a live preview, and
 * saves them to the account's author preferences. In the wizard the same values also go into the
 * shared wizard state, which the publication draft is then saved from. The dialog's buttons run
 * one capture routine that trims, checks and saves the fields, and the dialog closes only when
 * that succeeds. The preview reads the input widgets directly, so they must exist and be filled
 * before the layout is built.
 */
#include "publish/author_step.h"

#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/registry.h"
#include "common/text.h"
#include "publish/draft_store.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

const char* const AUTHOR_TITLE = "Author Profile";
// The selectors match object names set in the code below, such as AuthorCard or AuthorCancel, so
// renaming one without the other silently drops its styling.
const char* const AUTHOR_STYLE = R"(
QFrame#AuthorCard { background: white; border: 1px solid #eadfd2; border-radius: 12px; }
QLabel#AuthorCardTitle { font-size: 17px; font-weight: 700; color: #302820; }
QLabel#AuthorHint { color: #756452; }
QLabel#AuthorEyebrow { color: #b9501b; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel#AuthorPreviewName { font-size: 28px; font-weight: 700; color: #302820; }
QLabel#AuthorPreviewBio { font-size: 15px; color: #4a3f35; }
QFrame#AuthorRule { background: #e66f28; border: none; }
QFrame#AuthorInfo { background: #fbf3ea; border-radius: 8px; }
QPushButton#AuthorCancel { border: none; background: transparent; color: #b9501b; text-decoration: underline; }
)";

bool is_link(const QString& website) {
    const QString lower = website.toLower();
    return lower.startsWith(QLatin1String("https://")) || lower.startsWith(QLatin1String("http://"));
}

// The form's card: a frame of `role` with its own margins.
std::pair<QFrame*, QVBoxLayout*> author_card(const QString& role, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(role);
    workspace::author_theme::style_surface(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(8);
    return {frame, layout};
}

// The row is created without a parent, so the caller must add it to a card's layout, which then
// owns it. The title takes all the stretch, which keeps the icon at the left edge.
QHBoxLayout* card_heading(const QString& kind, const QString& title, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(section_icon(kind, parent));
    row->addWidget(label(title, QStringLiteral("AuthorCardTitle"), parent), 1);
    return row;
}

// The live preview of the identity readers see.
class AuthorPreview : public QFrame {
public:
    // Keeps plain pointers to the form's input widgets and reads them on each refresh, so the
    // widgets must outlive the preview's use of them.
    AuthorPreview(QLineEdit* name, QPlainTextEdit* bio, QLineEdit* website, QWidget* parent)
        : QFrame(parent), name_field_(name), bio_field_(bio), website_field_(website) {
        setObjectName(QStringLiteral("AuthorIdentity"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(label(QStringLiteral("AUTHOR"), QStringLiteral("AuthorEyebrow"), this));
        name_ = label(QString(), QStringLiteral("AuthorPreviewName"), this);
        layout->addWidget(name_);
        auto* rule = new QFrame(this);
        rule->setObjectName(QStringLiteral("AuthorRule"));
        rule->setFixedSize(44, 3);
        layout->addWidget(rule);
        bio_ = label(QString(), QStringLiteral("AuthorPreviewBio"), this);
        layout->addWidget(bio_);
        website_ = new QLabel(this);
        website_->setObjectName(QStringLiteral("AuthorPreviewWebsite"));
        website_->setWordWrap(true);
        website_->setTextFormat(Qt::RichText);
        website_->setOpenExternalLinks(true);
        layout->addWidget(website_);
        // Passing `this` as the context ends these connections when the preview is destroyed, so a
        // late edit can't call into a deleted widget.
        for (QLineEdit* field : {name, website}) connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(bio, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
        // The fields may already hold a saved profile, and no change signal will come for that
        // text. This call needs all three labels to exist, so it stays last.
        refresh();
    }

    // Trims the text as the capture does, so the preview shows what would be saved. An empty name
    // or bio gets a placeholder sentence, while an empty website hides its label.
    void refresh() {
        const QString name = name_field_->text().trimmed();
        const QString bio = bio_field_->toPlainText().trimmed();
        const QString website = website_field_->text().trimmed();
        name_->setText(name.isEmpty() ? QStringLiteral("Author Name") : name);
        bio_->setText(bio.isEmpty() ? QStringLiteral("Your author bio will appear here.") : bio);
        website_->setVisible(!website.isEmpty());
        // The label is fixed to rich text, so an address that isn't made a link is parsed as
        // markup too and needs the same escaping. One arg call fills both places, and a sequence
        // such as %20 in the address is left as it is.
        const QString escaped = html_escape(website);
        // The only rich text of the steps: the website, escaped, a link only for the web's schemes.
        website_->setText(is_link(website) ? QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped) : escaped);
    }

private:
    QLineEdit* name_field_;
    QPlainTextEdit* bio_field_;
    QLineEdit* website_field_;
    QLabel* name_;
    QLabel* bio_;
    QLabel* website_;
};

void add_field(QVBoxLayout* layout, const QString& caption_text, QWidget* control, const QString& hint, QWidget* parent) {
    layout->addWidget(caption(caption_text, control, parent));
    layout->addWidget(control);
    if (!hint.isEmpty()) layout->addWidget(label(hint, QStringLiteral("AuthorHint"), parent));
}

// Shows a message through the prompts that belong to `parent`, titled like the step itself.
void tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    shell::Message message;
    message.icon = icon;
    message.title = QString::fromLatin1(AUTHOR_TITLE);
    message.text = text;
    shell::prompts_for(parent).message(parent, message);
}

}  // namespace

// The checks are independent, so one call can report a wrong name, bio and website together. The
// limits are written out in the messages, so changing AUTHOR_NAME_LIMIT or AUTHOR_BIO_LIMIT means
// changing the sentence as well.
QStringList author_profile_refusals(const QString& name, const QString& bio, const QString& website) {
    QStringList refusals;
    if (name.isEmpty()) refusals << QStringLiteral("Enter the author or pen name readers should see.");
    else if (code_point_count(name) > AUTHOR_NAME_LIMIT) refusals << QStringLiteral("Enter an author name of up to 200 characters.");
    if (code_point_count(bio) > AUTHOR_BIO_LIMIT) refusals << QStringLiteral("Enter a bio of up to 10,000 characters.");
    if (!website.isEmpty()) {
        const QUrl url(website);
        const QString scheme = url.scheme().toLower();
        if (code_point_count(website) > AUTHOR_WEBSITE_LIMIT ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.authority().isEmpty()) {
            refusals << QStringLiteral("Enter a complete website address beginning with https:// or http://.");
        }
    }
    return refusals;
}

QString default_pen_name(const Json& settings, const Json& manifest, const Json& account) {
    const Json& setup = json_member(json_member(settings, "publishing", null_json()), "setup", null_json());
    // A candidate of nothing but spaces is passed over like an empty one: with "  " in the setup
    // and "Pen Name " in the manifest, the result is "Pen Name". When all three are blank the
    // result is an empty string.
    for (const QString& name : {json_text(setup, "author"), json_text(manifest, "author"), json_text(account, "displayName")}) {
        if (!name.trimmed().isEmpty()) return name.trimmed();
    }
    return {};
}

QWidget* build_author_presentation(QDialog& dialog, const Json& account, const Json& saved_profile,
                                   QLineEdit* author_name, QPlainTextEdit* bio, QLineEdit* website,
                                   QCheckBox* update_profile) {
    (void)account;
    (void)saved_profile;
    // Appends to the dialog's style sheet instead of replacing it, so the rules set earlier by
    // dress_step stay in force.
    dialog.setStyleSheet(dialog.styleSheet() + QString::fromLatin1(AUTHOR_STYLE));

    // The cards start without a parent and are handed to ColumnsContent at the end. Adding the
    // caller's input widgets to a card's layout reparents them from the dialog to that card.
    auto [form, form_body] = author_card(QStringLiteral("AuthorCard"), nullptr);
    form_body->addLayout(card_heading(QStringLiteral("person"), QStringLiteral("Author Information"), form));
    form_body->addWidget(
        label(QStringLiteral("This information will appear on your public author profile."), QStringLiteral("AuthorHint"), form));
    add_field(form_body, QStringLiteral("Author / Pen Name *"), author_name,
              QStringLiteral("This is the name readers will see on your books and author profile."), form);
    add_field(form_body, QStringLiteral("Bio"), bio, QString(), form);
    add_field(form_body, QStringLiteral("Website"), website, QStringLiteral("Add your website or author page (optional)."),
              form);
    // Null when the starting profile has no name yet: there are no saved details to update, so the
    // form leaves the box and its hint out.
    if (update_profile) {
        form_body->addWidget(update_profile);
        form_body->addWidget(label(QStringLiteral("Save these details to your author profile so they’re reused for future books."),
                                   QStringLiteral("AuthorHint"), form));
    }
    auto* info = new QFrame(form);
    info->setObjectName(QStringLiteral("AuthorInfo"));
    auto* info_row = new QHBoxLayout(info);
    info_row->setContentsMargins(12, 10, 12, 10);
    info_row->addWidget(section_icon(QStringLiteral("info"), info), 0, Qt::AlignTop);
    auto* info_text = new QVBoxLayout;
    info_text->addWidget(label(QStringLiteral("Your public author profile"), QStringLiteral("AuthorCardTitle"), info));
    info_text->addWidget(label(QStringLiteral("Readers see your name and bio on Evrelle Read. Your public identity can "
                                              "differ from your account name. No profile photo is required."),
                               QStringLiteral("AuthorHint"), info));
    info_row->addLayout(info_text, 1);
    form_body->addWidget(info);

    auto [preview, preview_body] = author_card(QStringLiteral("AuthorCard"), nullptr);
    preview_body->addLayout(card_heading(QStringLiteral("eye"), QStringLiteral("Author Profile Preview"), preview));
    preview_body->addWidget(label(QStringLiteral("This is how your author profile may appear to readers on Evrelle."),
                                  QStringLiteral("AuthorHint"), preview));
    // Gets the same widgets that were just placed in the form, which is how typing on the left
    // shows up on the right.
    preview_body->addWidget(new AuthorPreview(author_name, bio, website, preview));

    auto* columns = new ColumnsContent(920, form, preview, 64, 36);
    columns->setObjectName(QStringLiteral("AuthorColumns"));
    return columns;
}

void show_author_profile(shell::MainWindow& window, const Json& account, bool profile_only) {
    // Held by reference, so what the capture stores lands in the window's own wizard state and is
    // there when the draft is persisted.
    WizardState& state = wizard_state(window);
    Json starting = author_hub::preferences::author_profile(account);
    // The account's saved profile comes first. Only when it is missing or empty, and only in the
    // wizard, does the section from the draft take its place; otherwise the form starts from an
    // empty object.
    if (!starting.is_object() || starting.empty()) {
        starting = !profile_only && state.sections.contains("authorProfile") && state.sections["authorProfile"].is_object()
                       ? state.sections["authorProfile"]
                       : Json::object();
    }

    StepDialog dialog(&window, QStringLiteral("How should readers know you?"),
                      QStringLiteral("Set up the author details readers will see before they discover your book."));
    dress_step(dialog, QString::fromLatin1(AUTHOR_TITLE), 400, {1120, 850});

    auto* name = new QLineEdit(&dialog);
    name->setPlaceholderText(QStringLiteral("Name readers will see"));
    limit_field(name, AUTHOR_NAME_FIELD);
    QString pen_name = json_text(starting, "name");
    // A first publication starts from the name the manuscript already carries.
    if (!profile_only && pen_name.trimmed().isEmpty()) {
        pen_name = default_pen_name(window.project().settings, window.project().manifest, account);
    }
    set_limited(name, pen_name, AUTHOR_NAME_FIELD);
    auto* bio = new QPlainTextEdit(&dialog);
    bio->setPlaceholderText(QStringLiteral("Optional short author bio"));
    bio->setMinimumHeight(110);
    bio->setMaximumHeight(130);
    bio->setPlainText(json_text(starting, "bio"));
    auto* website = new QLineEdit(&dialog);
    website->setPlaceholderText(QStringLiteral("https://www.example.com"));
    limit_field(website, AUTHOR_WEBSITE_FIELD);
    set_limited(website, json_text(starting, "website"), AUTHOR_WEBSITE_FIELD);

    QCheckBox* update = nullptr;
    // Tests the stored name, not the field, because the field may hold a pen name taken from the
    // manuscript. A first-time author therefore gets no box and enabled fields.
    if (!json_text(starting, "name").trimmed().isEmpty()) {
        update = new QCheckBox(QStringLiteral("Update my author name or bio"), &dialog);
        update->setChecked(profile_only);
        // The widgets are captured by value as pointers because the connection below outlives this
        // block.
        const auto enable = [name, bio, website](bool on) {
            for (QWidget* field : {static_cast<QWidget*>(name), static_cast<QWidget*>(bio), static_cast<QWidget*>(website)})
                field->setEnabled(on);
        };
        // setChecked ran before the connection was made, so the first state has to be applied by
        // hand. In the wizard the fields start locked until the box is ticked; in profile-only
        // mode they start open.
        enable(profile_only);
        QObject::connect(update, &QCheckBox::toggled, &dialog, enable);
    }
    place_step_content(dialog, build_author_presentation(dialog, account, starting, name, bio, website, update));

    dialog.back_button()->hide();
    dialog.cancel_button()->setObjectName(QStringLiteral("AuthorCancel"));
    dialog.cancel_button()->setFlat(true);
    dialog.save_exit_button()->setVisible(!profile_only);
    if (profile_only) dialog.continue_button()->setText(QStringLiteral("Save Profile"));

    // Returns true only once the profile is saved; otherwise it has already told the author why,
    // and the caller must leave the dialog open. Disabled fields are read like enabled ones.
    const auto capture = [&]() -> bool {
        // Starting from a copy carries over any other keys the profile holds; only name, bio and
        // website are replaced below.
        Json profile = starting;
        const QString name_text = name->text().trimmed();
        const QString bio_text = bio->toPlainText().trimmed();
        const QString website_text = website->text().trimmed();
        if (const QStringList refusals = author_profile_refusals(name_text, bio_text, website_text); !refusals.isEmpty()) {
            // All refusals go into one message, one per line. Focus moves only for an empty name.
            tell(&dialog, QMessageBox::Warning, refusals.join(QLatin1Char('\n')));
            if (name_text.isEmpty()) name->setFocus();
            return false;
        }
        profile["name"] = to_std(name_text);
        profile["bio"] = to_std(bio_text);
        profile["website"] = to_std(website_text);
        try {
            author_hub::preferences::save_profile(account, profile);
        } catch (const Error& error) {
            tell(&dialog, QMessageBox::Warning, error.message());
            return false;
        }
        // Runs after the save has succeeded, so a failed save leaves the wizard's section as it
        // was. The section gets just these three keys, not the whole profile.
        if (!profile_only) {
            state.sections["authorProfile"] = Json{{"name", profile["name"]}, {"bio", profile["bio"]}, {"website", profile["website"]}};
        }
        return true;
    };
    // Capturing locals by reference works because the dialog is itself a local and runs to its end
    // inside this function.
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [&] {
        if (capture()) dialog.accept();
    });
    // The draft is persisted only after a successful capture, and the dialog closes only if both
    // succeed. It closes with reject, so the code after the step returns instead of moving on.
    const auto save = [&] {
        if (capture() && _persist_publication_draft(window, QStringLiteral("author_profile"), &dialog)) dialog.reject();
    };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);

    // The account's own editor ends here: no draft is persisted and no further step is opened.
    if (profile_only) {
        shell::exec_workflow(&window, dialog);
        return;
    }
    if (_exec_publish_step(dialog, window, account, QStringLiteral("author_profile"), save) != QDialog::Accepted) return;
    // The draft names the step that comes next, so reopening it continues after this one. If it
    // can't be persisted, the wizard stops here.
    if (!_persist_publication_draft(window, QStringLiteral("work_details"), &window)) return;
    // The hub's cards show the author name the step just saved.
    if (const auto& refresh_hub = window.registry().get<shell::AuthorHubHooks>().refresh_hub) refresh_hub(window);
    _resume_publication(window, account, QStringLiteral("work_details"));
}

}  // namespace evrelle::publish
