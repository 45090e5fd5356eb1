/*
 * Shows the account's author profile as a form beside a live preview of what readers see, and
 * saves the edits. set_account() fills the fields and records them as `_baseline`; every edit then
 * runs form_changed(), which compares the fields with that baseline to set `dirty` and redraws the
 * preview. save_changes() checks and stores the texts, then passes the account to the Settings
 * page and refreshes the hub. `dirty` decides whether a reload may replace typed text and whether
 * edit_profile() has to save first. Picture changes and sign-in are left to the Settings page, and
 * reflow() arranges the cards by width.
 */
#include "author_hub/pages/hub_account.h"

#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/profile_widgets.h"
#include "author_hub/preferences.h"
#include "author_hub/records.h"
#include "common/error.h"
#include "common/registry.h"
#include "common/text.h"
#include "publish/publish_hooks.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/scrolled_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace evrelle::author_hub {

namespace theme = workspace::author_theme;

namespace {

const QString ACCOUNT_TITLE = QStringLiteral("Account");
const QString PROFILE_TITLE = QStringLiteral("Author Profile");
constexpr qsizetype MAX_NAME = 200;
// The bio field sets no limit of its own, so this one is enforced only when saving.
constexpr qsizetype MAX_BIO = 10000;
constexpr int MAX_WEBSITE = 2000;

// The fallback keeps the avatar from being blank when a name yields no initials.
QString initials_or_a(const QString& name) {
    const QString letters = initials(name);
    return letters.isEmpty() ? QStringLiteral("A") : letters;
}

QLabel* account_field_heading(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600; border: none;"));
    label->setBuddy(buddy);
    return label;
}

// An empty colour stands for the theme's accent.
QPushButton* account_button_with_icon(const QString& text, const QString& icon_name, const QString& colour = {}) {
    auto* created = new QPushButton(workspace::icon(icon_name, colour.isEmpty() ? QLatin1String(theme::ACCENT) : colour), text);
    return created;
}

}  // namespace

