#include "library/ui/insights_page.h"

#include "accounts/account_client.h"
#include "author_hub/hub/author_hub.h"
#include "common/error.h"
#include "common/paths.h"
#include "library/ui/insights_cards.h"
#include "shell/error_log.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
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
#include <mutex>

namespace evrelle::library {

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

const QStringList SCENARIOS{QStringLiteral("Healthy completion"), QStringLiteral("Chapter 5 drop-off"),
                            QStringLiteral("Slow middle section"),  QStringLiteral("Rereading near ending"),
                            QStringLiteral("Low completion"),      QStringLiteral("High completion"),
                            QStringLiteral("Small sample"),        QStringLiteral("Large sample"),
                            QStringLiteral("Beta read")};

InsightsPayload simulate(const QString& scenario) {
    const QString failed = QStringLiteral("The local analytics simulator could not run.");
#ifdef EVRELLE_INSIGHTS_SIMULATOR
    // A fixed program: the module and the scenario arrive as arguments of their own.
    static const QString PROGRAM = QStringLiteral(
        "const [module, scenario] = process.argv.slice(1);"
        "import(module).then((m) => m.simulateInsights(scenario))"
        ".then((result) => process.stdout.write(JSON.stringify(result)));");
    constexpr qint64 LIMIT = 2 * 1024 * 1024;
    constexpr int SECONDS = 30;
    const QString module =
        QUrl::fromLocalFile(QDir(resource_root()).filePath(QStringLiteral("tools/insights_simulator.mjs"))).toString();
    QProcess node;
    node.setStandardErrorFile(QProcess::nullDevice());
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), PROGRAM, module, scenario});
    if (!node.waitForStarted(SECONDS * 1000)) throw Error(failed);
    QDeadlineTimer deadline{std::chrono::seconds(SECONDS)};
    QByteArray output;
    while (node.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || output.size() > LIMIT) {
            node.kill();
            node.waitForFinished();
            throw Error(failed);
        }
        node.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        output += node.read(LIMIT + 1 - output.size());
    }
    output += node.read(LIMIT + 1 - output.size());
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0 || output.size() > LIMIT) throw Error(failed);
    std::optional<OrderedJson> payload = parse_ordered_json(std::string_view(output.constData(), size_t(output.size())));
    if (!payload || !payload->is_object()) throw Error(failed);
    return std::move(*payload);
#else
    Q_UNUSED(scenario);
    throw Error(failed);
#endif
}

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
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    books_ = new QComboBox(this);
    books_->setAccessibleName(QStringLiteral("Insights book"));
    books_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    books_->setMinimumContentsLength(12);
    books_->setMinimumWidth(0);
    books_->setIconSize(QSize(22, 30));
    connect(books_, &QComboBox::currentIndexChanged, this, &InsightsPage::refresh);
    controls->addWidget(books_, 3);
    update_ = new QLabel(QString::fromUtf8(NO_UPDATE_YET), this);
    update_->setTextFormat(Qt::PlainText);
    update_->setWordWrap(true);
    update_->setMinimumWidth(0);
    update_->setToolTip(QStringLiteral("Saved daily results update at approximately 2:00 AM Mountain time."));
    update_->setStyleSheet(QStringLiteral("QLabel { color: #756452; font-size: 12px; }"));
    controls->addWidget(update_, 2);
    refresh_button_ = new QPushButton(QStringLiteral("↻"), this);
    refresh_button_->setAccessibleName(QStringLiteral("Refresh saved Insights"));
    refresh_button_->setToolTip(QStringLiteral("Reload saved daily results; this does not recalculate activity."));
    refresh_button_->setFixedWidth(40);
    connect(refresh_button_, &QPushButton::clicked, this, &InsightsPage::refresh);
    controls->addWidget(refresh_button_);
    details_ = new QComboBox(this);
    details_->setAccessibleName(QStringLiteral("Explore Insights details"));
    details_->setMaximumWidth(160);
    details_->addItem(QStringLiteral("Explore details"));
    details_->hide();
    connect(details_, &QComboBox::activated, this, [this](int index) {
        const QVariant target = details_->itemData(index);
        if (target.isValid()) tabs_->setCurrentIndex(target.toInt());
    });
    controls->addWidget(details_);
    root->addLayout(controls);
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
    for (const char* name : {"Overview", "Current Insights", "Saved Snapshots"}) {
        auto* button = new QPushButton(QString::fromUtf8(name), this);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton:checked { background: #bd4c15; color: white; border: 1px solid #bd4c15; }"));
        connect(button, &QPushButton::clicked, this, [this, button] { open_destination(button->text()); });
        destinations->addWidget(button);
        destinations_.append(button);
    }
    destinations->addStretch(1);
    root->addLayout(destinations);
    tabs_ = new QTabWidget(this);
    tabs_->tabBar()->hide();
    tabs_->setDocumentMode(true);
    tabs_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; background: transparent; }"));
    root->addWidget(tabs_, 1);
    connect(tabs_, &QTabWidget::currentChanged, this, &InsightsPage::sync_controls);
    overlay_ = new QCheckBox(QStringLiteral("Show manuscript navigation in Insights"), this);
    overlay_->setChecked(true);
    overlay_->hide();
    connect(overlay_, &QCheckBox::toggled, this, [this] {
        if (data_) render(*data_, true);
    });
