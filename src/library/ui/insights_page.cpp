#include "library/ui/insights_page.h"

#include "accounts/account_client.h"
#include "author_hub/hub/author_hub.h"
#include "common/error.h"
#include "library/ui/insights_cards.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

namespace evrelle::library {

class SharedIdentity {
public:
    QString get() const {
        std::lock_guard lock(mutex_);
        return id_;
    }
    void set(const QString& id) {
        std::lock_guard lock(mutex_);
        id_ = id;
    }

private:
    mutable std::mutex mutex_;
    QString id_;
};

namespace {

const QString FAILURE_STATUS =
    QStringLiteral("Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");

// The books the page lists: cloud publications and beta reads.
author_hub::Projects listed(const author_hub::Projects& projects) {
    author_hub::Projects kept;
    for (const author_hub::ProjectPtr& project : projects)
        if (project && (!project->remote_id.isEmpty() || project->kind == author_hub::AuthorProjectKind::BETA)) kept.push_back(project);
    return kept;
}

}  // namespace

InsightsPayload load_insights(const author_hub::AuthorProject& project) {
    const bool beta = project.kind == author_hub::AuthorProjectKind::BETA;
    accounts::EvrelleAccountClient client = accounts::account_client();
    return client.author_insights(beta ? QStringLiteral("beta") : QStringLiteral("published"),
                                  project.remote_id.isEmpty() ? project.project_id : project.remote_id);
}

InsightsPage::InsightsPage(author_hub::AuthorHub& hub, std::function<InsightsPayload(const author_hub::AuthorProject&)> load,
                           QWidget* parent)
    : QWidget(parent),
      hub_(hub),
      load_(load ? std::move(load) : load_insights),
      shared_identity_(std::make_shared<SharedIdentity>()),
      pool_(QStringLiteral("evrelle-insights"), 2) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->addWidget(workspace::author_theme::page_header(QStringLiteral("Insights"),
                                                         QStringLiteral("Understand how readers experience your books."), this));
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("QLabel { color: #756452; font-size: 12px; }"));
    status_->hide();
    root->addWidget(status_);
    tabs_ = new QTabWidget(this);
    tabs_->tabBar()->hide();
    tabs_->setDocumentMode(true);
    tabs_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; background: transparent; }"));
    root->addWidget(tabs_, 1);
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &InsightsPage::collect);
}

InsightsPage::~InsightsPage() {
    // A job still running ends unobserved; its result goes nowhere.
    pool_.abandon();
}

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

void InsightsPage::clear_pages() {
    overview_ = nullptr;
    dashboard_ = nullptr;
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        page->deleteLater();
    }
}

QVBoxLayout* InsightsPage::add_page(const QString& title) {
    auto* scroll = new QScrollArea(tabs_);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    scroll->setWidget(content);
    tabs_->addTab(scroll, title);
    return layout;
}

void InsightsPage::empty_state(QVBoxLayout* layout) {
    auto* card = new Card(QStringLiteral("See how readers experience your story"),
                          QStringLiteral("Choose a published book or active beta read to explore completion, reading pace, "
                                         "rereads, and reader behavior."));
    card->body->addWidget(copy_label(QStringLiteral("Completion  ·  Reading pace  ·  Stopping points  ·  Rereads"), false, true));
    if (projects_.empty()) {
        card->body->addWidget(
            copy_label(QStringLiteral("Your published books and beta reads will appear here when they are available."), false, true));
    }
    layout->addWidget(card);
}

void InsightsPage::rebuild() {
    const QString owner = identity();
    if (!account_owner_ || *account_owner_ != owner) {
        account_owner_ = owner;
        ++request_revision_;
        pending_.reset();
        data_.reset();
        data_project_.clear();
        clear_pages();
    }
    projects_ = listed(hub_.projects());
    const QString selected = projects_.empty() ? QString() : projects_.front()->project_id;
    if (selected != data_project_ || !data_) refresh();
}