// Builds every widget before connecting signals and before the closing set_account(), since that
// call touches the fields, both avatars, the buttons and the note. The cards and form buttons are
// created here but get their places in the grids only from reflow().
HubAccount::HubAccount(HubHost& hub, QWidget* parent) : QTabWidget(parent), hub_(hub) {
    // Loaded once and used for both the hero and the preview's portrait.
    const QImage backdrop = hub.dashboard_asset(QStringLiteral("evrelle_author_background"));
    scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(24, 22, 24, 22);
    page->setSpacing(14);
    scroll->setWidget(content);
    workspace::scroll_page_on_wheel(scroll);
    addTab(scroll, QStringLiteral("Profile"));

    hero = new ProfileHero(backdrop);
    page->addWidget(hero);

    identity_card = new ProfileCard(QStringLiteral("Profile Identity"),
                                    QStringLiteral("This image represents you across Evrelle and in your books."),
                                    QStringLiteral("profile-image"));
    avatar = new AvatarLabel(184);
    identity_card->body->addWidget(avatar, 0, Qt::AlignHCenter);
    upload_button = account_button_with_icon(QStringLiteral("Upload New Image"), QStringLiteral("profile-upload"));
    remove_button = account_button_with_icon(QStringLiteral("Remove Image"), QStringLiteral("profile-trash"), QStringLiteral("#a33a32"));
    remove_button->setProperty("destructive", true);
    identity_card->body->addWidget(upload_button);
    identity_card->body->addWidget(remove_button);
    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QLatin1String(theme::BORDER)));
    identity_card->body->addWidget(rule);
    auto* note = new QLabel(QStringLiteral("JPG, PNG or WEBP.\nA square image works best.\nRecommended: 500 × 500 or larger."));
    note->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(QLatin1String(theme::MUTED)));
    identity_card->body->addWidget(note);
    identity_card->body->addStretch(1);

    details_card = new ProfileCard(QStringLiteral("Author Details"), QStringLiteral("Tell readers about yourself and your work."),
                                   QStringLiteral("beta-file"));
    name_field = new QLineEdit;
    name_field->setMaxLength(int(MAX_NAME));
    name_field->setPlaceholderText(QStringLiteral("Name readers will see"));
    name_field->setAccessibleName(QStringLiteral("Author Name"));
    name_field->addAction(workspace::icon(QStringLiteral("profile-person"), QLatin1String(theme::MUTED)), QLineEdit::LeadingPosition);
    bio_field = new QPlainTextEdit;
    bio_field->setPlaceholderText(QStringLiteral("Introduce yourself and your work to readers."));
    bio_field->setAccessibleName(QStringLiteral("Author Bio"));
    bio_field->setMinimumHeight(230);
    website_field = new QLineEdit;
    website_field->setMaxLength(MAX_WEBSITE);
    website_field->setPlaceholderText(QStringLiteral("https://www.example.com"));
    website_field->setAccessibleName(QStringLiteral("Author Website"));
    website_field->addAction(workspace::icon(QStringLiteral("profile-link"), QLatin1String(theme::MUTED)), QLineEdit::LeadingPosition);
    details_card->body->addWidget(account_field_heading(QStringLiteral("Author Name"), name_field));
    details_card->body->addWidget(name_field);
    details_card->body->addWidget(account_field_heading(QStringLiteral("Bio"), bio_field));
    details_card->body->addWidget(bio_field, 1);
    details_card->body->addWidget(account_field_heading(QStringLiteral("Website (optional)"), website_field));
    details_card->body->addWidget(website_field);
    edit_button = account_button_with_icon(QStringLiteral("Edit Author Page"), QStringLiteral("open"));
    save_button = account_button_with_icon(QStringLiteral("Save Changes"), QStringLiteral("save"), QStringLiteral("#ffffff"));
    save_button->setProperty("primary", true);
    // Left empty here: reflow() puts the two buttons side by side or one above the other.
    form_buttons_ = new QGridLayout;
    details_card->body->addLayout(form_buttons_);

    preview_card = new ProfileCard(QStringLiteral("Reader Preview"), QStringLiteral("This is how your profile will appear on Evrelle Read."),
                                   QStringLiteral("profile-eye"));
    auto* frame = new PublicProfileFrame;
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 16);
    frame_layout->setSpacing(5);
    auto* portrait = new PreviewPortrait(backdrop);
    // Kept so that set_account() and form_changed() can update the portrait's avatar together with
    // the large one.
    preview_avatar = portrait->avatar;
    frame_layout->addWidget(portrait);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(16, 0, 16, 0);
    texts->setSpacing(10);
    name_excerpt = new ProfileExcerpt(2);
    name_excerpt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name_excerpt->setStyleSheet(QStringLiteral("font-family: Lora; font-size: 24px; font-weight: 600; border: none;"));
    auto* role = new QLabel(QStringLiteral("—  AUTHOR  —"));
    role->setAlignment(Qt::AlignHCenter);
    role->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; letter-spacing: 2px; border: none;").arg(QLatin1String(theme::ACCENT)));
    bio_excerpt = new ProfileExcerpt(7);
    bio_excerpt->setStyleSheet(QStringLiteral("font-size: 14px; border: none;"));
    website_line = new PreviewWebsite;
    texts->addWidget(name_excerpt);
    texts->addWidget(role);
    texts->addWidget(bio_excerpt);
    texts->addWidget(website_line);
    frame_layout->addLayout(texts);
    preview_card->body->addWidget(frame, 0, Qt::AlignHCenter);
    preview_card->body->addStretch(1);

    cards_ = new QGridLayout;
    cards_->setSpacing(14);
    page->addLayout(cards_);

    sync_note = new QLabel;
    sync_note->setWordWrap(true);
    theme::style_help(sync_note, QStringLiteral("warning"));
    sync_note->hide();
    page->addWidget(sync_note);

    auto* actions = new ProfileCard(QStringLiteral("Account Actions"), QStringLiteral("Manage your account and profile settings."),
                                    QStringLiteral("beta-settings"));
    account_button = account_button_with_icon(QStringLiteral("Account / Sign In  ›"), QStringLiteral("beta-settings"));
    actions->header->addWidget(account_button, 0, Qt::AlignVCenter);
    page->addWidget(actions);
    page->addStretch(1);

    // The Settings page may be built after this one: it is looked up when a button is used.
    connect(upload_button, &QPushButton::clicked, this,
            shell::guarded(ACCOUNT_TITLE, [this] { hub_.settings_page().choose_image(QStringLiteral("avatar")); }));
    connect(remove_button, &QPushButton::clicked, this,
            shell::guarded(ACCOUNT_TITLE, [this] { hub_.settings_page().reset_image(QStringLiteral("avatar")); }));
    connect(account_button, &QPushButton::clicked, this,
            shell::guarded(ACCOUNT_TITLE, [this] { hub_.settings_page().open_account(); }));
    connect(edit_button, &QPushButton::clicked, this, shell::guarded(ACCOUNT_TITLE, this, &HubAccount::edit_profile));
    connect(save_button, &QPushButton::clicked, this, shell::guarded(ACCOUNT_TITLE, [this] { save_changes(); }));
    connect(name_field, &QLineEdit::textChanged, this, shell::guarded(ACCOUNT_TITLE, this, &HubAccount::form_changed));
    connect(bio_field, &QPlainTextEdit::textChanged, this, shell::guarded(ACCOUNT_TITLE, this, &HubAccount::form_changed));
    connect(website_field, &QLineEdit::textChanged, this, shell::guarded(ACCOUNT_TITLE, this, &HubAccount::form_changed));

    // An empty account puts the page in its signed-out state, with fields and picture buttons
    // disabled, until a real account is set.
    set_account(Json::object());
    reflow();
}

