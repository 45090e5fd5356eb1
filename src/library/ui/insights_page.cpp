/*
 * Shows one book's reader analytics, a saved snapshot or a comparison of books, fetched on workers
 * and drawn as tabs. Requests go through submit, which numbers each one and notes the account it
 * was made for. A timer calls collect on the interface thread; it drops results of an older
 * request or another account and hands the rest to render or render_comparison. The last payload
 * rendered stays in data_, so that pages can be redrawn without asking again. Buttons, menu and
 * tabs are matched by title text, and sync_controls brings them back in line after a change.
 */
#include "library/ui/insights_page.h"

#include "accounts/account_client.h"
#include "author_hub/hub/author_hub.h"
#include "common/error.h"
#include "common/paths.h"
#include "library/library_loader.h"
#include "library/ui/insights_cards.h"
#include "shell/error_log.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QGridLayout>
#include <QProcess>
#include <QUrl>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QTableWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <mutex>

namespace evrelle::library {

namespace {

const QString FAILURE_STATUS =
    QStringLiteral("Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");

// The books the page lists: cloud publications and beta reads.
author_hub::Projects listed(const author_hub::Projects& projects) {
    // Null entries are dropped here, so the loops over projects_ can dereference without a check.
    // A book without a remote id stays only as a beta read; a local draft of another kind goes.
    author_hub::Projects kept;
    for (const author_hub::ProjectPtr& project : projects)
        if (project && (!project->remote_id.isEmpty() || project->kind == author_hub::AuthorProjectKind::BETA)) kept.push_back(project);
    return kept;
}

}  // namespace

// Fills the developer panel's chooser, and the chosen text goes to the simulator unchanged.
// compare_books spells out two of these names itself, so a renamed scenario must be changed there
// too.
const QStringList SCENARIOS{QStringLiteral("Healthy completion"), QStringLiteral("Chapter 5 drop-off"),
                            QStringLiteral("Slow middle section"),  QStringLiteral("Rereading near ending"),
                            QStringLiteral("Low completion"),      QStringLiteral("High completion"),
                            QStringLiteral("Small sample"),        QStringLiteral("Large sample"),
                            QStringLiteral("Beta read")};

// Runs the simulator script in a Node process and blocks until it ends, so it belongs on a worker.
// A failed start, a timeout, an oversized answer, a bad exit and output that is not a JSON object
// all throw the same Error.
InsightsPayload simulate(const QString& scenario) {
    const QString failed = QStringLiteral("The local analytics simulator could not run.");
    // A fixed program: the module and the scenario arrive as arguments of their own.
    static const QString PROGRAM = QStringLiteral(
        "const [module, scenario] = process.argv.slice(1);"
        "import(module).then((m) => m.simulateInsights(scenario))"
        ".then((result) => process.stdout.write(JSON.stringify(result)));");
    // The answer may be 2,097,152 bytes at most. Each read asks for up to LIMIT + 1 bytes in
    // total, so output of exactly the limit passes while one byte more shows up as too long, and
    // memory use stays bounded either way.
    constexpr qint64 LIMIT = 2 * 1024 * 1024;
    constexpr int SECONDS = 30;
    // A dynamic import takes a URL, so the path is turned into a file URL; a bare Windows path
    // would have its drive letter read as a scheme.
    const QString module =
        QUrl::fromLocalFile(QDir(resource_root()).filePath(QStringLiteral("tools/insights_simulator.mjs"))).toString();
    QProcess node;
    // Both streams are captured (none reaches the program's console); what the simulator says on
    // its error stream is read and dropped so that it never stalls on a full pipe.
    node.setProcessChannelMode(QProcess::SeparateChannels);
    // With -e there is no script path in process.argv, so slice(1) skips just the executable and
    // yields module and scenario. The list form also keeps spaces in either of them intact.
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), PROGRAM, module, scenario});
    if (!node.waitForStarted(SECONDS * 1000)) throw Error(failed);
    // Counted from the successful start: waiting for the start has its own 30 seconds, so a call
    // can last about a minute before it gives up.
    QDeadlineTimer deadline{std::chrono::seconds(SECONDS)};
    QByteArray output;
    while (node.state() != QProcess::NotRunning) {
        // Checked before each wait. After the kill the process is waited for, so that the QProcess
        // isn't destroyed while its child still runs.
        if (deadline.hasExpired() || output.size() > LIMIT) {
            node.kill();
            node.waitForFinished();
            throw Error(failed);
        }
        // There is no event loop running for this process here, so this wait is what moves its
        // pipes and its state forward. It lasts 100 ms at most, which keeps the deadline and size
        // checks regular even when the script prints nothing.
        node.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        output += node.read(LIMIT + 1 - output.size());
        node.readAllStandardError();
    }
    // The process may end during the last wait with output still buffered. The loop's size check
    // doesn't run again after that, hence the second one below.
    output += node.read(LIMIT + 1 - output.size());
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0 || output.size() > LIMIT) throw Error(failed);
    std::optional<OrderedJson> payload = parse_ordered_json(std::string_view(output.constData(), size_t(output.size())));
    if (!payload || !payload->is_object()) throw Error(failed);
    return std::move(*payload);
}

