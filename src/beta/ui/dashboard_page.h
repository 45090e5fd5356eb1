#pragma once
// The live dashboard of one beta read on the author hub's page stack: the hero band with the
// cover and the main actions, six metric cards, reader progress, the saved reader contacts, the
// feedback figures and next steps, and three sub-pages. Everything it shows comes from the journal
// joined with the last cloud load; its network work runs on the reader controller's one worker
// and comes back through a 150 ms poll.

#include "author_hub/records.h"
#include "beta/records/dashboard_data.h"
#include "beta/ui/contact_list.h"
#include "common/json.h"
#include "author_hub/hub/author_hub.h"
#include "reader_integration/cloud/invite.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/reader_screens.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace evrelle {
class Registry;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::reader {
class ReaderController;
class ReaderStore;
}  // namespace evrelle::reader

namespace evrelle::beta {

// The form in which e-mails and reader ids are compared: trimmed, lower case.
QString email_key(const QString& text);

// What a Send update did, from the invite-and-deliver results: how many readers it reached, and by
// name those it saved for retry, could not send to, or skipped (each "Name (why)"). `names` maps an
// e-mail key to the reader's name.
QString send_summary(const std::vector<OrderedJson>& results, const std::map<QString, QString>& names,
                     const QStringList& skipped);

// The status both cards show for a reader whose invitation waits in the queue for the service.
inline constexpr const char* SAVED_FOR_RETRY = "Saved for retry";

class BetaDashboard : public QWidget, public reader::FeedbackDashboard {
    Q_OBJECT
public:
    static constexpr int MINIMUM_WIDTH = 600;
    static constexpr int REFRESH_MS = 60000;
    static constexpr int POLL_MS = 150;
    static constexpr int FORM_WIDE_FROM = 900;
    static constexpr int COLUMNS_FROM = 740;

    BetaDashboard(shell::MainWindow& window, author_hub::ProjectPtr project, QWidget* parent = nullptr);
    ~BetaDashboard() override;

    // ---- what the reader controller keeps current ----
    QString project_id() const override { return project->project_id; }
    std::optional<Json>& feedback_signature() override { return feedback_signature_; }
    void render() override;

    QSize minimumSizeHint() const override;

    // ---- the actions ----
    void refresh();
    void finish();
    void add_reader_contact();
    // A new action's outcome takes the place of earlier ones: the lines of the other actions and
    // the kept success texts go, so "Reader added" never reads as a later invitation's result.
    void begin_action(QLabel* own_line);
    void invite_contact(const reader::ReaderContact& contact);
    void invite_readers(const std::vector<reader::InviteEntry>& readers);
    void send();
    void _send_accepted();
    void invitation_action(const OrderedJson& reader, const QString& action);
    // `anchor` is the button the menu opens under.
    void reader_menu(const OrderedJson& reader, QWidget* anchor = nullptr);
    void contact_menu(const reader::ReaderContact& contact, QWidget* anchor = nullptr);
    void reader_action(const OrderedJson& reader, QWidget* anchor = nullptr);
    // The small menu of `reader_action`, under `anchor`.
    void reader_options(const OrderedJson& reader, QWidget* anchor);
    // Shows the final review of `reader`'s invitation; false when there is none.
    bool show_review_of(const OrderedJson& reader);
    void pause(const OrderedJson& reader);
    void feedback(const std::optional<OrderedJson>& reader = std::nullopt);
    void review();
    void settings();
    void pull();
    author_hub::ProjectPtr book() const;
    // All Beta Readers; `note` is the outcome of an action taken there.
    void expand_readers(const QString& note = {});
    // Whether All Beta Readers is the page on screen.
    bool readers_shown() const;
    void show_feedback_details();
    void final_review(const OrderedJson& review);
    void show_contacts();
    void add_beta_reader();
    void update_invite_action();

    // The entries of the reader menu and of the small menu of `reader_action` (tests read them).
    QStringList reader_menu_entries(const OrderedJson& reader) const;
    QStringList small_menu_entries(const OrderedJson& reader) const;
    // The Reader List's scroll height for `count` contacts.
    static int contact_list_height(int count, bool expanded);
    // A progress value shown as a whole number, halves to even.
    static int whole_percent(double progress);