bool HubAccount::signed_in_now() const { return signed_in(account); }

// Needs both the hook that shows the author profile and a main window; without either, the edit
// button stays disabled.
bool HubAccount::profile_editor_available() const {
    return bool(hub_.registry().get<publish::PublishHooks>().show_author_profile) && hub_.main_window() != nullptr;
}

// The order is name, bio, website, which the std::get calls in this file rely on. The texts are
// untrimmed, so even an added space counts as an edit.
HubAccount::Values HubAccount::values() const {
    return {name_field->text(), bio_field->toPlainText(), website_field->text()};
}

// Takes over an account and refreshes the whole page. Typed text survives only if it is unsaved,
// the account id is the same and the account is still signed in. So a reload during an edit of the
// bio leaves the bio alone, while switching to another account replaces all three fields.
void HubAccount::set_account(const Json& new_account) {
    // Anything that is not an object, null included, is treated as an empty account.
    const Json next = new_account.is_object() ? new_account : Json::object();
    const QString id = json_text(next, "accountId");
    // Must be worked out before `account` is replaced below. Two accounts without an id never
    // count as the same owner, so text typed for one cannot carry over to the other.
    const bool same_owner = !id.isEmpty() && id == json_text(account, "accountId");
    const bool keep_typed = same_owner && dirty;
    account = next;
    const bool in = signed_in_now();
    const Json profile = in ? preferences::author_profile(account) : Json::object();
    const QString name = in ? preferences::dashboard_name(account) : QString();

    if (!(keep_typed && in)) {
        // Without the blockers each setter would run form_changed() on half-filled fields and an
        // outdated baseline; it runs once at the end instead.
        const QSignalBlocker quiet_name(name_field), quiet_bio(bio_field), quiet_website(website_field);
        name_field->setText(name);
        bio_field->setPlainText(json_text(profile, "bio"));
        website_field->setText(json_text(profile, "website"));
        // Read back from the widgets, not taken from the stored texts, because the widgets may
        // alter them: a line edit cuts text at its maximum length, and the bio field turns other
        // line endings into plain newlines. Comparing with the stored texts could then show an
        // edit nobody made. When typed text is kept, the old baseline stays too, so the page
        // remains dirty.
        _baseline = values();
    }

    const QString letters = initials_or_a(name);
    const QImage large = preferences::avatar_pixmap(account, avatar->diameter() - 8);
    // Only asks whether there is a picture at all. It must be set before form_changed() runs
    // below, which replaces the picture with initials when this is false.
    _has_avatar = !preferences::avatar_pixmap(account, 32).isNull();
    avatar->show_identity(large, letters);
    preview_avatar->show_identity(preferences::avatar_pixmap(account, preview_avatar->diameter() - 8), letters);

    remove_button->setEnabled(in && _has_avatar);
    upload_button->setEnabled(in);
    name_field->setEnabled(in);
    bio_field->setEnabled(in);
    website_field->setEnabled(in);
    const bool editor = profile_editor_available();
    edit_button->setEnabled(in && editor);
    // The tooltip depends only on the editor being available, so it reads the same when the button
    // is disabled for lack of a sign-in. The saving it mentions is done by edit_profile().
    edit_button->setToolTip(editor ? QStringLiteral("Open the full author profile editor. Current changes are saved first.")
                                   : QStringLiteral("The full author profile editor is not available yet."));
    account_button->setText(in ? QStringLiteral("Manage Account  ›") : QStringLiteral("Account / Sign In  ›"));

    const OrderedJson stored = preferences::load(account);
    const auto pending = stored.find("profilePending");
    // The type is checked before the value is read, as get<bool>() throws for anything but a
    // boolean. A missing or odd value hides the note.
    const bool show_note = in && pending != stored.end() && pending->is_boolean() && pending->get<bool>();
    sync_note->setText(show_note ? QStringLiteral("Profile saved on this device. Sync is pending; refresh when online to retry.")
                                 : QString());
    sync_note->setVisible(show_note);
    // Called directly because the signals were blocked above. Freshly filled fields equal the
    // baseline, which clears `dirty`.
    form_changed();
}