// The loader used when the constructor is given none. A snapshot id decides alone and the book is
// then ignored; otherwise the service is asked by kind and remote id, with the local project id
// standing in for a book that has no remote one.
InsightsPayload load_insights(const author_hub::AuthorProject& project, const QString& snapshot) {
    const bool beta = project.kind == author_hub::AuthorProjectKind::BETA;
    accounts::EvrelleAccountClient client = accounts::account_client();
    if (!snapshot.isEmpty()) return client.insights_snapshot(snapshot);
    return client.author_insights(beta ? QStringLiteral("beta") : QStringLiteral("published"),
                                  project.remote_id.isEmpty() ? project.project_id : project.remote_id);
}

// An empty loader or cover function falls back to the service's own. No page is added and nothing
// is requested here; the tabs come with the first rebuild or request. Ages of results are measured
// on the steady clock, so a change of the system time can't make them look fresh or stale.
InsightsPage::InsightsPage(author_hub::AuthorHub& hub, InsightsLoader load, QWidget* parent, CoverFetch covers)
    : QWidget(parent),
      hub_(hub),
      load_(load ? std::move(load) : InsightsLoader(load_insights)),
      covers_(covers ? std::move(covers) : CoverFetch([](const author_hub::AuthorProject& project) { return load_cover(project); })),
      monotonic_([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }),
      shared_identity_(std::make_shared<SharedIdentity>()),
      pool_(QStringLiteral("evrelle-insights"), 2) {
    // Children take the family at 13 px from the font they inherit: a style sheet rule over every
    // widget of the page would restyle each of the hundreds a large payload builds.
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    setFont(font);
    // The help labels' look, once for all of them.
    workspace::author_theme::style_help_rules(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->addWidget(workspace::author_theme::page_header(QStringLiteral("Insights"),
                                                         QStringLiteral("Understand how readers experience your books."), this));
    controls_ = new QGridLayout;
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(10);
    books_ = new QComboBox(this);
    books_->setAccessibleName(QStringLiteral("Insights book"));
    // Sized for 12 characters and the icon instead of the longest title, so one long book name
    // can't widen the whole row.
    books_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    books_->setMinimumContentsLength(12);
    books_->setMinimumWidth(0);
    books_->setIconSize(QSize(22, 30));
    // This signal also fires for changes made in code, so rebuild and clear_test refill the box
    // under a signal blocker. Without it, clearing and the first insertion would each set off a
    // load.
    connect(books_, &QComboBox::currentIndexChanged, this, &InsightsPage::refresh);
    periods_ = new QComboBox(this);
    periods_->setAccessibleName(QStringLiteral("Analytics period or saved snapshot"));
    periods_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    periods_->setMinimumContentsLength(12);
    periods_->setMinimumWidth(0);
    periods_->addItem(QStringLiteral("Current analytics"));
    // Unlike the book chooser's signal, activated comes only from the user's own choice, so
    // fill_periods can select an entry without requesting it again.
    connect(periods_, &QComboBox::activated, this, &InsightsPage::load_selected_snapshot);
    update_ = new QLabel(QString::fromUtf8(NO_UPDATE_YET), this);
    update_->setTextFormat(Qt::PlainText);
    update_->setWordWrap(true);
    update_->setMinimumWidth(0);
    update_->setToolTip(QStringLiteral("Saved daily results update at approximately 2:00 AM Mountain time."));
    update_->setStyleSheet(QStringLiteral("QLabel { color: #756452; font-size: 12px; }"));
    refresh_button_ = new QPushButton(QStringLiteral("↻"), this);
    refresh_button_->setAccessibleName(QStringLiteral("Refresh saved Insights"));
    refresh_button_->setToolTip(QStringLiteral("Reload saved daily results; this does not recalculate activity."));
    refresh_button_->setFixedWidth(40);
    connect(refresh_button_, &QPushButton::clicked, this, &InsightsPage::refresh);
    compare_ = new QPushButton(QStringLiteral("Compare books"), this);
    connect(compare_, &QPushButton::clicked, this, &InsightsPage::compare_books);
    details_ = new QComboBox(this);
    details_->setAccessibleName(QStringLiteral("Explore Insights details"));
    // Wide enough for the longest page name, which shows whole once chosen.
    details_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    details_->addItem(QStringLiteral("Explore details"));
    details_->hide();
    // The heading entry carries no data, so choosing it does nothing; the others hold the tab
    // index that sync_controls gave them.
    connect(details_, &QComboBox::activated, this, [this](int index) {
        const QVariant target = details_->itemData(index);
        if (target.isValid()) tabs_->setCurrentIndex(target.toInt());
    });
    root->addLayout(controls_);
    lay_out_controls();
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("QLabel { color: #756452; font-size: 12px; }"));
    status_->hide();
    root->addWidget(status_);
    back_ = new QPushButton(QStringLiteral("← Overview"), this);
    back_->hide();
    connect(back_, &QPushButton::clicked, this, [this] { tabs_->setCurrentIndex(0); });
    root->addWidget(back_, 0, Qt::AlignLeft);
    auto* destinations = new QHBoxLayout;
    // These texts double as keys: open_destination looks for a tab with the button's text, and
    // sync_controls compares the same names. Change one and the others must follow.
    for (const char* name : {"Overview", "Current Insights", "Saved Snapshots"}) {
        auto* button = new QPushButton(QString::fromUtf8(name), this);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton:checked { background: #bd4c15; color: white; border: 1px solid #bd4c15; }"));
        // A click toggles a checkable button by itself, whether or not its page opens. Every path
        // through open_destination therefore reaches sync_controls, which sets the checks from the
        // tab really shown.
        connect(button, &QPushButton::clicked, this, [this, button] { open_destination(button->text()); });
        destinations->addWidget(button);
        destinations_.append(button);
    }
    destinations->addStretch(1);
    root->addLayout(destinations);
    tabs_ = new QTabWidget(this);
    // The bar is hidden because the destination buttons, the details menu and the back button do
    // the navigating. Tab texts still matter, as pages are found by them.
    tabs_->tabBar()->hide();
    tabs_->setDocumentMode(true);
    tabs_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; background: transparent; }"));
    root->addWidget(tabs_, 1);
    // Connected after the back button, the destinations and the details menu exist, since
    // sync_controls uses them all.
    connect(tabs_, &QTabWidget::currentChanged, this, &InsightsPage::sync_controls);
    overlay_ = new QCheckBox(QStringLiteral("Show manuscript navigation in Insights"), this);
    overlay_->setChecked(true);
    overlay_->hide();
    // Redraws the held results without a request and leaves the status line as it is.
    connect(overlay_, &QCheckBox::toggled, this, [this] {
        if (data_) render(*data_, true);
    });
    // Only the exact value 1 turns the panel on. Otherwise scenario_ is not created, so code that
    // reads it has to check developer_ first.
    developer_ = qgetenv("EVRELLE_INSIGHTS_DEV") == "1";
    if (developer_) {
        auto* panel = new QGridLayout;
        scenario_ = new QComboBox(this);
        scenario_->addItems(SCENARIOS);
        panel->addWidget(scenario_, 0, 0, 1, 2);
        auto* generate = new QPushButton(QStringLiteral("Generate LOCAL TEST ANALYTICS"), this);
        connect(generate, &QPushButton::clicked, this, &InsightsPage::generate_test_analytics);
        panel->addWidget(generate, 1, 0);
        auto* clear = new QPushButton(QStringLiteral("Clear test analytics"), this);
        connect(clear, &QPushButton::clicked, this, &InsightsPage::clear_test);
        panel->addWidget(clear, 1, 1);
        root->addLayout(panel);
    }
    // Futures are polled from the interface thread, where widgets may be touched. submit starts
    // this timer and collect stops it; the cover timer is started by rebuild and stops once no
    // cover job is left.
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &InsightsPage::collect);
    cover_timer_ = new QTimer(this);
    cover_timer_->setInterval(POLL_MS);
    connect(cover_timer_, &QTimer::timeout, this, &InsightsPage::collect_covers);
}

void InsightsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out_controls();
}

// Places the controls in one row of six, or in two rows of three on a page narrower than
// WIDE_FROM. Nothing else puts them in the grid, so the constructor depends on its first call
// getting past the comparison below; later calls do work only when the width crosses the limit.
void InsightsPage::lay_out_controls() {
    const bool wide = width() >= WIDE_FROM;
    if (wide_ == wide) return;
    wide_ = wide;
    // Taking a widget out of the layout neither hides nor deletes it; it only frees the cell
    // before the widget is placed anew.
    for (QWidget* control : std::initializer_list<QWidget*>{books_, periods_, update_, refresh_button_, compare_, details_})
        controls_->removeWidget(control);
    if (wide) {
        int column = 0;
        for (QWidget* control : std::initializer_list<QWidget*>{books_, periods_, update_, refresh_button_, compare_, details_})
            controls_->addWidget(control, 0, column++);
    } else {
        controls_->addWidget(books_, 0, 0);
        controls_->addWidget(periods_, 0, 1);
        controls_->addWidget(details_, 0, 2);
        controls_->addWidget(update_, 1, 0);
        controls_->addWidget(refresh_button_, 1, 1);
        controls_->addWidget(compare_, 1, 2);
    }
    // A grid remembers stretch for columns that no longer hold anything, so all six are reset
    // first. The free width is then shared 3 to 2 between the first two columns when wide, and 3
    // to 1 when narrow.
    for (int column = 0; column < 6; ++column) controls_->setColumnStretch(column, 0);
    controls_->setColumnStretch(0, 3);
    controls_->setColumnStretch(1, wide ? 2 : 1);
}