#ifdef EVRELLE_INSIGHTS_SIMULATOR
    developer_ = qgetenv("EVRELLE_INSIGHTS_DEV") == "1";
#endif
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

std::unique_ptr<QScrollArea> InsightsPage::new_page(QVBoxLayout*& layout) {
    auto scroll = std::make_unique<QScrollArea>();
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll.get());
    layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    scroll->setWidget(content);
    return scroll;
}

QVBoxLayout* InsightsPage::add_page(const QString& title) {
    QVBoxLayout* layout = nullptr;
    tabs_->addTab(new_page(layout).release(), title);
    return layout;
}

QTableWidget* InsightsPage::table(const InsightsTable& rows, QWidget* parent) {
    auto* view = new QTableWidget(int(rows.rows.size()), int(rows.headings.size()), parent);
    view->setHorizontalHeaderLabels(rows.headings);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    if (!rows.tooltip.isEmpty()) view->setToolTip(rows.tooltip.toHtmlEscaped());
    for (int row = 0; row < rows.rows.size(); ++row) {
        for (int column = 0; column < rows.headings.size(); ++column) {
            auto* item = new QTableWidgetItem(rows.rows[row].value(column));
            const std::optional<double> red = rows.tints.value(row);
            if (red && rows.tinted_columns.contains(column)) item->setBackground(QColor::fromRgbF(float(*red), 0.90f, 0.82f));
            view->setItem(row, column, item);
        }
    }
    return view;
}

