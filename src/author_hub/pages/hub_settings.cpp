/*
 * Builds the settings page and keeps the account that the rest of the hub shows. Account changes
 * go through set_account, which first decides whether the identity changed, then applies the
 * stored preferences and last passes the account to the banner, the account page and the top bar.
 * The picture operations store their result through preferences and then ask the host for
 * refresh_profile instead of updating widgets themselves. Decoding runs on a worker while a dialog
 * is open, so the held account may be another one by the time choose_image resumes.
 */
#include "author_hub/pages/hub_settings.h"

#include "author_hub/pages/banner.h"
#include "author_hub/pages/hub_account.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/identity_images.h"
#include "author_hub/pages/top_bar.h"
#include "author_hub/preferences.h"
#include "author_hub/records.h"
#include "common/error.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "common/registry.h"
#include "common/workers.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/author_components.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace evrelle::author_hub {

namespace {

const QString SETTINGS_TITLE = QStringLiteral("Settings");

// What the profile sync cares about: who, and whether the summary says signed in.
std::pair<QString, bool> signed_identity(const Json& account) {
    // Only a boolean false counts as signed out. A missing signedIn, or one of another type such
    // as the text "false", still yields true.
    const auto flag = account.is_object() ? account.find("signedIn") : account.end();
    const bool explicitly_out = account.is_object() && flag != account.end() && flag->is_boolean() && !flag->get<bool>();
    return {account.is_object() ? json_text(account, "accountId") : QString(), !explicitly_out};
}

QFrame* settings_card(const QMargins& margins, int spacing, QVBoxLayout*& body) {
    // The frame has no parent yet; the layout the caller adds it to gives it one. The caller fills
    // the card through body, which is set before the frame is returned.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("AccountCard"));
    body = new QVBoxLayout(frame);
    body->setContentsMargins(margins);
    // A negative spacing keeps the style's own default; the preferences card passes -1 for this.
    if (spacing >= 0) body->setSpacing(spacing);
    return frame;
}

QLabel* settings_heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("SectionTitle"));
    return label;
}

QPushButton* settings_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("SecondaryButton"));
    return button;
}

// What the worker makes of a chosen picture: the refusal, the avatar's data URL, or the banner
// written to its file.
struct PreparedPicture {
    QString problem;
    QString avatar_data;
};

// Runs on the worker, so it works on its arguments alone and touches no widget. A refused picture
// comes back as text before the folder is created, while a folder or file that can't be written
// throws Error. For an avatar nothing is written to file: the caller stores the returned URL in
// the profile.
PreparedPicture prepare_picture(const QString& chosen, bool avatar, const QString& folder, const QString& file) {
    const ChosenPicture picture = read_author_picture(chosen);
    if (!picture.problem.isEmpty()) return {picture.problem, {}};
    if (!make_private_folder(folder)) throw Error(QStringLiteral("Could not create the folder %1.").arg(folder));
    if (avatar) return {{}, avatar_data_url(picture.image)};
    write_banner(file, picture.image);
    return {};
}

}  // namespace

// Defined here because the header only forward-declares WorkerPool, and destroying the unique_ptr
// needs the complete type.
HubSettings::~HubSettings() = default;

HubSettings::HubSettings(HubHost& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->addWidget(workspace::author_theme::page_header(SETTINGS_TITLE, QStringLiteral("Customize your Evrelle Author experience.")));

    QVBoxLayout* appearance = nullptr;
    layout->addWidget(settings_card({24, 22, 24, 22}, 12, appearance));
    appearance->addWidget(settings_heading(QStringLiteral("Appearance")));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    preview = new DashboardImageWidget(hub, QStringLiteral("hero_banner"));
    preview->setFixedHeight(110);
    preview->setAccessibleName(QStringLiteral("Welcome banner preview"));
    row->addWidget(preview, 1);
    auto* buttons = new QVBoxLayout;
    auto* change = settings_button(QStringLiteral("Change Welcome Banner Image"));
    auto* restore = settings_button(QStringLiteral("Restore Default Welcome Banner"));
    connect(change, &QPushButton::clicked, this,
            shell::guarded(SETTINGS_TITLE, [this] { choose_image(QStringLiteral("heroBanner")); }));
    connect(restore, &QPushButton::clicked, this,
            shell::guarded(SETTINGS_TITLE, [this] { reset_image(QStringLiteral("heroBanner")); }));
    buttons->addWidget(change);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    row->addLayout(buttons);
    appearance->addLayout(row);

    QVBoxLayout* options = nullptr;
    layout->addWidget(settings_card({24, 18, 24, 18}, -1, options));
    options->addWidget(settings_heading(QStringLiteral("Author Hub Preferences")));
    navigation = new QCheckBox(QStringLiteral("Show manuscript navigation in Insights"));
    // Checked before the signal is connected, so building the page doesn't run set_navigation and
    // save a preference nobody chose.
    navigation->setChecked(true);
    connect(navigation, &QCheckBox::toggled, this, shell::guarded(SETTINGS_TITLE, this, &HubSettings::set_navigation));
    options->addWidget(navigation);

    admin_label = new QLabel(QStringLiteral("Administrator"));
    admin_label->setObjectName(QStringLiteral("Eyebrow"));
    // Stays hidden until set_account sees an account whose administrative flag is true.
    admin_label->hide();
    layout->addWidget(admin_label);
    layout->addStretch(1);
}