// The operations submitted in this code capture copies and the shared identity, not the page, so a
// job may outlive it.
InsightsPage::~InsightsPage() {
    // A job still running ends unobserved; its result goes nowhere.
    pool_.abandon();
}

// Returns the account id, empty when there is no account, and also publishes it to the workers.
// That second effect matters: submit and collect call this partly so that running jobs can notice
// a change of account.
QString InsightsPage::identity() const {
    const Json account = hub_.account();
    const QString id = account.is_object() ? json_text(account, "accountId") : QString();
    shared_identity_->set(id);
    return id;
}

void InsightsPage::show_status(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

// Brings the page in line with the hub: first the account, then the book list, then the decision
// whether to load. The account goes first so that one account's results are gone before another's
// books are listed.
void InsightsPage::rebuild() {
    const QString owner = identity();
    // account_owner_ is empty until the first call, so that call resets too, even when nobody is
    // signed in. Raising the revision makes a request still running count as outdated.
    if (!account_owner_ || *account_owner_ != owner) {
        account_owner_ = owner;
        ++request_revision_;
        pending_.reset();
        data_.reset();
        data_project_key_.clear();
        clear_pages();
        reset_periods();
    }
    const author_hub::ProjectPtr before = selected();
    // The choice is kept by id, since both the position and the project object may differ after
    // the list is read again.
    const QString remembered = before ? before->project_id : QString();
    {
        const QSignalBlocker quiet(books_);
        // Emptied before the loop, because book_icon adds a job for each cover it has to fetch.
        cover_jobs_.clear();
        projects_ = listed(hub_.projects());
        books_->clear();
        // Row i of the chooser is projects_[i]. selected and collect_covers rely on this, so no
        // entry may be skipped or sorted on one side only.
        for (const author_hub::ProjectPtr& project : projects_) {
            const bool beta = project->kind == author_hub::AuthorProjectKind::BETA;
            books_->addItem(book_icon(project), project->title + (beta ? QStringLiteral(" · Beta Read") : QStringLiteral(" · Published")),
                            project->project_id);
            // A title is the author's or the service's text, never markup.
            books_->setItemData(books_->count() - 1, plain_tooltip(project->title), Qt::ToolTipRole);
        }
        // A remembered book that is gone gives -1 here, and the first book is chosen instead; with
        // no books the choice stays empty.
        const int again = books_->findData(remembered);
        books_->setCurrentIndex(again >= 0 ? again : (projects_.empty() ? -1 : 0));
    }
    if (!cover_jobs_.empty()) cover_timer_->start();
    const author_hub::ProjectPtr now = selected();
    // The blocker kept the chooser silent, so a changed book has to be loaded from here. For an
    // unchanged one with results, only their age counts, and a request already under way is left
    // to finish. The reload asks again for the chosen period, so a snapshot being read isn't
    // swapped for current results.
    if ((now ? now->project_id : QString()) != remembered || !data_) {
        refresh();
    } else if (monotonic_() - last_loaded_at_ > RELOAD_AFTER_SECONDS && !pending_) {
        load_selected_snapshot();
    }
}

// Uses the cover at hand if there is one. Otherwise it queues a fetch where possible and returns
// the plain book icon until collect_covers replaces it. Because of the queueing, the caller has to
// start the cover timer afterwards.
QIcon InsightsPage::book_icon(const author_hub::ProjectPtr& project) {
    // Decoded no larger than the icon needs: covers may come from the service.
    const QImage cover = record_cover(*project, books_->iconSize().height());
    if (!cover.isNull()) return cover_icon(cover);
    if (cover_fetchable(*project)) cover_jobs_.push_back({project, covers_(*project)});
    try {
        return workspace::icon(QStringLiteral("book"), QStringLiteral("#b9501b"));
    } catch (const std::exception&) {
        return {};  // without its artwork the entry shows its text alone
    }
}

QIcon InsightsPage::cover_icon(const QImage& cover) const {
    // The chooser keeps no more pixels than a sharp icon on a high-density screen needs.
    const QSize most = books_->iconSize() * 2;
    // With icons of 22 by 30 the limit is 44 by 60: a cover of 400 by 600 becomes 40 by 60,
    // keeping its shape. A smaller one is used as it is and not enlarged.
    const QImage fitted =
        cover.width() > most.width() || cover.height() > most.height() ? cover.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation) : cover;
    return QIcon(QPixmap::fromImage(fitted));
}

void InsightsPage::collect_covers() {
    // Finished jobs are erased while walking the list, so the iterator moves on either by itself
    // or through what erase returns, never both.
    for (auto job = cover_jobs_.begin(); job != cover_jobs_.end();) {
        if (!job->future.isFinished()) {
            ++job;
            continue;
        }
        // The job's book is looked up again for its present row. If it is no longer listed, the
        // job is dropped and no icon is touched.
        const auto found = std::find(projects_.begin(), projects_.end(), job->project);
        if (found != projects_.end()) {
            const QImage cover = finished_cover(job->future, books_->iconSize().height());
            if (!cover.isNull()) books_->setItemIcon(int(found - projects_.begin()), cover_icon(cover));
        }
        job = cover_jobs_.erase(job);
    }
    if (cover_jobs_.empty()) cover_timer_->stop();
}