std::unique_ptr<QScrollArea> InsightsPage::build_page(const InsightsPagePlan& plan,
                                                      const std::shared_ptr<const InsightsPayload>& payload) {
    using Kind = InsightsItem::Kind;
    QVBoxLayout* layout = nullptr;
    std::unique_ptr<QScrollArea> scroll = new_page(layout);
    QWidget* content = scroll->widget();
    QComboBox* chooser = nullptr;
    bool stretched = false;
    const bool can_open = !projects_.empty() && !payload_flag(*payload, "testData") &&
                          (hub_.callbacks().open_in_write || hub_.callbacks().open_insights_location);
    for (const InsightsItem& item : plan.items) {
        switch (item.kind) {
        case Kind::Label: {
            QLabel* line = copy_label(item.text, false, true, content);
            // Service text may look like markup; a tool tip shows it as it was sent.
            if (!item.tooltip.isEmpty()) line->setToolTip(item.tooltip.toHtmlEscaped());
            layout->addWidget(line);
            break;
        }
        case Kind::Progress: {
            auto* bar = new QProgressBar(content);
            bar->setRange(0, 100);
            bar->setValue(item.value.value_or(0));
            bar->setVisible(item.value.has_value());
            layout->addWidget(bar);
            break;
        }
        case Kind::Table: {
            QTableWidget* view = table(item.table, content);
            if (!item.table.sections.isEmpty()) {
                const QList<int> sections = item.table.sections;
                QPointer<InsightsPage> page(this);
                connect(view, &QTableWidget::cellDoubleClicked, this, [page, sections, payload](int row, int) {
                    if (page && row >= 0 && row < sections.size()) page->navigate(sections[row], *payload);
                });
            }
            if (chooser) {
                connect(chooser, &QComboBox::currentIndexChanged, view, [this, view, payload](int index) {
                    if (index < 0 || index >= int(std::size(TREND_WINDOWS))) return;
                    const InsightsTable rows = trend_table(*payload, TREND_WINDOWS[index]);
                    view->clearContents();
                    view->setRowCount(int(rows.rows.size()));
                    for (int row = 0; row < rows.rows.size(); ++row)
                        for (int column = 0; column < rows.headings.size(); ++column)
                            view->setItem(row, column, new QTableWidgetItem(rows.rows[row].value(column)));
                });
                chooser = nullptr;
            }
            layout->addWidget(view);
            break;
        }
        case Kind::Trends:
            chooser = new QComboBox(content);
            for (int days : TREND_WINDOWS) chooser->addItem(QString::number(days) + QStringLiteral(" days"));
            layout->addWidget(chooser, 0, Qt::AlignLeft);
            break;
        case Kind::Opportunity: {
            auto* section = new workspace::author_theme::AuthorFormSection(item.opportunity.heading, item.opportunity.description,
                                                                           content);
            for (const QString& line : item.opportunity.lines) section->body->addWidget(copy_label(line, false, false, section));
            auto* open = new QPushButton(QStringLiteral("Open in Rudiz"), section);
            open->setEnabled(can_open);
            const int chapter = item.opportunity.section;
            QPointer<InsightsPage> page(this);
            connect(open, &QPushButton::clicked, this, [page, chapter, payload] {
                if (page) page->navigate(chapter, *payload);
            });
            section->body->addWidget(open, 0, Qt::AlignLeft);
            layout->addWidget(section);
            break;
        }
        case Kind::Dashboard: {
            if (item.overview_only) {
                // The overview form reads no behaviour, discovery or history.
                InsightsPayload overview = *payload;
                for (const char* key : {"behavior", "betaReaders", "discovery", "history"}) overview.erase(key);
                layout->addWidget(new InsightsDashboard(this, overview, true));
            } else {
                layout->addWidget(new InsightsDashboard(this, *payload, false));
            }
            break;
        }
        case Kind::Snapshots: {
            QPointer<InsightsPage> page(this);
            layout->addWidget(new InsightsLibrary([page] { return page ? page->identity() : QString(); }, shared_identity_,
                                                  [page](const QString& id) {
                                                      if (page) page->open_owned_snapshot(id);
                                                  },
                                                  content));
            break;
        }
        case Kind::Stretch:
            layout->addStretch(1);
            stretched = true;
            break;
        }
    }
    if (!stretched) layout->addStretch(1);
    return scroll;
}

void InsightsPage::navigate(int section, const InsightsPayload& payload) {
    if (!overlay_->isChecked() || payload_flag(payload, "testData") || projects_.empty()) return;
    const author_hub::ProjectPtr project = selected();
    if (!project) return;
    const OrderedJson& chapters = payload_list(safe_behavior(payload), "chapters", true);
    if (section < 0 || section >= int(chapters.size())) return;
    const OrderedJson& chapter = chapters[size_t(section)];
    const author_hub::AuthorHubCallbacks& host = hub_.callbacks();
    if (host.open_insights_location) {
        host.open_insights_location(project, text(payload_member(chapter, "editionId")), text(payload_member(chapter, "chapterId")));
    } else if (host.open_in_write) {
        host.open_in_write(project);
    }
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
    const author_hub::ProjectPtr before = selected();
    const QString remembered = before ? before->project_id : QString();
    {
        const QSignalBlocker quiet(books_);
        projects_ = listed(hub_.projects());
        books_->clear();
        for (const author_hub::ProjectPtr& project : projects_) {
            const bool beta = project->kind == author_hub::AuthorProjectKind::BETA;
            books_->addItem(project->title + (beta ? QStringLiteral(" · Beta Read") : QStringLiteral(" · Published")),
                            project->project_id);
            // A title is the author's or the service's text, never markup.
            books_->setItemData(books_->count() - 1, project->title.toHtmlEscaped(), Qt::ToolTipRole);
        }
        const int again = books_->findData(remembered);
        books_->setCurrentIndex(again >= 0 ? again : (projects_.empty() ? -1 : 0));
    }
    const author_hub::ProjectPtr now = selected();
    if ((now ? now->project_id : QString()) != data_project_ || !data_) refresh();
}