void InsightsPage::refresh() {
    clear_pages();
    if (projects_.empty()) {
        ++request_revision_;
        pending_.reset();
        data_.reset();
        data_project_.clear();
        show_status({});
        empty_state(add_page(QStringLiteral("Overview")));
        empty_state(add_page(QStringLiteral("Current Insights")));
        return;
    }
    const author_hub::ProjectPtr& project = projects_.front();
    if (project->project_id != data_project_) {
        data_.reset();
        data_project_ = project->project_id;
    }
    if (data_) {
        // The last results of this book stay on display while new ones load.
        render(*data_);
    } else {
        QVBoxLayout* layout = add_page(QStringLiteral("Overview"));
        layout->addWidget(new Card(QStringLiteral("Loading reader activity"), QStringLiteral("Loading saved daily results…")));
        layout->addStretch(1);
    }
    submit(project);
}

void InsightsPage::submit(const author_hub::ProjectPtr& project) {
    const int revision = ++request_revision_;
    const QString owner = identity();
    std::shared_ptr<SharedIdentity> shared = shared_identity_;
    auto copy = std::make_shared<author_hub::AuthorProject>(*project);
    auto load = load_;
    QFuture<InsightsPayload> future = pool_.submit([shared, owner, copy, load] {
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        InsightsPayload payload = load(*copy);
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        return payload;
    });
    pending_ = Pending{future, revision, owner};
    show_status(QStringLiteral("Loading latest daily Insights…"));
    poll_->start();
}

void InsightsPage::collect() {
    if (!pending_) {
        poll_->stop();
        return;
    }
    const QString current = identity();
    if (!pending_->future.isFinished()) return;
    poll_->stop();
    const Pending done = *pending_;
    pending_.reset();
    if (current != done.owner) {
        clear_test();
        account_owner_ = current;
        return;
    }
    if (done.revision != request_revision_) return;
    try {
        render(future_result(done.future));
    } catch (const std::exception& failure) {
        qWarning("Daily Insights request failed: %s", qUtf8Printable(error_text(failure)));
        show_failure();
    }
}

void InsightsPage::render(const InsightsPayload& payload) {
    // Built before anything is replaced, so a payload that cannot be shown leaves the page as it was.
    auto overview = std::make_unique<InsightsDashboard>(this, payload, true);
    auto full = std::make_unique<InsightsDashboard>(this, payload, false);
    data_ = payload;
    clear_pages();
    const bool test = payload_flag(payload, "testData");
    show_status(test ? QStringLiteral("LOCAL TEST ANALYTICS · ") + payload_text(payload, "scenario") : QString());
    if (payload_flag(payload, "awaitingFirstSync")) show_status(QStringLiteral("Your first Insights update is pending"));
    QVBoxLayout* first = add_page(QStringLiteral("Overview"));
    overview_ = overview.release();
    first->addWidget(overview_);
    QVBoxLayout* second = add_page(QStringLiteral("Current Insights"));
    dashboard_ = full.release();
    second->addWidget(dashboard_);
    tabs_->setCurrentIndex(1);
}

void InsightsPage::show_failure() {
    show_status(FAILURE_STATUS);
    if (data_) {
        const InsightsPayload held = *data_;
        try {
            render(held);
            show_status(FAILURE_STATUS);
            return;
        } catch (const std::exception&) {
            data_.reset();
        }
    }
    clear_pages();
    QVBoxLayout* layout = add_page(QStringLiteral("Overview"));
    auto* sorry = new QLabel(QStringLiteral("We couldn’t load the latest reader activity. Your books and feedback are safe."));
    sorry->setTextFormat(Qt::PlainText);
    sorry->setWordWrap(true);
    workspace::author_theme::style_help(sorry);
    layout->addWidget(sorry);
    auto* again = new QPushButton(QStringLiteral("Try again"));
    connect(again, &QPushButton::clicked, this, &InsightsPage::refresh);
    layout->addWidget(again, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QVBoxLayout* current = add_page(QStringLiteral("Current Insights"));
    current->addWidget(copy_label(QStringLiteral("Refresh saved Insights to load the current analytics."), false, true));
    current->addStretch(1);
}

void InsightsPage::clear_test() {
    ++request_revision_;
    pending_.reset();
    data_.reset();
    data_project_.clear();
    clear_pages();
    poll_->stop();
    projects_.clear();
    show_status({});
}

}  // namespace evrelle::library