// Identifies whose results data_ holds. Remote id and kind are part of it, so a book that gains a
// remote id or changes kind under the same project id doesn't keep its old results.
QStringList InsightsPage::project_key(const author_hub::AuthorProject& project) {
    return {project.project_id, project.remote_id, author_hub::kind_text(project.kind)};
}

// Null when nothing is chosen or the index lies outside projects_, as after clear_test.
author_hub::ProjectPtr InsightsPage::selected() const {
    const int index = books_->currentIndex();
    return index >= 0 && index < int(projects_.size()) ? projects_[size_t(index)] : nullptr;
}

// Goes back to the current analytics of the chosen book: shows what is held or a loading card,
// then requests new results.
void InsightsPage::refresh() {
    // A frozen snapshot can't stand in for current results while they load, so it is let go here.
    if (data_ && is_snapshot(*data_)) {
        data_.reset();
        data_project_key_.clear();
    }
    clear_pages();
    reset_periods();
    const author_hub::ProjectPtr project = selected();
    if (!project) {
        // With no book there is nothing to request, and an earlier answer must not fill the page.
        // The poll timer may still be running; collect stops it on its next tick, finding nothing
        // pending. The button is enabled here because collect won't get that far.
        ++request_revision_;
        pending_.reset();
        data_.reset();
        refresh_button_->setEnabled(true);
        show_status({});
        QVBoxLayout* overview = add_page(QStringLiteral("Overview"));
        empty_state(overview);
        overview->addStretch(1);
        empty_state(add_page(QStringLiteral("Current Insights")));
        saved_snapshots();
        sync_controls();
        return;
    }
    // Results of another book are dropped before anything is drawn, so they never appear under the
    // new title.
    if (project_key(*project) != data_project_key_) {
        data_.reset();
        data_project_key_ = project_key(*project);
        update_->setText(QString::fromUtf8(NO_UPDATE_YET));
    }
    if (data_) {
        // The last results of this book stay on display while new ones load.
        render(InsightsPayload(*data_));
    } else {
        QVBoxLayout* layout = add_page(QStringLiteral("Overview"));
        layout->addWidget(new Card(QStringLiteral("Loading reader activity"), QStringLiteral("Loading saved daily results…")));
        layout->addStretch(1);
    }
    // Comes after the drawing, as render sets the status line itself and would wipe out the
    // loading text.
    submit(project, {}, QStringLiteral("Loading latest daily Insights…"));
    sync_controls();
}

// An empty id belongs to the current analytics entry and leads to refresh. For a snapshot the
// present pages stay up until the answer arrives.
void InsightsPage::load_selected_snapshot() {
    const QString snapshot = periods_->currentData().toString();
    const author_hub::ProjectPtr project = selected();
    if (snapshot.isEmpty() || !project) {
        refresh();
        return;
    }
    submit(project, snapshot, QStringLiteral("Loading frozen Snapshot…"));
}

void InsightsPage::reset_periods() {
    const QSignalBlocker quiet(periods_);
    periods_->clear();
    // Added without data; load_selected_snapshot takes the missing id to mean current results.
    periods_->addItem(QStringLiteral("Current analytics"));
}

QList<QPair<QString, QString>> InsightsPage::period_entries(const InsightsPayload& payload) {
    QList<QPair<QString, QString>> entries;
    // A snapshot always gives exactly one entry, even without an id; fill_periods takes the front
    // of the list on the strength of that.
    if (is_snapshot(payload)) {
        entries.append({QStringLiteral("Frozen Snapshot - ") + payload_text(payload, "createdAt"), payload_text(payload, "snapshotId")});
    } else {
        // A saved report without an id cannot be opened, so it is not offered.
        for (const OrderedJson& saved : payload_list(payload, "snapshots", true)) {
            const QString id = payload_id(saved, "snapshotId");
            if (!id.isEmpty()) entries.append({QStringLiteral("Snapshot · ") + payload_text(saved, "createdAt"), id});
        }
    }
    return entries;
}

// Current results replace the whole menu, while a snapshot is only selected in it. With the
// entries current, A and B, opening B selects index 2; a report from elsewhere is appended and
// selected.
void InsightsPage::fill_periods(const InsightsPayload& payload, const QList<QPair<QString, QString>>& entries) {
    const QSignalBlocker quiet(periods_);
    if (!is_snapshot(payload)) {
        // The blocker inside reset_periods puts back the state it found, so signals stay blocked
        // for the entries added next.
        reset_periods();
        for (const auto& [text, id] : entries) periods_->addItem(text, id);
        return;
    }
    // A report keeps the choices of the current results it was opened from.
    int chosen = periods_->findData(entries.front().second);
    if (chosen < 0) {
        periods_->addItem(entries.front().first, entries.front().second);
        chosen = periods_->count() - 1;
    }
    periods_->setCurrentIndex(chosen);
}