author_hub::ProjectPtr InsightsPage::selected() const {
    const int index = books_->currentIndex();
    return index >= 0 && index < int(projects_.size()) ? projects_[size_t(index)] : nullptr;
}

void InsightsPage::refresh() {
    if (data_ && is_snapshot(*data_)) {
        data_.reset();
        data_project_.clear();
    }
    clear_pages();
    const author_hub::ProjectPtr project = selected();
    if (!project) {
        ++request_revision_;
        pending_.reset();
        data_.reset();
        data_project_.clear();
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
    if (project->project_id != data_project_) {
        data_.reset();
        data_project_ = project->project_id;
        update_->setText(QString::fromUtf8(NO_UPDATE_YET));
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
    sync_controls();
}

void InsightsPage::sync_controls() {
    const int current = tabs_->currentIndex();
    const QString title = current >= 0 ? tabs_->tabText(current) : QString();
    const QStringList own{QStringLiteral("Overview"), QStringLiteral("Current Insights"), QStringLiteral("Saved Snapshots")};
    back_->setVisible(current >= 0 && !own.contains(title));
    const QString checked = own.contains(title)        ? title
                            : title == u"Snapshot" ? QStringLiteral("Saved Snapshots")
                                                   : QStringLiteral("Current Insights");
    for (QPushButton* button : destinations_) button->setChecked(button->text() == checked);
    const QSignalBlocker quiet(details_);
    details_->clear();
    details_->addItem(QStringLiteral("Explore details"));
    for (int index = 1; index < tabs_->count(); ++index) details_->addItem(tabs_->tabText(index), index);
    details_->setVisible(tabs_->count() >= 2);
}

void InsightsPage::open_destination(const QString& name) {
    for (int index = 0; index < tabs_->count(); ++index) {
        if (tabs_->tabText(index) == name) {
            tabs_->setCurrentIndex(index);
            sync_controls();
            return;
        }
    }
    if (!data_ || !is_snapshot(*data_) || (name != u"Overview" && name != u"Current Insights")) {
        sync_controls();
        return;
    }
    next_destination_ = name;
    refresh();
    if (!pending_) {
        next_destination_.reset();
        open_destination(name);
    }
}

void InsightsPage::submit(const author_hub::ProjectPtr& project) {
    auto copy = std::make_shared<author_hub::AuthorProject>(*project);
    auto load = load_;
    submit([copy, load] { return load(*copy); }, QStringLiteral("Loading latest daily Insights…"));
}

void InsightsPage::submit(std::function<InsightsPayload()> operation, const QString& status) {
    const int revision = ++request_revision_;
    const QString owner = identity();
    std::shared_ptr<SharedIdentity> shared = shared_identity_;
    QFuture<InsightsPayload> future = pool_.submit([shared, owner, operation = std::move(operation)] {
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
    const QString scenario = scenario_->currentText();
    submit([scenario] { return simulate(scenario); }, QStringLiteral("Generating LOCAL TEST ANALYTICS; nothing will upload…"));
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
    refresh_button_->setEnabled(true);
    if (current != done.owner) {
        clear_test();
        account_owner_ = current;
        return;
    }
    if (done.revision != request_revision_) return;
    try {
        render(future_result(done.future));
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
    clear_pages();
    data_ = payload;
    update_->setText(update_line(payload, clock_()));
    // The stamp is sent by the service: shown as text, never as markup.
    update_->setToolTip(update_tooltip(payload).toHtmlEscaped());
    if (!keep_status) {
        const bool test = payload_flag(payload, "testData");
        show_status(test ? QStringLiteral("LOCAL TEST ANALYTICS · ") + payload_text(payload, "scenario") : QString());
        if (payload_flag(payload, "awaitingFirstSync")) show_status(QStringLiteral("Your first Insights update is pending"));
    }
    for (auto& [title, page] : built) {
        for (InsightsLibrary* list : page->findChildren<InsightsLibrary*>()) list->load();
        tabs_->addTab(page.release(), title);
    }
    overview_ = nullptr;
    dashboard_ = nullptr;
    for (int index = 0; index < tabs_->count(); ++index) {
        InsightsDashboard* shown = tabs_->widget(index)->findChild<InsightsDashboard*>();
        if (tabs_->tabText(index) == u"Overview") overview_ = shown;
        else if (tabs_->tabText(index) == u"Current Insights" || tabs_->tabText(index) == u"Snapshot") dashboard_ = shown;
    }
    tabs_->setCurrentIndex(is_snapshot(payload) ? 0 : 1);
    if (next_destination_) {
        const QString destination = *next_destination_;
        next_destination_.reset();
        open_destination(destination);
    }
    sync_controls();
}

void InsightsPage::show_failure() {
    show_status(FAILURE_STATUS);
    if (data_) {
        try {
            render(InsightsPayload(*data_), true);
            return;
        } catch (const std::exception&) {
            // Shown before, so it shows again; should it not, the failure pages stand in.
            data_.reset();
        }
    }
    clear_pages();
    QVBoxLayout* layout = add_page(QStringLiteral("Overview"));
    layout->addWidget(copy_label(QStringLiteral("We couldn’t load the latest reader activity. Your books and feedback are safe."),
                                 false, true));
    auto* again = new QPushButton(QStringLiteral("Try again"));
    // The button's page is removed by `refresh`; the page goes later, after this click.
    connect(again, &QPushButton::clicked, this, &InsightsPage::refresh, Qt::QueuedConnection);
    layout->addWidget(again, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QVBoxLayout* current = add_page(QStringLiteral("Current Insights"));
    current->addWidget(copy_label(QStringLiteral("Refresh saved Insights to load the current analytics."), false, true));
    current->addStretch(1);
    saved_snapshots();
    sync_controls();
}

void InsightsPage::saved_snapshots() {
    InsightsPagePlan plan{QStringLiteral("Saved Snapshots"), {}};
    InsightsItem list;
    list.kind = InsightsItem::Kind::Snapshots;
    plan.items.append(list);
    std::unique_ptr<QScrollArea> page = build_page(plan, std::make_shared<const InsightsPayload>(OrderedJson::object()));
    for (InsightsLibrary* shown : page->findChildren<InsightsLibrary*>()) shown->load();
    tabs_->addTab(page.release(), plan.title);
}

void InsightsPage::open_owned_snapshot(const QString& id) {
    hub_.show_page(author_hub::AuthorHub::PAGE_INSIGHTS);
    submit(
        [id] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            return client.insights_snapshot(id);
        },
        QStringLiteral("Loading frozen Snapshot..."));
}

void InsightsPage::clear_test() {
    ++request_revision_;
    pending_.reset();
    data_.reset();
    data_project_.clear();
    clear_pages();
    poll_->stop();
    projects_.clear();
    {
        const QSignalBlocker quiet(books_);
        books_->clear();
    }
    refresh_button_->setEnabled(true);
    next_destination_.reset();
    update_->setText(QString::fromUtf8(NO_UPDATE_YET));
    update_->setToolTip(QStringLiteral("Saved daily results update at approximately 2:00 AM Mountain time."));
    sync_controls();
    show_status(developer_ ? QStringLiteral("Test analytics cleared.") : QString());
}

}  // namespace evrelle::library