    // ---- state ----
    shell::MainWindow& window;
    author_hub::ProjectPtr project;
    const reader::ReaderStore& store;
    std::optional<CloudDashboard> cloud;
    BetaDashboardData data;
    std::optional<QFuture<CloudDashboard>> future;
    std::optional<QFuture<std::vector<OrderedJson>>> invite_future;
    bool needs_refresh = false;
    bool send_requested = false;
    // The Send update in flight: the recipients' names by e-mail key, and the readers it skipped.
    struct SendInFlight {
        std::map<QString, QString> names;
        QStringList skipped;
    };
    std::optional<SendInFlight> sending;
    std::map<QString, OrderedJson> confirmed_invites;
    QString typed_name, typed_email;
    bool all_contacts = false;
    QString contact_status;
    QString operation_message;
    std::optional<QString> last_added_contact;

    // ---- the widgets of the current render ----
    QPointer<QLineEdit> name_field;
    QPointer<QLineEdit> email_field;
    QPointer<QLabel> contact_line;
    QPointer<QLabel> operation_line;
    QPointer<QLabel> sync_line;
    QPointer<ContactList> contact_scroll;
    QPointer<QPushButton> contacts_toggle;
    QPointer<QWidget> form_host;  // holds the form's grid
    QPointer<QPushButton> add_button;
    QPointer<QLabel> name_caption;
    QPointer<QLabel> email_caption;
    QPointer<QWidget> columns_host;  // holds the columns' grid
    QPointer<QWidget> left_column_host;
    QPointer<QWidget> right_column;
    QPointer<QWidget> metrics_host;  // holds the metrics' grid
    std::vector<QPointer<QWidget>> metric_cards;

    QTimer* refresh_timer = nullptr;
    QTimer* result_poll = nullptr;
    // A line that only says an invitation went out leaves after a moment; failures and the
    // names of a sent update stay until the next action.
    QTimer* operation_fade = nullptr;

    // A result that came while the page was hidden waits here until the page shows again.
    bool render_waiting() const { return render_waiting_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    reader::ReaderController* controller() const;
    // The records of this beta read that other pages read: the page's own and the hub's current
    // one, which a load of the hub may have replaced since the page opened.
    std::vector<author_hub::ProjectPtr> hub_records() const;
    // A part of the page that a render builds again only when what it shows has changed.
    struct Section {
        QPointer<QWidget> widget;
        OrderedJson shows;  // what it was built from
    };
    // What the hero band shows besides the dashboard data, read before anything is rebuilt.
    struct HeroFacts {
        QString description;
        QByteArray record_cover, journal_cover;
        QString cover_path, cover_stamp;
        bool removal = false;
    };
    // The parts that live as long as the page: the way back, the columns, the form and the list.
    void build_frame();
    // Builds `section` again from `build` unless it already shows `shows`; the new widget takes the
    // old one's place.
    void renew(Section& section, OrderedJson shows, const std::function<QWidget*()>& build);
    HeroFacts hero_facts() const;
    OrderedJson hero_shows(const HeroFacts& facts) const;
    QWidget* hero(const HeroFacts& facts);
    OrderedJson metrics_shows() const;
    QWidget* metrics_row();
    OrderedJson right_shows() const;
    QWidget* right_column_widget();
    OrderedJson progress_shows() const;
    QWidget* reader_progress_card();
    QWidget* add_reader_card();
    QWidget* reader_list_card();
    void show_contacts_of(const std::vector<reader::ReaderContact>& contacts);
    void apply_responsive();
    // What stands between the author and the account (empty when ready); opens the account dialog
    // when something does.
    QString account_missing();
    std::optional<OrderedJson> matching_row(const reader::ReaderContact& contact, bool invited_only) const;
    bool contact_invited(const reader::ReaderContact& contact) const;
    // Runs one of the page's own steps: a refusal shows its sentence in the operation line and
    // leaves the page as it was.
    void guarded_step(const std::function<void()>& step);

    QVBoxLayout* root_ = nullptr;
    Section hero_, metrics_, progress_, right_;
    std::optional<Json> feedback_signature_;
    // Renders now when the page shows, else on its next show; `sync_text` goes in the sync line
    // after that render.
    void render_or_wait(const QString& sync_text);
    // The sync line's text, kept for the waiting render when there is one.
    void show_sync(const QString& text);

    bool destroying_ = false;
    bool render_waiting_ = false;
    QString waiting_sync_;
};

// Opens the dashboard of `project` on the hub of `window`, replacing the previous one.
BetaDashboard* show_dashboard(shell::MainWindow& window, const author_hub::ProjectPtr& project);
// The dashboard of a beta entry.
BetaDashboard* show_beta(shell::MainWindow& window, const author_hub::ProjectPtr& project);

// Fills the hub's and the reader controller's beta hooks with the dashboard.
void install_dashboard(Registry& registry);
// Every beta page of the window.
void install(Registry& registry);

}  // namespace evrelle::beta