void HubSettings::set_account(const Json& new_account) {
    // Anything but an object, null included, becomes an empty object, so the find calls below
    // always work on an object.
    const Json next = new_account.is_object() ? new_account : Json::object();
    // Must come before the assignment below, or both sides would be equal. A new accountId or a
    // changed signed-in state moves the counter, which tells a running profile sync that its
    // result is for an earlier identity; a change of authorName alone leaves it as it is.
    if (signed_identity(next) != signed_identity(account)) ++hub_.profile_identity_epoch();
    account = next;

    const OrderedJson stored = preferences::load(account);
    const auto insights = stored.find("insightsNavigation");
    // Navigation is on by default: a missing or non-boolean setting gives true, and only a stored
    // false turns it off.
    const bool show_navigation = !(insights != stored.end() && insights->is_boolean() && !insights->get<bool>());
    {
        // Without the blocker, a changed check mark would run set_navigation and write the value
        // just loaded back to the preferences. With it the Insights page hears nothing from the
        // check box, hence the direct call below.
        const QSignalBlocker quiet(navigation);
        navigation->setChecked(show_navigation);
    }
    hub_.set_insights_navigation(show_navigation);

    // With a banner on the Dashboard, the preview takes the picture that banner ended up with, so
    // the two agree. Without one the choice is made here: the stored file if it gives an image,
    // else the packaged artwork.
    if (DashboardHero* hero = hub_.dashboard_hero()) {
        hero->set_account(account);
        preview->image = hero->art.image;
    } else {
        QImage chosen = read_banner_file(json_text(to_sorted(stored), "heroBanner"));
        preview->image = chosen.isNull() ? hub_.dashboard_asset(QStringLiteral("hero_banner")) : chosen;
    }
    preview->update();

    const auto administrative = account.find("administrative");
    // Here the default is the reverse of signedIn: a missing or non-boolean flag hides the label.
    admin_label->setVisible(administrative != account.end() && administrative->is_boolean() && administrative->get<bool>());

    // The host may hold neither the page nor the bar, so each is checked before use.
    if (HubAccount* page = hub_.account_page()) page->set_account(account);
    if (AuthorTopBar* bar = hub_.top_bar()) bar->set_account(account);
}

void HubSettings::set_navigation(bool checked) {
    OrderedJson changes = OrderedJson::object();
    changes["insightsNavigation"] = checked;
    // A failed save is reported but doesn't stop the switch: Insights follows the check box for
    // now, and the next set_account goes back to whatever is stored.
    try {
        preferences::save(account, changes);
    } catch (const Error& error) {
        warn(QStringLiteral("Preferences"), error.message());
    }
    hub_.set_insights_navigation(checked);
}

void HubSettings::edit_profile() {
    // Without an accountId there is no profile to edit, so the author gets the account dialog
    // instead.
    if (json_text(account, "accountId").isEmpty()) {
        open_account();
        return;
    }
    const auto& show_author_profile = hub_.registry().get<publish::PublishHooks>().show_author_profile;
    shell::MainWindow* window = hub_.main_window();
    if (!show_author_profile || !window) {
        // Until Publish offers its editor, the Account page edits the same name, bio and website.
        hub_.show_page(PAGE_ACCOUNT);
        return;
    }
    show_author_profile(*window, account, true);
    // The name is read back from the stored profile after the editor returns, and put into a copy
    // of the account. set_account then has to run before refresh_profile, which hands the held
    // account to the pages again and would otherwise spread the old name.
    Json updated = account;
    updated["authorName"] = json_text(preferences::author_profile(account), "name").toStdString();
    set_account(updated);
    hub_.refresh_profile(true);
}

void HubSettings::open_account() {
    if (const auto& show_account = hub_.registry().get<shell::AccountHooks>().show_account) {
        // The hub reloads even when the dialog throws, since the account may have changed before
        // the failure; the exception then goes on to the caller. Without a show_account hook only
        // the reload happens.
        try {
            show_account(hub_.window_widget(), resource_root(), false);
        } catch (...) {
            hub_.refresh();
            throw;
        }
    }
    hub_.refresh();
}

