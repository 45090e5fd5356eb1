// The hub's own pages on the interface thread: the top bar's search per keystroke over 500 loaded
// records, one tick of its notification timer, and a 24-megapixel JPEG chosen as avatar and as
// welcome banner (decode, scale, encode and store).
#include "author_hub/pages/banner.h"
#include "author_hub/pages/hub_account.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/top_bar.h"
#include "bench_main.h"
#include "common/registry.h"
#include "shell/prompts.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

using namespace evrelle;
using namespace evrelle::author_hub;

namespace {

// Runs the hub's pages without the real hub around them. BenchHub stands in as the HubHost that
// the pages call back into: it holds 500 records, the navigation and the callbacks, and hands the
// pages to one another through its accessors. ChosenFile replaces the dialogs, answering a file
// request with a preset path and turning a message into an exception, so a refused picture ends
// the run instead of waiting for a click. Each benchmark builds its own BenchHub before its loop,
// then drives one page directly through the public pointers.
class ChosenFile : public shell::Prompts {
public:
    QString path;
    std::optional<QString> open_file_name(QWidget*, const QString&, const QString&) override { return path; }
    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        throw std::runtime_error(message.text.toStdString());
    }
};

// The constructor must fill the data before it creates the pages, since they receive the host at
// once and may ask it for records or navigation while being built.
class BenchHub : public HubHost {
public:
    explicit BenchHub(AuthorHubCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {
        // Set before any page exists, so that on Linux what the pages store under the standard
        // data location goes to the temporary folder and not to the user's own data.
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
        const QStringList texts{"Dashboard", "My Books", "Beta Reading", "Formatter", "Publish",
                                "Query",     "Account",  "Settings",     "Insights",  "Admin"};
        for (int i = 0; i < texts.size(); ++i) nav.push_back({texts[i], i});
        for (int i = 0; i < 500; ++i) {
            ProjectPtr record = make_project(QString::number(i), QStringLiteral("The Lighthouse Keeper, Book %1").arg(i));
            // Each record gets one delivery with a reader's name and address, so the records carry
            // reader details as well as titles.
            record->extra["deliveries"] = OrderedJson::array(
                {OrderedJson{{"readerName", QStringLiteral("Reader %1").arg(i).toStdString()},
                             {"readerEmail", QStringLiteral("r%1@example.com").arg(i).toStdString()}}});
            projects_.push_back(record);
        }
        settings = new HubSettings(*this, &window);
        hero = new DashboardHero(*this, &window);
        account = new HubAccount(*this, &window);
        bar = new AuthorTopBar(*this, &window);
        bar->resize(1000, 68);
        // Comes last, when all four page pointers are set, so whatever the sign-in reaches through
        // the accessors is already there.
        settings->set_account(Json{{"accountId", "bench"}, {"signedIn", true}});
    }
    QWidget& window_widget() override { return window; }
    shell::MainWindow* main_window() override { return nullptr; }
    const Registry& registry() const override { return Registry::empty(); }
    shell::Prompts& prompts() override { return prompts_; }
    const AuthorHubCallbacks& callbacks() const override { return callbacks_; }
    const Projects& projects() const override { return projects_; }
    std::vector<NavigationEntry> navigation() const override { return nav; }
    bool admin_authorized() const override { return false; }
    Json saved_readers() const override { return Json::array(); }
    QImage dashboard_asset(const QString&) const override { return {}; }
    void show_page(int) override {}
    void manage_project(const ProjectPtr&) override {}
    void exit_requested() override {}
    void refresh() override {}
    // Applies the account already held once more; nothing is fetched here, and the flag makes no
    // difference.
    void refresh_profile(bool) override { settings->set_account(settings->account); }
    // Returned by reference, so the pages can read and change one counter shared through the host.
    int& profile_identity_epoch() override { return epoch; }
    HubSettings& settings_page() override { return *settings; }
    HubAccount* account_page() override { return account; }
    AuthorTopBar* top_bar() override { return bar; }
    DashboardHero* dashboard_hero() override { return hero; }
    void set_insights_navigation(bool) override {}

    QTemporaryDir folder;
    ChosenFile prompts_;
    AuthorHubCallbacks callbacks_;
    Projects projects_;
    std::vector<NavigationEntry> nav;
    int epoch = 0;
    // Declared after the records, callbacks and prompts: destruction runs in reverse, so the
    // window goes first, while the data its pages reach through the host still exists.
    QWidget window;
    HubSettings* settings = nullptr;
    DashboardHero* hero = nullptr;
    HubAccount* account = nullptr;
    AuthorTopBar* bar = nullptr;
};

}  // namespace

static void BM_SearchKeystroke(benchmark::State& state) {
    BenchHub hub;
    const QString typed = QStringLiteral("keeper book 12");
    int length = 1;
    for (auto _ : state) {
        hub.bar->search->setText(typed.left(length));
        // Steps through the prefixes of the 14-character text: 1 gives "k", 2 gives "ke", 14 gives
        // all of it, and 14 % 14 + 1 starts again at 1. Successive texts always differ, which
        // matters because QLineEdit reports no change when it is set to the text it already has.
        length = length % typed.size() + 1;
    }
    hub.bar->search->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

static void BM_NotificationTick(benchmark::State& state) {
    Json summaries = Json::array();
    // Every third summary is unread, from 0 to 48, which makes 17 of the 50.
    for (int i = 0; i < 50; ++i) summaries.push_back({{"id", std::to_string(i)}, {"title", "Comment"}, {"unread", i % 3 == 0}});
    AuthorHubCallbacks callbacks;
    // Answers from memory, so no service delay enters the figure, and returns a copy of the list
    // on each call. The list is captured by reference and therefore has to be declared before the
    // hub that uses it.
    callbacks.load_notifications = [&] { return summaries; };
    BenchHub hub(callbacks);
    for (auto _ : state) hub.bar->refresh_notifications();
}
BENCHMARK(BM_NotificationTick)->Unit(benchmark::kMicrosecond);

// The argument picks the setting: 0 stores the picture as avatar, any other value as welcome
// banner. Drawing and saving the photo happen before the loop, so only choose_image is timed.
static void BM_Choose24MegapixelJpeg(benchmark::State& state) {
    BenchHub hub;
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        // The remainders keep each channel within 0 to 255: at x = 300, y = 5 the pixel is (44, 5,
        // 41), as 300 ^ 5 is 297.
        for (int x = 0; x < photo.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
    }
    // The prompt returns this path on each request, so every iteration chooses the same file. It
    // lies in the hub's temporary folder and is removed with it.
    hub.prompts_.path = hub.folder.path() + QStringLiteral("/photo.jpg");
    photo.save(hub.prompts_.path, "JPEG", 90);
    const QString key = state.range(0) == 0 ? QStringLiteral("avatar") : QStringLiteral("heroBanner");
    for (auto _ : state) hub.settings->choose_image(key);
    state.SetLabel(key.toStdString());
}
BENCHMARK(BM_Choose24MegapixelJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
