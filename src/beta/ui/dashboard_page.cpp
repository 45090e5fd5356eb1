/*
 * Builds the page on which an author follows one beta read, and keeps it current. render() joins
 * the last cloud result with the invitations still waiting in confirmed_invites, has
 * aggregate_dashboard() combine them with the local journal, and stores the outcome in `data`,
 * from which the cards and sub-pages are drawn. The frame and the entry form are built once; the
 * other sections are replaced when the values they show change. One timer asks for loads and
 * another collects finished jobs, so results reach widgets on the page's own thread. install()
 * registers the hooks through which the page is opened.
 */
#include "beta/ui/dashboard_page.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_window.h"
#include "beta/records/ordered_members.h"
#include "beta/records/removal.h"
#include "beta/ui/beta_dash.h"
#include "beta/ui/beta_reading_page.h"
#include "beta/ui/beta_setup.h"
#include "beta/ui/contact_list.h"
#include "beta/ui/removal_dialog.h"
#include "beta/ui/review_pages.h"
#include "common/images/pictures.h"
#include "common/registry.h"
#include "common/text.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace evrelle::beta {

using namespace beta_dash;

QString email_key(const QString& text) { return text.trimmed().toLower(); }

namespace {

// A missing or non-numeric value gives nullopt, which is not the same as 0: the progress card
// shows "—" for the first and "0%" for the second.
std::optional<double> progress_of(const OrderedJson& row) {
    const OrderedJson& value = member(row, "progress");
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// "active" → "Active", "in_review" → "In Review".
QString state_words(const QString& status) {
    // replace() changes the string in place, hence the copy of the const argument. Empty words, as
    // from a doubled underscore, are left as they are.
    QStringList words = QString(status).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QPushButton* button(QBoxLayout* layout, const QString& text, const std::function<void()>& callback, bool primary = false,
                    const QString& name = {}, bool link = false) {
    QPushButton* made = action(text, callback, name, primary, link);
    layout->addWidget(made);
    return made;
}

// Gives a null image both for empty bytes and for a picture that fails to decode, so the caller
// can go on to its next source with one test.
QImage decoded_cover(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    const pictures::Decoded decoded = pictures::decode_service_picture(bytes);
    return decoded.ok() ? decoded.image : QImage();
}

}  // namespace

// The store is bound through a reference cast, so the window must already have a ReaderController;
// show_dashboard() checks for one before it creates the page. The store is held by reference and
// must outlive the page.
BetaDashboard::BetaDashboard(shell::MainWindow& window_in, author_hub::ProjectPtr project_in, QWidget* parent)
    : QWidget(parent),
      window(window_in),
      project(std::move(project_in)),
      store(dynamic_cast<reader::ReaderController&>(*window_in.reader_integration()).store()) {
    setObjectName(QStringLiteral("BetaDashboard"));
    setMinimumWidth(MINIMUM_WIDTH);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(STYLE());
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(14, 10, 14, 10);
    root_->setSpacing(12);
    // The layout is kept from imposing its own minimum size on the page. minimumSizeHint() answers
    // with MINIMUM_WIDTH instead, which lets the page become narrow enough for apply_responsive()
    // to rearrange it.
    root_->setSizeConstraint(QLayout::SetNoConstraint);
    refresh_timer = new QTimer(this);
    refresh_timer->setInterval(REFRESH_MS);
    connect(refresh_timer, &QTimer::timeout, this, [this] { refresh(); });
    refresh_timer->start();
    result_poll = new QTimer(this);
    result_poll->setInterval(POLL_MS);
    connect(result_poll, &QTimer::timeout, this, [this] { finish(); });
    operation_fade = new QTimer(this);
    operation_fade->setSingleShot(true);
    operation_fade->setInterval(10000);
    connect(operation_fade, &QTimer::timeout, this, [this] {
        // Clears the outcome of a successful invitation after ten seconds: "Invitation sent…",
        // "Invitation resent." and "Invitations sent…" share this beginning. Send summaries and
        // "Reader removed." start differently and stay. Rewording those messages in finish()
        // changes which of them fade.
        if (!operation_message.startsWith(QStringLiteral("Invitation"))) return;
        operation_message.clear();
        show_line(operation_line, operation_message);
    });
    result_poll->start();
    // The first render works from the journal alone, so the page has content before the cloud
    // answers.
    render();
    // Put off to the event loop because the page is not visible while it is being constructed, and
    // refresh() turns back for a page that is not visible.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Set first, so that refresh() and finish() turn back if they are still called while the page is
// being taken down.
BetaDashboard::~BetaDashboard() { destroying_ = true; }

reader::ReaderController* BetaDashboard::controller() const {
    return dynamic_cast<reader::ReaderController*>(window.reader_integration());
}

// The hub may hold another record object for the same beta read. Notes about invitations have to
// reach each of them, or the hub's own page would show older counts. The check against `project`
// keeps it from being listed twice.
std::vector<author_hub::ProjectPtr> BetaDashboard::hub_records() const {
    std::vector<author_hub::ProjectPtr> records{project};
    if (const author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub)
        for (const author_hub::ProjectPtr& record : held->hub->projects())
            if (record && record != project && record->project_id == project->project_id &&
                record->kind == author_hub::AuthorProjectKind::BETA)
                records.push_back(record);
    return records;
}

QSize BetaDashboard::minimumSizeHint() const {
    return {MINIMUM_WIDTH, layout() ? layout()->minimumSize().height() : 0};
}

void BetaDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply_responsive();
}

// Each row counts 48 pixels, between a floor of 28 and a ceiling that depends on the mode. No
// contacts give 28, one gives 48, three give 96 folded and 144 expanded, and from eight on the
// expanded list stays at 384 and scrolls.
int BetaDashboard::contact_list_height(int count, bool expanded) {
    return std::clamp(48 * count, 28, expanded ? 384 : 96);
}

// In the default rounding mode nearbyint() takes halves to the even neighbour: 42.5 becomes 42 and
// 43.5 becomes 44.
int BetaDashboard::whole_percent(double progress) { return int(std::nearbyint(progress)); }

// Rebuilds `data` from its sources and brings the widgets in line with it. A journal error passes
// on to the caller, which has to show it; it is raised before `data` is replaced.
void BetaDashboard::render() {
    render_waiting_ = false;
    // 1. What the author typed stays in the form, which lives as long as the page.
    if (name_field) typed_name = name_field->text();
    if (email_field) typed_email = email_field->text();

    // 2. Invitations just queued show until the service lists them.
    CloudDashboard copy = cloud ? *cloud : CloudDashboard::object();
    OrderedJson rows = member(copy, "betaProgress").is_array() ? member(copy, "betaProgress") : OrderedJson::array();
    QStringList removed, retrying;
    if (member(copy, "removedEmails").is_array())
        for (const OrderedJson& email : member(copy, "removedEmails"))
            if (email.is_string()) removed << email_key(to_qstring(email.get<std::string>()));
    for (const auto& [email, row] : confirmed_invites) {
        if (removed.contains(email)) continue;
        const QString invitation = member_text(row, "invitationId");
        bool listed = false;
        // Matched by address or by invitation id, so that a reader whom the service lists under
        // another address is not shown twice.
        for (const OrderedJson& existing : rows)
            if (member_text(existing, "email").toLower() == email ||
                (!invitation.isEmpty() && member_text(existing, "invitationId") == invitation))
                listed = true;
        if (!listed) {
            rows.push_back(row);
            retrying << email;
        }
    }
    copy["betaProgress"] = std::move(rows);

    // 3. Everything is read before anything changes: a journal error leaves the previous render
    // standing.
    BetaDashboardData next = aggregate_dashboard(store, *project, copy);
    // A reader whose invitation waits in the queue reads the same in both cards until it leaves.
    for (OrderedJson& row : next.readers) {
        const auto kept = confirmed_invites.find(email_key(member_text(row, "email")));
        const QString status = member_text(row, "status");
        // All of this must hold: the delivery failed and is kept, the service does not list the
        // reader yet, and the status is still an early one. Once the service lists the reader, the
        // address is no longer in `retrying` and the service's status shows through.
        if (kept != confirmed_invites.end() && member(kept->second, "retry") == true && retrying.contains(kept->first) &&
            (status == QLatin1String("Invited") || status == QLatin1String("Manuscript sent")))
            row["status"] = SAVED_FOR_RETRY;
    }
    const std::vector<reader::ReaderContact> contacts = store.readers();
    const HeroFacts facts = hero_facts();
    data = std::move(next);

    // 4–6. The way back, the hero, the metrics and the two columns. A section is built again only
    // when what it shows has changed; its old widget goes out of sight at once and is deleted later.
    if (!columns_host) build_frame();
    // hero_shows() reads `data`, so this has to come after the new data is in place.
    renew(hero_, hero_shows(facts), [&] { return hero(facts); });
    renew(metrics_, metrics_shows(), [this] { return metrics_row(); });
    renew(progress_, progress_shows(), [this] { return reader_progress_card(); });
    // right_column is set inside the builder because apply_responsive() moves that widget between
    // grid cells. The builder also makes a new sync_line, so the line is written only after this
    // step.
    renew(right_, right_shows(), [this] { return right_column = right_column_widget(); });
    show_line(contact_line, contact_status);
    show_contacts_of(contacts);
    show_line(operation_line, operation_message);
    show_line(sync_line, QString());

    // 7.
    update_invite_action();
    // Needed after each render, as new sections are made without regard to the current width. The
    // metric cards are not in any grid cell until this call.
    apply_responsive();
}

// Compares the values a section was built from with those it would show now, and leaves the widget
// alone when they are equal, so focus and open state survive the regular refreshes. The
// placeholder of the first render has no such values recorded, so it is replaced.
void BetaDashboard::renew(Section& section, OrderedJson shows, const std::function<QWidget*()>& build) {
    if (section.widget && section.shows == shows) return;
    QWidget* made = build();
    if (QWidget* old = section.widget) {
        old->parentWidget()->layout()->replaceWidget(old, made);
        // Shown now rather than on the layout's next turn: the old and the new section trade places
        // at once.
        made->show();
        old->hide();
        // Deleted later rather than here, because the render may have been started by a click on a
        // button inside the old section, whose handler is still running.
        old->deleteLater();
    }
    section = {made, std::move(shows)};
}

// Runs once, on the first render, while columns_host is still null. The cards added directly here
// live as long as the page; the ones held in a Section are swapped by renew().
void BetaDashboard::build_frame() {
    auto* back = action(QStringLiteral("← Beta Reading"), [this] {
        if (author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub)
            held->hub->show_page(author_hub::AuthorHub::PAGE_BETAS);
    }, {}, false, true);
    root_->addWidget(back, 0, Qt::AlignLeft);
    // Empty stand-ins hold the sections' places until the first render fills them.
    hero_.widget = new QWidget;
    root_->addWidget(hero_.widget);
    metrics_.widget = new QWidget;
    root_->addWidget(metrics_.widget);

    // Two columns: 13 to 7.
    columns_host = new QWidget;
    auto* grid = new QGridLayout(columns_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    grid->setColumnStretch(0, 13);
    grid->setColumnStretch(1, 7);
    // The columns take whatever height the rows above leave over.
    root_->addWidget(columns_host, 1);
    left_column_host = new QWidget(columns_host);
    auto* left = new QVBoxLayout(left_column_host);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(12);
    progress_.widget = new QWidget;
    left->addWidget(progress_.widget);
    // These two cards stand outside renew(), so what is typed in the form and the position in the
    // list are not lost when data changes. show_contacts_of() updates the list in place.
    left->addWidget(add_reader_card());
    left->addWidget(reader_list_card());
    left->addStretch();
    right_.widget = new QWidget(columns_host);
    grid->addWidget(left_column_host, 0, 0);
    grid->addWidget(right_.widget, 0, 1);
}

// Gathers what the hero needs from the record, the journal and the disk in one step, so that a
// journal error comes before anything on the page has changed.
BetaDashboard::HeroFacts BetaDashboard::hero_facts() const {
    HeroFacts facts;
    facts.description = member_text(project->extra, "description");
    // A description on the record itself wins; the one from the setup answers is the fallback.
    if (facts.description.isEmpty()) facts.description = member_text(member(project->extra, "setup"), "description");
    facts.record_cover = QByteArray::fromBase64(member_text(project->extra, "cover_bytes").toLatin1());
    if (const auto beta = store.beta_project(project->project_id); beta && beta->cover) facts.journal_cover = *beta->cover;
    facts.cover_path = project->cover_path;
    if (!facts.cover_path.isEmpty()) {
        const QFileInfo file(facts.cover_path);
        // Modification time and size together reveal a cover file that was replaced under the same
        // path, without reading the picture on each render.
        facts.cover_stamp = file.lastModified().toString(Qt::ISODateWithMs) + QLatin1Char('/') + QString::number(file.size());
    }
    // Either source is enough: a removal noted in the journal, or the flag on the project record.
    facts.removal = store.beta_removal(project->project_id).has_value() || member(project->extra, "removal_pending") == true;
    return facts;
}

// Must list each value that hero() draws. One that is missing here could change without the band
// being built again.
OrderedJson BetaDashboard::hero_shows(const HeroFacts& facts) const {
    // Covers take part by their bytes; the key is compared, never written out.
    const auto bytes = [](const QByteArray& raw) { return OrderedJson(std::string(raw.constData(), std::size_t(raw.size()))); };
    return OrderedJson::array({ordered_text(data.title), ordered_text(data.status), data.invited, data.accepted,
                               data.declined, data.reading, data.finished, data.comments, ordered_text(facts.description),
                               bytes(facts.record_cover), bytes(facts.journal_cover), ordered_text(facts.cover_path),
                               ordered_text(facts.cover_stamp), facts.removal});
}

QWidget* BetaDashboard::hero(const HeroFacts& facts) {
    auto* band = new QFrame;
    band->setObjectName(QStringLiteral("BetaHero"));
    band->setMinimumHeight(166);
    band->setMaximumHeight(176);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(16, 10, 18, 10);
    row->setSpacing(22);

    // The cover: the record's bytes, the journal's cover, then the cover file; all three come from
    // outside, so each is decoded with the service pictures' header checks.
    auto* cover = new QLabel;
    cover->setFixedSize(120, 144);
    cover->setAlignment(Qt::AlignCenter);
    cover->setAccessibleName(QStringLiteral("Cover for ") + data.title);
    // The sources are tried in order until one decodes, so a damaged picture in the record does
    // not keep the journal's cover from being used.
    QImage image = decoded_cover(facts.record_cover);
    if (image.isNull()) image = decoded_cover(facts.journal_cover);
    // The file is opened only when both stored covers fail, and is read up to a limit of 64 MB.
    // This happens just on a rebuild; ordinary renders compare the path and the stamp.
    if (image.isNull() && !facts.cover_path.isEmpty())
        if (const auto bytes = pictures::read_regular_file(facts.cover_path, 64LL * 1024 * 1024))
            image = decoded_cover(*bytes);
    if (!image.isNull()) {
        // Scaled to fit inside the label with its proportions kept: a 1000 by 1500 picture becomes
        // 96 by 144.
        cover->setPixmap(QPixmap::fromImage(image.scaled(120, 144, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else {
        cover->setPixmap(workspace::icon(QStringLiteral("beta-book-open"), QStringLiteral("#87552F")).pixmap(52, 52));
        cover->setStyleSheet(QStringLiteral("background:#EEDDC3; border:1px solid #DCC7AA; border-radius:5px;"));
    }
    row->addWidget(cover);

    auto* details = new QVBoxLayout;
    details->setSpacing(9);
    auto* pills = new QHBoxLayout;
    pills->addWidget(status_pill(QStringLiteral("Beta Reading"), QStringLiteral("orange")));
    pills->addWidget(status_pill(state_words(data.status)));
    pills->addStretch();
    details->addLayout(pills);
    auto* title = new QLabel(data.title);
    // Without this, QLabel would guess the format, and a title containing tags would be drawn as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-family:'EB Garamond'; font-size:32px; font-weight:600;"));
    workspace::set_plain_tooltip(title, data.title);
    title->setMinimumWidth(0);
    // The title's own width is ignored by the layout, so a long title cannot widen the page; the
    // tooltip carries it in full.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    details->addWidget(title);
    details->addWidget(label(QStringLiteral("Live beta-read dashboard")));
    if (!facts.description.isEmpty()) details->addWidget(new ElidedLabel(facts.description, true));
    details->addStretch();
    const QStringList counts{
        QString::number(data.invited) + QStringLiteral(" invited"),
        QString::number(data.accepted) + QStringLiteral(" accepted"),
        QString::number(data.declined) + QStringLiteral(" declined"),
        QString::number(data.reading) + QStringLiteral(" reading"),
        QString::number(data.finished) + QStringLiteral(" finished"),
        comments_text(data.comments)};
    details->addWidget(label(counts.join(QStringLiteral(" · ")), false, true));
    const bool removal = facts.removal;
    if (removal)
        details->addWidget(label(
            QStringLiteral("Removal pending. Readers keep access until they acknowledge the removal alert."), false,
            true));
    row->addLayout(details, 1);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    const bool active = data.status == QLatin1String("active");
    QPushButton* send_button =
        button(actions, QStringLiteral("Send Manuscript"), [this] { send(); }, true, QStringLiteral("send"));
    // Follows the same rule as send(), which returns at once for a status other than "active".
    send_button->setEnabled(active);
    send_button->setToolTip(QStringLiteral("Send the latest manuscript to current beta readers."));
    button(actions, QStringLiteral("Beta Read Settings"), [this] { settings(); }, false, QStringLiteral("settings"));
    // The button runs pull() in both cases. Only its wording changes while a removal is pending.
    const QString pull_title =
        removal ? QStringLiteral("Check Removal Status") : QStringLiteral("Pull from Beta Reading");
    QPushButton* pull_button = button(actions, pull_title, [this] { pull(); }, false, QStringLiteral("download"));
    pull_button->setToolTip(QStringLiteral(
        "Notify readers and remove this beta read after acknowledgements. Your manuscript and feedback are kept."));
    pull_button->setAccessibleName(pull_title + QStringLiteral(" for ") + data.title);
    auto* motto = new QLabel(QStringLiteral("Great stories grow with readers."));
    motto->setStyleSheet(QStringLiteral("font-family:'EB Garamond'; font-size:17px; color:#94744F;"));
    actions->addWidget(motto);
    row->addLayout(actions);
    return band;
}

OrderedJson BetaDashboard::metrics_shows() const {
    return OrderedJson::array({data.invited, data.accepted, data.reading, data.finished, data.unaddressed, data.addressed});
}

// Makes the six cards and records them in metric_cards without placing them; apply_responsive()
// gives them their cells, three or six to a row. The order in the table below is the order on the
// page.
QWidget* BetaDashboard::metrics_row() {
    metric_cards.clear();
    metrics_host = new QWidget;
    auto* grid = new QGridLayout(metrics_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    const struct {
        qint64 value;
        const char *title, *icon, *tone;
    } cards[] = {{data.invited, "Invited", "mail", "blue"},
                 {data.accepted, "Accepted", "users", "green"},
                 {data.reading, "Reading", "book-open", "gold"},
                 {data.finished, "Finished", "check", "green"},
                 {data.unaddressed, "Unaddressed Comments", "message", "orange"},
                 {data.addressed, "Addressed Comments", "message-check", "purple"}};
    for (const auto& entry : cards)
        metric_cards.emplace_back(stat_card(QString::number(entry.value), QLatin1String(entry.title),
                                            QLatin1String(entry.icon), QLatin1String(entry.tone)));
    return metrics_host;
}

OrderedJson BetaDashboard::progress_shows() const {
    // The rows themselves, since their menus act on them, and the activity times as they read now.
    OrderedJson shows = OrderedJson::array({qint64(data.readers.size())});
    // The limit of two has to match the one in reader_progress_card(), or a visible row could
    // change without the card being rebuilt. The total stands in front because the card's button
    // shows it.
    for (std::size_t index = 0; index < std::min<std::size_t>(2, data.readers.size()); ++index)
        shows.push_back(OrderedJson::array(
            {data.readers[index], ordered_text(relative_time(member_text(data.readers[index], "activity")))}));
    return shows;
}

QWidget* BetaDashboard::reader_progress_card() {
    const qsizetype count = qsizetype(data.readers.size());
    QString manage = QStringLiteral("Manage Readers");
    // The count appears when there are more readers than the two rows shown: five readers give
    // "Manage Readers (5)".
    if (count > 2) manage += QStringLiteral(" (%1)").arg(count);
    QPushButton* heading = action(manage, [this] { expand_readers(); }, QStringLiteral("users"));
    const Card made = card(QStringLiteral("Reader Progress"), QStringLiteral("users"), heading,
                           QStringLiteral("See who’s reading and follow their feedback."));
    if (data.readers.empty()) {
        made.body->addWidget(label(
            QStringLiteral("No readers invited yet. Reader activity will appear once they begin reading."), false, true));
        button(made.body, QStringLiteral("Add your first reader"), [this] { add_beta_reader(); }, false, {}, true);
        return made.frame;
    }
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    const char* headings[] = {"READER", "STATUS", "PROGRESS", "LAST ACTIVITY"};
    for (int column = 0; column < 4; ++column) grid->addWidget(label(QLatin1String(headings[column]), false, true), 0, column);
    // The reader column gets twice the share of each of the other three. The menu button sits in a
    // fifth column without stretch.
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 2);
    for (std::size_t index = 0; index < std::min<std::size_t>(2, data.readers.size()); ++index) {
        const OrderedJson& row = data.readers[index];
        // Grid row 0 holds the headings, so the first reader goes to row 1.
        const int at = int(index) + 1;
        const QString name = member_text(row, "name");
        const QString status = member_text(row, "status");
        const QString declined = decline_summary(row);
        // For a reader who declined, the summary of that answer takes the place of the address.
        QFrame* who = identity(name, !declined.isEmpty() ? declined : member_text(row, "email")).frame;
        who->setMinimumHeight(58);
        grid->addWidget(who, at, 0);
        grid->addWidget(status_pill(status), at, 1, Qt::AlignLeft | Qt::AlignVCenter);
        auto* cell = new QWidget;
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        cell_layout->setSpacing(6);
        const std::optional<double> progress = progress_of(row);
        // The bar needs a number, so unknown progress draws it empty while the text above shows
        // "—".
        const int whole = progress ? whole_percent(*progress) : 0;
        cell_layout->addWidget(
            label(progress ? QString::number(whole) + QLatin1Char('%') : QStringLiteral("—"), false, true));
        auto* bar = new QProgressBar;
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setValue(whole);
        if (status == QLatin1String("Finished"))
            bar->setStyleSheet(QStringLiteral("QProgressBar::chunk {background:#258A45; border-radius:3px;}"));
        cell_layout->addWidget(bar);
        grid->addWidget(cell, at, 2);
        const QString activity = member_text(row, "activity");
        // A recorded time is shown relative to now. Without one, progress of 12 gives "Time
        // unavailable", since the reader must have begun, and progress of 0 or none gives "Not
        // started yet".
        grid->addWidget(label(!activity.isEmpty()          ? relative_time(activity)
                              : progress && *progress > 0 ? QStringLiteral("Time unavailable")
                                                          : QStringLiteral("Not started yet"),
                              false, true),
                        at, 3);
        QPushButton* more = more_button(QStringLiteral("Manage ") + name);
        more->setFixedWidth(24);
        workspace::set_plain_tooltip(more, QStringLiteral("Manage ") + name);
        // The row is copied into the callback, because a later render replaces data.readers while
        // this card may still be standing. The button is the sender of the signal, so the pointer
        // to it is valid when the callback starts.
        connect(more, &QPushButton::clicked, this, [this, row, more] { reader_menu(row, more); });
        grid->addWidget(more, at, 4);
    }
    made.body->addWidget(table);
    return made.frame;
}

// Built once for the life of the page. The captions, fields and button are created here without a
// position; apply_responsive() puts them into the form's grid to suit the width.
QWidget* BetaDashboard::add_reader_card() {
    const Card made = card(QStringLiteral("Add New Reader"), QStringLiteral("user-plus"), nullptr,
                           QStringLiteral("Add a reader to your reader list. You can invite them to this beta read below."));
    form_host = new QWidget;
    auto* grid = new QGridLayout(form_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    const QString field_style = QStringLiteral(
        "QLineEdit {background:#fffdfa;border:1px solid #e3d6c7;border-radius:8px;padding:0 10px;} "
        "QLineEdit:focus {border-color:#b9501b;}");
    const auto field = [&](const char* object, const char* accessible, const char* placeholder, int limit,
                           const QString& typed) {
        auto* edit = new QLineEdit(typed);
        edit->setObjectName(QLatin1String(object));
        edit->setAccessibleName(QLatin1String(accessible));
        edit->setPlaceholderText(QLatin1String(placeholder));
        // Limits what can be typed or pasted: 200 characters for the name and 254 for the address.
        edit->setMaxLength(limit);
        edit->setMinimumWidth(0);
        edit->setFixedHeight(38);
        edit->setStyleSheet(field_style);
        return edit;
    };
    name_field = field("BetaReaderName", "Reader Name", "Jordan Avery", 200, typed_name);
    email_field = field("BetaReaderEmail", "Email Address", "jordan@example.com", 254, typed_email);
    name_caption = label(QStringLiteral("Reader Name"), false, true);
    name_caption->setBuddy(name_field);
    email_caption = label(QStringLiteral("Email Address"), false, true);
    email_caption->setBuddy(email_field);
    add_button = action(QStringLiteral("Add Reader"), [this] { add_reader_contact(); }, QStringLiteral("user-plus"), true);
    add_button->setFixedHeight(38);
    // Enter in the address field does the same as the button.
    connect(email_field, &QLineEdit::returnPressed, this, [this] { add_reader_contact(); });
    made.body->addWidget(form_host);
    contact_line = label(contact_status, false, true);
    contact_line->setVisible(!contact_status.isEmpty());
    made.body->addWidget(contact_line);
    return made.frame;
}

// Finds the first row that shares the contact's reader id or address, ignoring case and outer
// spaces. Empty values never match, so a contact without an address is not paired with a row that
// lacks one. The result is a copy and stays valid after a render replaces the rows.
std::optional<OrderedJson> BetaDashboard::matching_row(const reader::ReaderContact& contact, bool invited_only) const {
    const QString id = email_key(contact.id);
    const QString email = email_key(contact.email.value_or(QString()));
    for (const OrderedJson& row : data.readers) {
        if (invited_only && member(row, "invited") != true) continue;
        const QString row_id = email_key(member_text(row, "readerId"));
        const QString row_email = email_key(member_text(row, "email"));
        if ((!id.isEmpty() && row_id == id) || (!email.isEmpty() && row_email == email)) return row;
    }
    return std::nullopt;
}

bool BetaDashboard::contact_invited(const reader::ReaderContact& contact) const {
    return matching_row(contact, true).has_value();
}

QWidget* BetaDashboard::reader_list_card() {
    // Made without text; show_contacts_of() sets its wording and hides it for short lists.
    contacts_toggle = action(QString(), [this] { show_contacts(); }, {}, false, true);
    const Card made = card(QStringLiteral("Reader List"), QStringLiteral("users"), contacts_toggle,
                           QStringLiteral("Invite available readers to this beta read."));
    made.body->setContentsMargins(16, 8, 16, 8);
    contact_scroll = new ContactList([this](const reader::ReaderContact& contact) { invite_contact(contact); },
                                     [this](const reader::ReaderContact& contact, QWidget* anchor) {
                                         contact_menu(contact, anchor);
                                     });
    made.body->addWidget(contact_scroll);
    operation_line = label(QString(), false, true);
    operation_line->hide();
    made.body->addWidget(operation_line);
    return made.frame;
}

void BetaDashboard::show_contacts_of(const std::vector<reader::ReaderContact>& contacts) {
    // Two rows of 48 pixels just fill the folded height of 96, so the toggle appears from the
    // third contact on.
    contacts_toggle->setVisible(contacts.size() > 2);
    contacts_toggle->setText(all_contacts ? QStringLiteral("Show fewer")
                                          : QStringLiteral("View all (%1)").arg(qsizetype(contacts.size())));
    std::vector<ContactList::Entry> entries;
    entries.reserve(contacts.size());
    bool added_listed = false;
    for (const reader::ReaderContact& contact : contacts) {
        // Two separate questions: whether the contact has any row here, and whether that contact
        // is invited. A row without an invitation leaves the contact "Available" but is still
        // passed on as existing.
        const std::optional<OrderedJson> matched = matching_row(contact, false);
        const bool invited = contact_invited(contact);
        entries.push_back({contact, invited && matched ? member_text(*matched, "status") : QStringLiteral("Available"),
                           invited, matched.has_value()});
        // A newly added reader is revealed only when the list really contains that id. Otherwise
        // the id is kept for a later render.
        added_listed = added_listed || (last_added_contact && *last_added_contact == contact.id);
    }
    contact_scroll->setFixedHeight(contact_list_height(int(contacts.size()), all_contacts));
    contact_scroll->set_entries(std::move(entries));
    // Comes after set_entries(), since the row has to be in the list before it can be scrolled to.
    // The id is then dropped, so later renders do not move the list again.
    if (added_listed) {
        contact_scroll->reveal(*last_added_contact);
        last_added_contact.reset();
    }
}

// Must cover what right_column_widget() draws, including the status that enables "Send update" and
// the first two sections of the summary. The limit of two has to stay the same in both places.
OrderedJson BetaDashboard::right_shows() const {
    OrderedJson shows = OrderedJson::array({data.comments, data.reactions, data.completion_notes,
                                            ordered_text(data.most_commented), data.unaddressed, data.addressed,
                                            ordered_text(data.status), data.failures});
    for (std::size_t index = 0; index < std::min<std::size_t>(2, data.sections.size()); ++index)
        shows.push_back(OrderedJson::array({ordered_text(data.sections[index].first), data.sections[index].second}));
    return shows;
}

QWidget* BetaDashboard::right_column_widget() {
    auto* column = new QWidget(columns_host);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Feedback Snapshot.
    {
        QPushButton* details = action(QStringLiteral("View Details →"), [this] { show_feedback_details(); }, {}, false, true);
        const Card made = card(QStringLiteral("Feedback Snapshot"), QStringLiteral("chart"), details);
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        const struct {
            QString value;
            const char *title, *icon, *tone;
            bool small;
        } tiles[] = {{QString::number(data.comments), "Total Comments", "message", "orange", false},
                     {QString::number(data.reactions), "Reactions", "thumbs-up", "green", false},
                     {QString::number(data.completion_notes), "Completion Notes", "file", "blue", false},
                     {data.most_commented, "Most Commented", "message", "purple", true}};
        int index = 0;
        for (const auto& tile : tiles) {
            const Tone& colors = tone(QLatin1String(tile.tone));
            QWidget* frame = nullptr;
            // The tile is picked by its position, so Completion Notes must stay third in the table
            // above for the button to carry the right number.
            if (index == 2) {
                auto* pressable = new QPushButton;
                pressable->setCursor(Qt::PointingHandCursor);
                pressable->setAccessibleName(QStringLiteral("Completion Notes: ") + tile.value +
                                             QStringLiteral(". View final reviews."));
                pressable->setToolTip(QStringLiteral("View submitted final reviews and completion notes"));
                connect(pressable, &QPushButton::clicked, this, [this] { show_feedback_details(); });
                frame = pressable;
            } else {
                frame = new QFrame;
            }
            // The button and the plain frames share this name so that one style rule fits both.
            frame->setObjectName(QStringLiteral("BetaSummaryTile"));
            frame->setMinimumHeight(48);
            frame->setStyleSheet(QStringLiteral("#BetaSummaryTile {background:%1; border:none; border-radius:7px; "
                                                "padding:0; min-height:48px; max-height:48px;}")
                                     .arg(QLatin1String(colors.pale)));
            auto* inner = new QHBoxLayout(frame);
            inner->setContentsMargins(10, 4, 10, 4);
            inner->setSpacing(9);
            inner->addWidget(glyph(QLatin1String(tile.icon), QString::fromLatin1(colors.color), 16));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto* value = new ElidedLabel(tile.value);
            value->setStyleSheet(tile.small ? QStringLiteral("font-size:11px;")
                                            : QStringLiteral("font-size:18px; font-weight:600;"));
            texts->addWidget(value);
            texts->addWidget(label(QLatin1String(tile.title), false, true));
            inner->addLayout(texts, 1);
            // Fills two columns row by row: index 2 goes to row 1, column 0.
            grid->addWidget(frame, index / 2, index % 2);
            ++index;
        }
        made.body->addLayout(grid);
        layout->addWidget(made.frame);
    }

    // The two comment panels.
    {
        auto* panels = new QWidget;
        auto* row = new QHBoxLayout(panels);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        const auto panel = [&](const char* icon, const char* tone_name, const char* title, qint64 number,
                               const char* none, const char* some) {
            const Card made = card();
            auto* heading = new QHBoxLayout;
            heading->addWidget(glyph(QLatin1String(icon), QString::fromLatin1(tone(QLatin1String(tone_name)).color), 16));
            QLabel* caption = label(QLatin1String(title));
            caption->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600;"));
            heading->addWidget(caption, 1);
            made.body->addLayout(heading);
            QLabel* value = label(QString::number(number));
            value->setStyleSheet(QStringLiteral("font-size:24px; font-weight:600;"));
            made.body->addWidget(value);
            made.body->addWidget(label(QLatin1String(number == 0 ? none : some), false, true));
            // Called without a row, so the inbox opens on this book with no reader chosen.
            button(made.body, QStringLiteral("View all comments →"), [this] { feedback(); }, false, {}, true);
            row->addWidget(made.frame, 1);
        };
        panel("message", "orange", "Unaddressed Comments", data.unaddressed, "No unaddressed comments.",
              "Reader comments awaiting review.");
        panel("message-check", "purple", "Addressed Comments", data.addressed, "No addressed comments yet.",
              "Comments acknowledged in Rudiz.");
        layout->addWidget(panels);
    }

    // Feedback Summary.
    {
        const Card made = card(QStringLiteral("Feedback Summary"), QStringLiteral("file"));
        QStringList parts;
        for (std::size_t index = 0; index < std::min<std::size_t>(2, data.sections.size()); ++index)
            parts << comments_text(data.sections[index].second) + QStringLiteral(" on ") + data.sections[index].first;
        made.body->addWidget(new ElidedLabel(
            parts.isEmpty() ? QStringLiteral("More feedback is needed before patterns appear.") : parts.join(QStringLiteral(" · ")),
            true));
        layout->addWidget(made.frame);
    }

    // Next Steps.
    {
        const Card made = card(QStringLiteral("Next Steps"), QStringLiteral("zap"));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        button(buttons, QStringLiteral("Review in Rudiz"), [this] { review(); }, false, QStringLiteral("book-open"))
            ->setToolTip(QStringLiteral("Review feedback in Rudiz"));
        QPushButton* update = button(buttons, QStringLiteral("Send update"), [this] { send(); }, false, QStringLiteral("send"));
        update->setToolTip(QStringLiteral("Send updated manuscript"));
        update->setEnabled(data.status == QLatin1String("active"));
        // Has no effect while a load is running, because refresh() starts only one at a time.
        button(buttons, QStringLiteral("Refresh"), [this] { refresh(); }, false, QStringLiteral("refresh"));
        made.body->addLayout(buttons);
        if (data.failures > 0)
            button(made.body, QStringLiteral("Review delivery issues (%1)").arg(data.failures), [this] {
                if (reader::ReaderController* reader = controller()) reader->deliveries();
            }, false, {}, true);
        // A new label with each rebuild of this column, so its text does not carry over. It starts
        // hidden, and render()'s callers write the sync text afterwards.
        sync_line = label(QString(), false, true);
        sync_line->hide();
        made.body->addWidget(sync_line);
        layout->addWidget(made.frame);
    }
    layout->addStretch();
    return column;
}

// Sets the form, the two columns and the metric cards for the current width. It runs on each
// resize and after each render, so it must give the same result however often it is called; parts
// that do not exist yet are skipped.
void BetaDashboard::apply_responsive() {
    const int width = this->width();
    if (form_host) {
        auto* grid = static_cast<QGridLayout*>(form_host->layout());
        for (QWidget* part : {static_cast<QWidget*>(name_caption), static_cast<QWidget*>(name_field),
                              static_cast<QWidget*>(email_caption), static_cast<QWidget*>(email_field),
                              static_cast<QWidget*>(add_button)})
            if (part) grid->removeWidget(part);
        // Narrow: captions and fields are stacked in one column with the button below. Otherwise
        // the two fields stand side by side under their captions, with the button in a third
        // column.
        if (width < FORM_WIDE_FROM) {
            grid->addWidget(name_caption, 0, 0);
            grid->addWidget(name_field, 1, 0);
            grid->addWidget(email_caption, 2, 0);
            grid->addWidget(email_field, 3, 0);
            grid->addWidget(add_button, 4, 0, Qt::AlignRight);
            // Stretch factors stay on a grid after its widgets have moved. Without this reset the
            // empty second column would keep its share of the width.
            grid->setColumnStretch(1, 0);
        } else {
            grid->addWidget(name_caption, 0, 0);
            grid->addWidget(email_caption, 0, 1);
            grid->addWidget(name_field, 1, 0);
            grid->addWidget(email_field, 1, 1);
            grid->addWidget(add_button, 1, 2);
            grid->setColumnStretch(1, 1);
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(2, 0);
    }
    if (columns_host && right_column) {
        auto* grid = static_cast<QGridLayout*>(columns_host->layout());
        grid->removeWidget(right_column);
        // Narrow: the right column moves below the left one and column 1 gives up its share, so
        // both use the full width. Otherwise it returns beside the left at 13 to 7.
        if (width < COLUMNS_FROM) {
            grid->addWidget(right_column, 1, 0);
            grid->setColumnStretch(1, 0);
        } else {
            grid->addWidget(right_column, 0, 1);
            grid->setColumnStretch(1, 7);
        }
        grid->setColumnStretch(0, 13);
    }
    if (metrics_host) {
        auto* grid = static_cast<QGridLayout*>(metrics_host->layout());
        // Card 4 lands in row 1, column 1 with three to a row, and in row 0, column 4 with six.
        const int per_row = width < COLUMNS_FROM ? 3 : 6;
        for (const QPointer<QWidget>& card_widget : metric_cards)
            if (card_widget) grid->removeWidget(card_widget);
        for (int index = 0; index < int(metric_cards.size()); ++index)
            if (metric_cards[std::size_t(index)]) grid->addWidget(metric_cards[std::size_t(index)], index / per_row, index % per_row);
        // All six columns are set each time, so that columns 3 to 5 lose their stretch when the
        // page becomes narrow.
        for (int column = 0; column < 6; ++column) grid->setColumnStretch(column, column < per_row ? 1 : 0);
    }
}

// ---- sub-pages ----

void BetaDashboard::show_feedback_details() {
    // A null layout means the sub-page could not be shown, and there is nothing to fill.
    QVBoxLayout* layout = show_subpage(window, author_hub::TransientSlot::BETA_FEEDBACK_DETAILS, back_to_dashboard(), true);
    if (!layout) return;
    layout->addWidget(label(QStringLiteral("Feedback Details"), true));
    layout->addWidget(label(counted(data.comments, "total comment", "total comments") + QStringLiteral(" · ") +
                            counted(data.completion_notes, "final review", "final reviews")));
    button(layout, QStringLiteral("View all comments →"), [this] { feedback(); }, false, {}, true);
    layout->addWidget(label(QStringLiteral("Reactions are not available for beta reads yet."), false, true));
    layout->addWidget(label(QStringLiteral("Final Reviews"), true));
    for (const OrderedJson& review : data.final_reviews) layout->addWidget(review_card(window, review, {}, back_to_dashboard()));
    if (data.final_reviews.empty())
        layout->addWidget(label(QStringLiteral("Feedback will appear as readers respond."), false, true));
    layout->addStretch();
}

void BetaDashboard::final_review(const OrderedJson& review) { show_final_review(window, review, back_to_dashboard()); }

// Builds the list of all readers from `data` as it stands. After an action, render() therefore has
// to come first, or the page would show the rows from before it. `note` carries the outcome of
// that action and is left out when empty.
void BetaDashboard::expand_readers(const QString& note) {
    QVBoxLayout* layout = show_subpage(window, author_hub::TransientSlot::BETA_READERS, back_to_dashboard());
    if (!layout) return;
    layout->setContentsMargins(24, 22, 24, 24);
    layout->addWidget(label(QStringLiteral("All Beta Readers"), true));
    if (!note.isEmpty()) layout->addWidget(label(note, false, true));
    for (const OrderedJson& row : data.readers) {
        const Card made = card(member_text(row, "name"));
        made.body->addWidget(label(member_text(row, "status") + QStringLiteral(" · ") +
                                   relative_time(member_text(row, "activity"))));
        const QString declined = decline_summary(row);
        if (!declined.isEmpty()) made.body->addWidget(new ElidedLabel(declined, true));
        if (const std::optional<double> progress = progress_of(row))
            made.body->addWidget(label(QString::number(whole_percent(*progress)) + QLatin1Char('%')));
        // No callback is passed because the handler needs the button itself as the menu's anchor,
        // and that exists only after this call. The row is copied, as a render may replace the
        // original.
        QPushButton* manage = button(made.body, QStringLiteral("Manage / View Feedback"), {});
        manage->setAccessibleName(QStringLiteral("Manage ") + member_text(row, "name"));
        connect(manage, &QPushButton::clicked, this, [this, row, manage] { reader_action(row, manage); });
        layout->addWidget(made.frame);
    }
    layout->addStretch();
}

// Tells finish() and pause() where the author is looking, so the outcome of an action can be shown
// on the readers page. A page that exists but is not visible does not count.
bool BetaDashboard::readers_shown() const {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    const QWidget* page = held && held->hub ? held->hub->transient_page(author_hub::TransientSlot::BETA_READERS) : nullptr;
    return page && page->isVisible();
}

// ---- opening ----

BetaDashboard* show_dashboard(shell::MainWindow& window, const author_hub::ProjectPtr& project) {
    author_hub::WindowBridge* held = author_hub::bridge(window);
    // The page reads the reader journal; without it (the journal could not open) there is no page.
    if (!held || !held->hub || !project || !dynamic_cast<reader::ReaderController*>(window.reader_integration()))
        return nullptr;
    author_hub::AuthorHub* hub = held->hub;
    // The area is owned here until show_transient() takes it over. The page's constructor renders
    // and may throw, and the area is then freed on the way out.
    auto area = std::make_unique<QScrollArea>(hub);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* dashboard = new BetaDashboard(window, project);
    // The scroll area takes ownership of the page, so the pointer returned below is valid only as
    // long as the hub keeps that area.
    area->setWidget(dashboard);
    hub->show_transient(author_hub::TransientSlot::BETA, area.release());
    return dashboard;
}

BetaDashboard* show_beta(shell::MainWindow& window, const author_hub::ProjectPtr& project) {
    return show_dashboard(window, project);
}

namespace {

// Null when there is no hub, or when the slot is empty or holds something other than a dashboard
// in a scroll area.
BetaDashboard* current_dashboard(const shell::MainWindow& window) {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    if (!held || !held->hub) return nullptr;
    auto* area = qobject_cast<QScrollArea*>(held->hub->transient_page(author_hub::TransientSlot::BETA));
    return area ? qobject_cast<BetaDashboard*>(area->widget()) : nullptr;
}

// The hub's record of a project id; a beta record of the journal's row when the hub lists none.
author_hub::ProjectPtr record_of(shell::MainWindow& window, const QString& project_id) {
    if (const author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub)
        for (const author_hub::ProjectPtr& record : held->hub->projects())
            if (record && record->project_id == project_id && record->kind == author_hub::AuthorProjectKind::BETA)
                return record;
    // The title falls back in steps: the journal's title if it has one, else the project id
    // itself, so the page never opens without a heading. The record made here is not added to the
    // hub's list.
    QString title = project_id;
    if (auto* reader = dynamic_cast<reader::ReaderController*>(window.reader_integration()))
        if (const auto beta = reader->store().beta_project(project_id); beta && !beta->title.isEmpty()) title = beta->title;
    author_hub::ProjectPtr made = author_hub::make_project(project_id, title);
    made->kind = author_hub::AuthorProjectKind::BETA;
    return made;
}

}  // namespace

// Fills the hooks through which the hub and the reader side reach this page. The callbacks take
// the window as an argument and capture nothing, so they do not depend on a particular page being
// alive.
void install_dashboard(Registry& registry) {
    author_hub::BetaHubHooks& hub = registry.edit<author_hub::BetaHubHooks>();
    hub.show_beta = [](shell::MainWindow& window, const author_hub::ProjectPtr& beta) { show_beta(window, beta); };
    hub.show_beta_of = [](shell::MainWindow& window, const QString& project_id) {
        show_dashboard(window, record_of(window, project_id));
    };
    hub.scroll_beta_page = [](shell::MainWindow& window, int position) {
        const author_hub::WindowBridge* held = author_hub::bridge(window);
        if (!held || !held->hub) return;
        // The position is applied only if a scroll area is in the beta slot; the scroll bar itself
        // keeps the value within its range.
        if (auto* area = qobject_cast<QScrollArea*>(held->hub->transient_page(author_hub::TransientSlot::BETA)))
            area->verticalScrollBar()->setValue(position);
    };
    hub.show_beta_removal = show_beta_removal;
    registry.edit<reader::BetaHooks>().finish_pending_removals = [](const reader::ReaderStore& store) {
        return finish_pending_removals(store);
    };
    // Gives the dashboard only while it is visible. A window of another type, an empty slot or a
    // page out of sight all yield null.
    registry.edit<reader::BetaHooks>().visible_dashboard = [](QWidget& window) -> reader::FeedbackDashboard* {
        auto* main = qobject_cast<shell::MainWindow*>(&window);
        BetaDashboard* dashboard = main ? current_dashboard(*main) : nullptr;
        return dashboard && dashboard->isVisible() ? dashboard : nullptr;
    };
}

void install(Registry& registry) {
    install_dashboard(registry);
    install_reading_page(registry);
    install_setup(registry);
}

}  // namespace evrelle::beta

#include "moc_dashboard_page.cpp"