void HubSettings::choose_image(const QString& key) {
    const std::optional<QString> path = hub_.prompts().open_file_name(
        &hub_.window_widget(), QStringLiteral("Choose Image"), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    // No path means the author cancelled, so nothing is stored or refreshed.
    if (!path) return;
    // After the account dialog the method ends and the chosen path is dropped, even if the author
    // has just signed in.
    if (json_text(account, "accountId").isEmpty()) {
        open_account();
        return;
    }
    // The picture belongs to the account that chose it, even if the hub's account changes while
    // the busy dialog shows.
    const Json owner = account;
    const bool avatar = key == QLatin1String("avatar");
    const QString folder = preferences::directory(owner);
    // For example, the key "heroBanner" gives heroBanner.png in the owner's folder. An avatar gets
    // a path too, but prepare_picture doesn't use it.
    const QString file = folder + QLatin1Char('/') + key + QStringLiteral(".png");
    // Decoding a large photo and encoding it again takes seconds: on the worker, behind a busy
    // dialog, with copies only.
    if (!pictures_) pictures_ = std::make_unique<WorkerPool>(QString::fromLatin1(PICTURE_WORKER));
    QFuture<PreparedPicture> future = pictures_->submit([chosen = *path, avatar, folder, file] {
        return prepare_picture(chosen, avatar, folder, file);
    });
    wait_busy([&future] { return future.isFinished(); });
    try {
        const PreparedPicture prepared = future_result(future);
        if (!prepared.problem.isEmpty()) {
            warn(QStringLiteral("Image"), prepared.problem);
            return;
        }
        if (avatar) {
            // The picture is saved together with a name: the profile's own, or the dashboard name
            // when that is empty.
            QString name = json_text(preferences::author_profile(owner), "name");
            if (name.isEmpty()) name = preferences::dashboard_name(owner);
            Json profile = Json::object();
            profile["avatarData"] = prepared.avatar_data.toStdString();
            profile["name"] = name.toStdString();
            preferences::save_profile(owner, profile);
        } else {
            OrderedJson changes = OrderedJson::object();
            // The preference holds the path and not the picture, and it is saved only after the
            // worker has finished with the file.
            changes[key.toStdString()] = file.toStdString();
            preferences::save(owner, changes);
        }
    } catch (const Error& error) {
        warn(QStringLiteral("Image"), error.message());
        return;
    }
    // Only an avatar asks for a profile sync; a banner change just hands the account to the pages
    // again, which reloads the preview.
    hub_.refresh_profile(avatar);
}

void HubSettings::reset_image(const QString& key) {
    const bool avatar = key == QLatin1String("avatar");
    // Both saves share one try block: if the profile can't be saved, the preference is left alone
    // and no refresh follows.
    try {
        if (avatar) preferences::save_profile(account, Json{{"avatarData", ""}});
        OrderedJson changes = OrderedJson::object();
        changes[key.toStdString()] = "";
        preferences::save(account, changes);
    } catch (const Error& error) {
        warn(QStringLiteral("Image"), error.message());
        return;
    }
    hub_.refresh_profile(avatar);
}

void HubSettings::wait_busy(const std::function<bool()>& finished) {
    QProgressDialog dialog(&hub_.window_widget());
    dialog.setWindowTitle(QStringLiteral("Image"));
    dialog.setLabelText(QStringLiteral("Preparing the image…"));
    dialog.setCancelButton(nullptr);
    // An empty range makes the bar show activity without a percentage, as the worker reports no
    // progress.
    dialog.setRange(0, 0);
    // By default a progress dialog waits a few seconds before it shows itself; zero removes that
    // delay.
    dialog.setMinimumDuration(0);
    QTimer timer;
    timer.setInterval(30);
    // Completion is polled every 30 ms on the interface thread, so the worker never has to touch
    // the dialog.
    connect(&timer, &QTimer::timeout, &dialog, shell::guarded(SETTINGS_TITLE, [&] {
                if (finished()) dialog.accept();
            }));
    timer.start();
    // Work that is already done opens no dialog. If it finishes just after this check, the next
    // timer tick inside the running dialog closes it.
    if (!finished()) hub_.prompts().run(dialog);
}

void HubSettings::warn(const QString& title, const QString& text) {
    hub_.prompts().message(&hub_.window_widget(), {QMessageBox::Warning, title, text});
}

}  // namespace evrelle::author_hub

#include "moc_hub_settings.cpp"