// Derives the back button, the checked destination and the details menu from the current tab
// alone, so it can be called at any time, even with no tabs.
void InsightsPage::sync_controls() {
    const int current = tabs_->currentIndex();
    const QString title = current >= 0 ? tabs_->tabText(current) : QString();
    const QStringList own{QStringLiteral("Overview"), QStringLiteral("Current Insights"), QStringLiteral("Saved Snapshots")};
    back_->setVisible(current >= 0 && !own.contains(title));
    // A detail page is named by the details menu, not by a destination it is not.
    const QString checked = own.contains(title) ? title : title == u"Snapshot" ? QStringLiteral("Saved Snapshots") : QString();
    for (QPushButton* button : destinations_) button->setChecked(!checked.isEmpty() && button->text() == checked);
    const QSignalBlocker quiet(details_);
    details_->clear();
    details_->addItem(QStringLiteral("Explore details"));
    // Each entry stores its tab index, which the menu's handler reads back. The first tab is left
    // out, as row 0 is the heading.
    for (int index = 1; index < tabs_->count(); ++index) details_->addItem(tabs_->tabText(index), index);
    // The menu names a page only when no destination is checked; a result of -1 becomes 0, the
    // heading. On a detail page at tab 3, for example, row 3 is selected.
    const int shown = current > 0 && checked.isEmpty() ? details_->findData(current) : -1;
    details_->setCurrentIndex(std::max(shown, 0));
    details_->setVisible(tabs_->count() >= 2);
}

// Opens the tab of that name if there is one. If a snapshot is on display without that page, the
// current results are requested and the name is kept for render to open.
void InsightsPage::open_destination(const QString& name) {
    for (int index = 0; index < tabs_->count(); ++index) {
        if (tabs_->tabText(index) == name) {
            tabs_->setCurrentIndex(index);
            sync_controls();
            return;
        }
    }
    // Nothing can be loaded to supply the page, so the clicked button only gets its proper check
    // state back.
    if (!data_ || !is_snapshot(*data_) || (name != u"Overview" && name != u"Current Insights")) {
        sync_controls();
        return;
    }
    next_destination_ = name;
    refresh();
    // Nothing pending means refresh found no book and has already added both pages, so the second
    // call finds its tab and the recursion ends there.
    if (!pending_) {
        next_destination_.reset();
        open_destination(name);
    }
}

// The worker gets its own copy of the book and of the loader, so later changes to either on the
// interface thread can't reach a running job.
void InsightsPage::submit(const author_hub::ProjectPtr& project, const QString& snapshot, const QString& status) {
    auto copy = std::make_shared<author_hub::AuthorProject>(*project);
    submit([copy, snapshot, load = load_] { return load(*copy, snapshot); }, status);
}

// Every request passes through here. There is one pending slot: a new request takes the place of
// the earlier one, whose job may run on but whose result is not collected.
void InsightsPage::submit(std::function<InsightsPayload()> operation, const QString& status) {
    const int revision = ++request_revision_;
    // Also publishes the account to the workers, so it has to come before the job is queued; the
    // job's first check would otherwise compare with an outdated id.
    const QString owner = identity();
    std::shared_ptr<SharedIdentity> shared = shared_identity_;
    QFuture<InsightsPayload> future = pool_.submit([shared, owner, operation = std::move(operation)] {
        // Checked before the operation, so that a job which waited in the queue makes no request
        // for another account, and again after it, in case the account changed meanwhile.
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        InsightsPayload payload = operation();
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        return payload;
    });
    pending_ = Pending{future, revision, owner};
    show_status(status);
    refresh_button_->setEnabled(false);
    poll_->start();
}

void InsightsPage::generate_test_analytics() {
    if (!developer_) return;
    // Read here and captured by value, since a worker must not touch the widget.
    const QString scenario = scenario_->currentText();
    submit([scenario] { return simulate(scenario); }, QStringLiteral("Generating LOCAL TEST ANALYTICS; nothing will upload…"));
}

void InsightsPage::collect() {
    if (!pending_) {
        poll_->stop();
        return;
    }
    // Read on every tick, even while the job runs: this publishes a change of account to the
    // worker, whose second check then fails.
    const QString current = identity();
    if (!pending_->future.isFinished()) return;
    poll_->stop();
    // Copied and cleared before the result is used, because render can start a new request through
    // open_destination, and clearing afterwards would lose it.
    const Pending done = *pending_;
    pending_.reset();
    refresh_button_->setEnabled(true);
    // The account changed while the job ran, so its result isn't even looked at. Everything shown
    // is emptied and the new account recorded.
    if (current != done.owner) {
        clear_test();
        account_owner_ = current;
        return;
    }
    if (done.revision != request_revision_) return;
    try {
        const InsightsPayload result = future_result(done.future);
        // A books entry marks the answer to a comparison; anything else is one book's results or a
        // snapshot.
        if (result.is_object() && result.contains("books")) {
            render_comparison(payload_list(result, "books", true));
        } else {
            render(result);
        }
    } catch (const std::exception& failure) {
        shell::append_log_record(QStringLiteral("application-error.log"),
                                 shell::log_record(QStringLiteral("Daily Insights request failed"), {},
                                                   shell::error_kind(failure), error_text(failure)));
        show_failure();
    }
}

