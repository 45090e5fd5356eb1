#pragma once

#include "common/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::author_hub {

class DashboardImageWidget;
class HubHost;

// The hub's Settings page and the keeper of the hub's account: every account change reaches the
// Account page, the top bar, the Dashboard's banner and the Insights option through `set_account`.
// It also carries the identity operations other pages call.
class HubSettings : public QWidget {
    Q_OBJECT
public:
    // The worker that decodes and encodes chosen pictures while a busy dialog shows.
    static constexpr const char* PICTURE_WORKER = "evrelle-author-pictures";

    explicit HubSettings(HubHost& hub, QWidget* parent = nullptr);
    ~HubSettings() override;

    // The hub account summary every hub page reads; empty while nobody is signed in.
    Json account = Json::object();

    void set_account(const Json& account);
    void set_navigation(bool checked);
    // The full author profile editor (the Account page while Publish offers none).
    void edit_profile();
    // The account dialog, then a reload of the hub whatever it ended with.
    void open_account();
    // `key` is "avatar" or "heroBanner".
    void choose_image(const QString& key);
    void reset_image(const QString& key);

    DashboardImageWidget* preview = nullptr;
    QCheckBox* navigation = nullptr;
    QLabel* admin_label = nullptr;

private:
    void warn(const QString& title, const QString& text);
    void wait_busy(const std::function<bool()>& finished);

    HubHost& hub_;
    std::unique_ptr<WorkerPool> pictures_;
};

}  // namespace evrelle::author_hub