// Brings `dirty`, the save button and the reader preview in line with the fields. `dirty` comes
// from a comparison, not from the fact of typing, so undoing an edit by hand clears it again. The
// save button depends on the sign-in alone and can be used with nothing changed.
void HubAccount::form_changed() {
    const Values typed = values();
    dirty = typed != _baseline;
    save_button->setEnabled(signed_in_now());
    const QString name = std::get<0>(typed).trimmed();
    const QString bio = std::get<1>(typed).trimmed();
    // A field holding only spaces counts as empty and shows the sample text.
    name_excerpt->set_source(name.isEmpty() ? QStringLiteral("Your author name") : name);
    bio_excerpt->set_source(bio.isEmpty() ? QStringLiteral("Your bio introduces you and your work to readers.") : bio);
    website_line->set_address(std::get<2>(typed));
    // Without a picture the initials follow the name as it is typed; with one, both avatars are
    // left as set_account() drew them.
    if (!_has_avatar) {
        const QString letters = initials_or_a(std::get<0>(typed));
        avatar->show_identity({}, letters);
        preview_avatar->show_identity({}, letters);
    }
}

// Returns true only once the profile has been stored. Signed out, on a rejected text or on an
// Error it returns false and leaves the fields and `dirty` untouched, so nothing typed is lost and
// edit_profile() knows to stop.
bool HubAccount::save_changes() {
    if (!signed_in_now()) return false;
    const QString name = std::get<0>(values()).trimmed();
    const QString bio = std::get<1>(values()).trimmed();
    const QString website = std::get<2>(values()).trimmed();
    // Lengths are taken after trimming, so surrounding spaces do not count towards the limits and
    // a name made of spaces is refused. An empty bio is accepted.
    if (name.isEmpty() || code_point_count(name) > MAX_NAME || code_point_count(bio) > MAX_BIO) {
        warn(QStringLiteral("Enter an author name of up to 200 characters and a bio of up to 10,000 characters."));
        return false;
    }
    // The website is optional, so the length and address checks apply only when something was
    // entered.
    if (!website.isEmpty() && (code_point_count(website) > MAX_WEBSITE || !web_address(website))) {
        warn(QStringLiteral("Enter a complete website address beginning with https:// or http://."));
        return false;
    }
    try {
        preferences::save_profile(account, Json{{"name", name.toStdString()}, {"bio", bio.toStdString()}, {"website", website.toStdString()}});
    } catch (const Error& error) {
        warn(error.message());
        return false;
    }
    // Cleared before the account is passed on: while it is set, a set_account() for the same owner
    // would keep the typed text, untrimmed, instead of taking the stored one and a new baseline.
    dirty = false;
    HubSettings& settings = hub_.settings_page();
    settings.set_account(account);
    hub_.refresh_profile(true);
    return true;
}