void InsightsPage::render(const InsightsPayload& payload, bool keep_status) {
    // Every page is built before anything is replaced, so a payload that cannot be shown leaves the
    // page and the held payload as they were.
    const auto held = std::make_shared<const InsightsPayload>(payload);
    std::vector<std::pair<QString, std::unique_ptr<QScrollArea>>> built;
    for (const InsightsPagePlan& plan : insights_pages(*held)) built.emplace_back(plan.title, build_page(plan, held));
    // Also worked out before clear_pages, so a failure in reading them leaves the old pages
    // standing too.
    const QString line = update_line(payload, clock_());
    const QString tooltip = update_tooltip(payload);
    const QList<QPair<QString, QString>> periods = period_entries(payload);
    QString status = payload_flag(payload, "testData") ? QStringLiteral("LOCAL TEST ANALYTICS · ") + payload_text(payload, "scenario")
                                                       : QString();
    if (payload_flag(payload, "awaitingFirstSync")) status = QStringLiteral("Your first Insights update is pending");
    const bool comparable = payload_text(payload, "context") == u"published" && !is_snapshot(payload);

    clear_pages();
    data_ = payload;
    last_loaded_at_ = monotonic_();
    update_->setText(line);
    // The stamp is sent by the service: shown as text, never as markup.
    workspace::set_plain_tooltip(update_, tooltip);
    // A kept status (a failure's) stays over the pending first update as well.
    if (!keep_status) show_status(status);
    fill_periods(payload, periods);
    for (auto& [title, page] : built) {
        // The report lists start loading only once every page has been built, so a payload that
        // fails to build sends no request. After release the tab widget owns the page.
        for (InsightsLibrary* list : page->findChildren<InsightsLibrary*>()) list->load();
        tabs_->addTab(page.release(), title);
    }
    // The old pages are gone, so both pointers are found again among the new tabs; each stays null
    // if its page has no dashboard.
    overview_ = nullptr;
    dashboard_ = nullptr;
    for (int index = 0; index < tabs_->count(); ++index) {
        InsightsDashboard* shown = tabs_->widget(index)->findChild<InsightsDashboard*>();
        if (tabs_->tabText(index) == u"Overview") overview_ = shown;
        else if (tabs_->tabText(index) == u"Current Insights" || tabs_->tabText(index) == u"Snapshot") dashboard_ = shown;
    }
    // A snapshot opens on its first page, current results on the second.
    tabs_->setCurrentIndex(is_snapshot(payload) ? 0 : 1);
    if (next_destination_) {
        // Taken and emptied first, as open_destination may set it again when it has to refresh.
        const QString destination = *next_destination_;
        next_destination_.reset();
        open_destination(destination);
    }
    compare_->setEnabled(comparable);
    sync_controls();
}

// Keeps the held results on display under the failure text where there are any; the failure pages
// are for when there is nothing to show.
void InsightsPage::show_failure() {
    show_status(FAILURE_STATUS);
    if (data_) {
        try {
            // True keeps the failure text just set, which render would otherwise replace with its
            // own status.
            render(InsightsPayload(*data_), true);
            return;
        } catch (const std::exception&) {
            // Shown before, so it shows again; should it not, the failure pages stand in.
            data_.reset();
        }
    }
    clear_pages();
    QVBoxLayout* layout = add_page(QStringLiteral("Overview"));
    label(layout, QStringLiteral("We couldn’t load the latest reader activity. Your books and feedback are safe."));
    auto* again = new QPushButton(QStringLiteral("Try again"));
    // The button's page is removed by `refresh`; the page goes later, after this click.
    connect(again, &QPushButton::clicked, this, &InsightsPage::refresh, Qt::QueuedConnection);
    layout->addWidget(again, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QVBoxLayout* current = add_page(QStringLiteral("Current Insights"));
    label(current, QStringLiteral("Refresh saved Insights to load the current analytics."));
    current->addStretch(1);
    saved_snapshots();
    sync_controls();
}

// Adds the report list when there is no payload to plan pages from, as with no book or after a
// failure. An empty object serves as payload, since the list fetches its own reports.
void InsightsPage::saved_snapshots() {
    InsightsPagePlan plan{QStringLiteral("Saved Snapshots"), {}};
    InsightsItem list;
    list.kind = InsightsItem::Kind::Snapshots;
    plan.items.append(list);
    std::unique_ptr<QScrollArea> page = build_page(plan, std::make_shared<const InsightsPayload>(OrderedJson::object()));
    for (InsightsLibrary* shown : page->findChildren<InsightsLibrary*>()) shown->load();
    tabs_->addTab(page.release(), plan.title);
}

// Shows the page before submitting, so a load set off by showing it is older than the snapshot's
// request and gives way to it. No book need be chosen: the id alone is sent.
void InsightsPage::open_owned_snapshot(const QString& id) {
    hub_.show_page(author_hub::AuthorHub::PAGE_INSIGHTS);
    submit(
        [id] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            return client.insights_snapshot(id);
        },
        QStringLiteral("Loading frozen Snapshot..."));
}

