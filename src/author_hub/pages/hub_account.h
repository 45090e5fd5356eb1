/*
 * Holds the form, the preview labels and the account summary of one tabbed page. HubSettings hands
 * it the account through set_account, after storing its own copy and applying the preferences, so
 * the summary here is a second copy and not the source. For the rest of the hub the page has only
 * the HubHost it is built with.
 */
#pragma once

#include "common/json.h"

#include <QString>
#include <QTabWidget>
#include <optional>
#include <tuple>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace evrelle::author_hub {

class AvatarLabel;
class HubHost;
class PreviewWebsite;
class ProfileCard;
class ProfileExcerpt;
class ProfileHero;

// The hub's Account page: the identity image, the author details the author edits until "Save
// Changes", a live reader preview of the public profile and the way to the account dialog.
class HubAccount : public QTabWidget {
    Q_OBJECT
public:
    using Values = std::tuple<QString, QString, QString>;  // name, bio, website as typed

    static constexpr int THREE_COLUMNS = 1020;
    static constexpr int TWO_COLUMNS = 650;

    explicit HubAccount(HubHost& hub, QWidget* parent = nullptr);

    void set_account(const Json& account);
    Values values() const;
    bool save_changes();
    void edit_profile();
    void reflow();

    Json account = Json::object();
    bool dirty = false;
    Values _baseline;
    // Starts without a value, which compares unequal to every int, so a first computed mode can't
    // be mistaken for one already in place.
    std::optional<int> _layout_mode;
    bool _has_avatar = false;

    // The widget pointers are null until assigned, so code that runs early, such as a resize,
    // can't take them for granted.
    QScrollArea* scroll = nullptr;
    ProfileHero* hero = nullptr;
    ProfileCard* identity_card = nullptr;
    ProfileCard* details_card = nullptr;
    ProfileCard* preview_card = nullptr;
    AvatarLabel* avatar = nullptr;
    AvatarLabel* preview_avatar = nullptr;
    QPushButton* upload_button = nullptr;
    QPushButton* remove_button = nullptr;
    QLineEdit* name_field = nullptr;
    QPlainTextEdit* bio_field = nullptr;
    QLineEdit* website_field = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* save_button = nullptr;
    ProfileExcerpt* name_excerpt = nullptr;
    ProfileExcerpt* bio_excerpt = nullptr;
    PreviewWebsite* website_line = nullptr;
    QLabel* sync_note = nullptr;
    QPushButton* account_button = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void form_changed();
    bool signed_in_now() const;
    bool profile_editor_available() const;
    void warn(const QString& text);

    // Held by reference and not owned: the host must outlive this page.
    HubHost& hub_;
    QGridLayout* cards_ = nullptr;
    QGridLayout* form_buttons_ = nullptr;
};

}  // namespace evrelle::author_hub