// Unsaved edits are stored first, and a failed save stops here, with the warning shown and the
// text still in the form.
void HubAccount::edit_profile() {
    if (dirty && !save_changes()) return;
    hub_.settings_page().edit_profile();
}

// Picks one, two or three columns from the width left for the cards and rebuilds both grids when
// that number changes.
void HubAccount::reflow() {
    if (!scroll || !scroll->viewport()) return;
    // 48 is the page's left and right margins of 24 each, so a viewport of 1000 px leaves 952 px
    // for the cards.
    const int width = scroll->viewport()->width() - 48;
    const int mode = width >= THREE_COLUMNS ? 3 : width >= TWO_COLUMNS ? 2 : 1;
    // Most resizes stay within one mode, and this spares them the rebuild.
    if (_layout_mode == mode) return;
    _layout_mode = mode;
    // removeWidget() takes a card out of the grid without deleting it, so the same cards, with
    // their text and state, can be placed again.
    for (QWidget* card : {static_cast<QWidget*>(identity_card), static_cast<QWidget*>(details_card), static_cast<QWidget*>(preview_card)})
        cards_->removeWidget(card);
    // A grid keeps a column's stretch even when the column is empty. Going from three columns to
    // one without this reset, the two empty columns would still claim their 45 and 30 parts of the
    // width.
    for (int column = 0; column < 3; ++column) cards_->setColumnStretch(column, 0);
    if (mode == 3) {
        cards_->addWidget(identity_card, 0, 0);
        cards_->addWidget(details_card, 0, 1);
        cards_->addWidget(preview_card, 0, 2);
        cards_->setColumnStretch(0, 25);
        cards_->setColumnStretch(1, 45);
        cards_->setColumnStretch(2, 30);
    } else if (mode == 2) {
        cards_->addWidget(identity_card, 0, 0);
        cards_->addWidget(details_card, 0, 1);
        // The preview takes a second row across both columns.
        cards_->addWidget(preview_card, 1, 0, 1, 2);
        cards_->setColumnStretch(0, 35);
        cards_->setColumnStretch(1, 65);
    } else {
        cards_->addWidget(identity_card, 0, 0);
        cards_->addWidget(details_card, 1, 0);
        cards_->addWidget(preview_card, 2, 0);
        cards_->setColumnStretch(0, 1);
    }
    form_buttons_->removeWidget(edit_button);
    form_buttons_->removeWidget(save_button);
    form_buttons_->setColumnStretch(0, 1);
    // In a single column the buttons are stacked, and the second column loses its stretch so that
    // it does not take half the width. Otherwise both columns share the width equally.
    if (mode == 1) {
        form_buttons_->addWidget(edit_button, 0, 0);
        form_buttons_->addWidget(save_button, 1, 0);
        form_buttons_->setColumnStretch(1, 0);
    } else {
        form_buttons_->addWidget(edit_button, 0, 0);
        form_buttons_->addWidget(save_button, 0, 1);
        form_buttons_->setColumnStretch(1, 1);
    }
}

void HubAccount::resizeEvent(QResizeEvent* event) {
    QTabWidget::resizeEvent(event);
    reflow();
    // The viewport may settle at its final width only after this event, for instance when the
    // scroll bar appears or goes, so the width is measured again from the event loop. If the mode
    // is unchanged, the second call returns early. With `this` as context, the call is dropped if
    // the page is destroyed first.
    QTimer::singleShot(0, this, [this] { reflow(); });
}

void HubAccount::warn(const QString& text) {
    hub_.prompts().message(this, {QMessageBox::Warning, PROFILE_TITLE, text});
}

}  // namespace evrelle::author_hub

#include "moc_hub_account.cpp"