// Requests a comparison and leaves data_ alone, so the way back needs no new load.
void InsightsPage::compare_books() {
    if (data_ && payload_flag(*data_, "testData")) {
        submit(
            [] {
                OrderedJson books = OrderedJson::array();
                // Test results are compared with simulated books, run one after the other in one
                // job. The answer has the books shape that collect looks for.
                for (const auto& [scenario, book] : {std::pair{"Healthy completion", "Test Book A"}, {"Low completion", "Test Book B"}}) {
                    InsightsPayload entry = simulate(QString::fromUtf8(scenario));
                    entry["bookId"] = book;
                    books.push_back(std::move(entry));
                }
                OrderedJson answer = OrderedJson::object();
                answer["books"] = std::move(books);
                return answer;
            },
            QStringLiteral("Comparing LOCAL TEST ANALYTICS…"));
        return;
    }
    QStringList ids;
    for (const author_hub::ProjectPtr& project : projects_)
        if (project->kind != author_hub::AuthorProjectKind::BETA && !project->remote_id.isEmpty() && ids.size() < COMPARED_BOOKS)
            ids << project->remote_id;
    // Beta reads don't count: one published book and two beta reads give a single id, so the
    // message appears and nothing is requested.
    if (ids.size() < 2) {
        show_status(QStringLiteral("Choose at least two published books to compare."));
        return;
    }
    submit(
        [ids] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            return client.insights_comparison(ids);
        },
        QStringLiteral("Loading daily Insights comparison…"));
}

// The table and the test flag are ready before clear_pages, so a failure up to there leaves the
// pages as they were. A book no longer listed has no title to give, and comparison_table gets an
// empty optional for it.
void InsightsPage::render_comparison(const OrderedJson& books) {
    InsightsTable rows = comparison_table(books, [this](const QString& remote) {
        for (const author_hub::ProjectPtr& project : projects_)
            if (project->remote_id == remote) return std::optional<QString>(project->title);
        return std::optional<QString>();
    });
    bool test = false;
    // One simulated book is enough to label the whole comparison as a test.
    for (const OrderedJson& entry : books) test = test || payload_flag(entry, "testData");

    clear_pages();
    QVBoxLayout* layout = add_page(QStringLiteral("Book comparison"));
    QWidget* content = layout->parentWidget();
    auto* back = new QPushButton(QStringLiteral("← Back to this book"), content);
    // The button's page goes when the pages are rebuilt; it is deleted later, after this click.
    connect(
        back, &QPushButton::clicked, this,
        [this] {
            // Empty when a comparison was opened without results to return to; the chosen book is
            // then loaded afresh.
            if (!data_) {
                refresh();
                return;
            }
            try {
                render(InsightsPayload(*data_));
            } catch (const std::exception&) {
                show_failure();  // shown before, so this is not expected; the failure pages stand in
            }
        },
        Qt::QueuedConnection);
    layout->addWidget(back, 0, Qt::AlignLeft);
    label(layout, QStringLiteral("Observed behavior across books. These measures do not rank literary quality."));
    layout->addWidget(table(rows, content));
    label(layout, QStringLiteral("A dash means unavailable or private. Recorded rereads include only privacy-safe chapter cells; "
                                 "purchase conversion is unavailable until verified commerce and attribution exist."));
    layout->addStretch(1);
    show_status(test ? QStringLiteral("LOCAL TEST COMPARISON")
                     : QStringLiteral("Daily Insights comparison · small cohorts remain suppressed"));
    sync_controls();
}

// Serves the developer's button and also collect, when the account has changed, so it empties the
// book list and jobs as well as the results. The chooser stays empty until rebuild fills it.
void InsightsPage::clear_test() {
    ++request_revision_;
    pending_.reset();
    data_.reset();
    data_project_key_.clear();
    clear_pages();
    poll_->stop();
    cover_timer_->stop();
    cover_jobs_.clear();
    projects_.clear();
    {
        const QSignalBlocker quiet(books_);
        books_->clear();
    }
    // submit disabled the button, and with nothing pending collect won't enable it again.
    refresh_button_->setEnabled(true);
    next_destination_.reset();
    reset_periods();
    update_->setText(QString::fromUtf8(NO_UPDATE_YET));
    // render puts the payload's own stamp here, so the constructor's text is restored.
    update_->setToolTip(QStringLiteral("Saved daily results update at approximately 2:00 AM Mountain time."));
    sync_controls();
    show_status(developer_ ? QStringLiteral("Test analytics cleared.") : QString());
}

}  // namespace evrelle::library
