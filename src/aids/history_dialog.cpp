/*
 * Shows the stored versions of a manuscript beside the current writing, previews or compares them,
 * and names, deletes or restores one. Slots on the interface thread hand slow work to a worker
 * through submit, which queues the future with a completion in jobs_; the timer's poll later runs
 * the completions in the order they were queued. Work given to submit carries copies or shared
 * handles, and its results reach the widgets through the completions. chosen() ties the list's row
 * to records_, while result_, compared_ and sides_ tell which comparison is on screen, so that
 * late results can be recognised and dropped.
 */
#include "aids/history_dialog.h"

#include "aids/handed_document.h"
#include "aids/history_browser.h"
#include "aids/history_restore.h"
#include "common/error.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/revision_history.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace evrelle::aids {

namespace {

// How often poll looks for finished work. It runs at most one queued completion a turn, so three
// waiting results need at least three turns.
constexpr int POLL_MS = 60;
// The values are also the item indexes of mode_, so their order must match the items that build
// adds to it.
enum Mode { PREVIEW = 0, INLINE = 1, SIDE_BY_SIDE = 2 };

const char* const OPENING_MESSAGE =
    "Automatic history · your current writing stays editable after you close this view.";

// Zero counts as a gain and reads "+0". The sign is set apart from the digits, so grouped gets the
// magnitude: -50 becomes "-" followed by grouped(50).
QString signed_grouped(qint64 value) {
    return (value < 0 ? QStringLiteral("-") : QStringLiteral("+")) + grouped(value < 0 ? -value : value);
}

// `created` is in seconds since the epoch, with a fraction. Whole milliseconds are kept and the
// rest is cut off: 12.3456 becomes 12345 ms.
QDateTime local_time(double created) {
    return QDateTime::fromMSecsSinceEpoch(qint64(created * 1000)).toLocalTime();
}

// A picture of a comparison's page, at the size the editor gives it (a floating one in its
// line, as the page has no pages to float on).
QString picture_html(const Json& image) {
    static const QStringList floating_layouts{QStringLiteral("front"), QStringLiteral("behind"),
                                              QStringLiteral("topbottom"), QStringLiteral("square")};
    const bool floating = floating_layouts.contains(json_text(image, std::string_view("layout")));
    QString html = QStringLiteral("<img src=\"%1\"")
                       .arg(html_escape(model::steps::image_resource_name(json_text(image, std::string_view("id")).trimmed())));
    // Width and height are settled separately. A floating picture uses its float size when that is
    // positive and otherwise falls back to the plain one: floatWidth 0 with width 2880 gives 2880.
    // Without a positive value the attribute is left out.
    for (const auto& [attribute, key, float_key] : {std::tuple{"width", "width", "floatWidth"},
                                                    std::tuple{"height", "height", "floatHeight"}}) {
        std::optional<double> twips = floating ? json_real(json_member(image, float_key, null_json())) : std::nullopt;
        if (!twips || *twips <= 0) twips = json_real(json_member(image, key, null_json()));
        if (twips && *twips > 0)
            html += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(attribute)).arg(model::units(*twips));
    }
    return html + u'>';
}

// The colours and font a comparison's pages are shown in, and the pages made with them on the
// worker.
struct PageLook {
    QString accent, foreground, background;
    QFont font;
    QSizeF picture_bound;  // the editor's: a picture is shown no larger than on the page

    // The page `which` of `result`, with `heading` above its paragraphs, as a document for the
    // thread `owner`. Its pictures are decoded when drawn and go with the page.
    HandedDocument made(const Comparison& result, ComparePage which, QThread* owner, const QString& heading = {}) const {
        // This runs on the worker, so the look holds plain values gathered beforehand; nothing
        // here may read a widget.
        const QString html = render(result, which, accent, foreground, background, heading, picture_html);
        // The cast in the fill holds because made<model::ImageDocument> creates exactly that type
        // and passes it on as its base.
        return HandedDocument::made<model::ImageDocument>(owner, font, [&](QTextDocument& document) {
            auto& pictures = static_cast<model::ImageDocument&>(document);
            pictures.set_picture_bound(picture_bound);
            for (const auto& [id, bytes] : result.pictures) pictures.add_picture(id, bytes);
            document.setHtml(html);
        });
    }
};

// Reads widgets and the live editor document, so it must run on the interface thread; callers
// evaluate it in a capture list, before the job is queued. Without an editor the font stays the
// default one and the picture bound an invalid size.
PageLook page_look(const QWidget& dialog, shell::MainWindow& window) {
    const QPalette colours = dialog.palette();
    PageLook look{colours.color(QPalette::Link).name(), colours.color(QPalette::Text).name(),
                  colours.color(QPalette::Base).name(), QFont(), QSizeF()};
    if (window.editor()) {
        QTextDocument* document = window.editor()->core().document();
        look.font = document->defaultFont();
        if (const auto* pictures = qobject_cast<const model::ImageDocument*>(document))
            look.picture_bound = pictures->picture_bound();
    }
    return look;
}

// Fills in just the callbacks the caller left empty, so the dialog can call all four without
// checking them.
HistoryDialogOptions with_defaults(HistoryDialogOptions options) {
    if (!options.now) options.now = [] { return QDateTime::currentDateTime(); };
    if (!options.confirm)
        options.confirm = [](QWidget* parent, const QString& title, const QString& text) {
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    if (!options.ask_text)
        options.ask_text = [](QWidget* parent, const QString& title, const QString& label, const QString& text,
                              bool multiline) -> std::optional<QString> {
            bool ok = false;
            const QString answer = multiline ? QInputDialog::getMultiLineText(parent, title, label, text, &ok)
                                             : QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
            // Cancelling gives nullopt, while an accepted empty text gives an empty string.
            // name_version relies on the difference, since a note may be empty.
            if (!ok) return std::nullopt;
            return answer;
        };
    if (!options.report)
        options.report = [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
            // A failure text may hold characters that look like markup; they are shown as they
            // are.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    return options;
}

}  // namespace

// Builds a row of two lines: date and time, then title and counts. `older_words` is the count of
// the next older version, so 1200 words after 1250 give a net of -50. For the oldest version
// fill_timeline passes none, and the row shows neither a net nor added and removed counts.
QString timeline_text(const model::HistoryVersion& version, bool oldest, std::optional<qint64> older_words,
                      const QDate& today) {
    // A fixed locale, so that month names and AM/PM are English like the rest of the row, whatever
    // the system's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime when = local_time(version.created);
    const QDate day = when.date();
    const QString date = day == today                ? QStringLiteral("Today")
                         : day == today.addDays(-1) ? QStringLiteral("Yesterday")
                                                    : english.toString(day, QStringLiteral("MMMM dd, yyyy"));
    // A name given by the author wins, even for the oldest version.
    const QString title = !version.name.isEmpty() ? version.name
                          : oldest                ? QStringLiteral("Earliest Version")
                                                  : QStringLiteral("Automatic Version");
    QString second = title + QStringLiteral(" · ") + grouped(version.words) + QStringLiteral(" words");
    if (older_words) second += QStringLiteral(" · Net ") + signed_grouped(version.words - *older_words);
    // What changed since the version before, so versions of the same length tell apart.
    if (!oldest && (version.added || version.removed))
        second += QStringLiteral(" · %1 added, %2 removed").arg(grouped(version.added), grouped(version.removed));
    // To the second: versions kept a few seconds apart are told apart too.
    return date + QStringLiteral(" · ") + english.toString(when.time(), QStringLiteral("hh:mm:ss AP")) + u'\n' + second;
}

// The dialog's constructor dereferences the active session and works on its store, so both are
// checked here first. Without a session the warning has no reason to add.
void open_history(shell::MainWindow& window, HistoryDialogOptions options) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->history().store()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Revision History unavailable"),
                        QStringLiteral("Current saving still works. ") + (session ? session->history().error() : QString()),
                        QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // Comes before the dialog, whose first refresh takes in the version this asks for.
    window.autosave();
    HistoryDialog dialog(window, std::move(options));
    dialog.exec();
}

// The order of the steps matters: comparisons_ gets its store, project and snapshot before a job
// can use them, and build makes the widgets that poll and refresh write to. The window must have
// an active session.
HistoryDialog::HistoryDialog(shell::MainWindow& window, HistoryDialogOptions options)
    : QDialog(&window),
      window_(window),
      session_(*window.active_session()),
      options_(with_defaults(std::move(options))),
      store_(session_.history().store()) {
    // Fixes the current writing as it stood when the window opened; its previews and comparisons
    // use this snapshot, not later edits.
    model::RecordSnapshot snapshot = window.snapshot();
    ident_ = json_text(snapshot.manifest(), std::string_view("projectId"));
    // Shared by the preview jobs and the comparisons, so the record is made from the snapshot once
    // and serves both.
    current_ = std::make_shared<Current>(Current{std::move(snapshot), std::nullopt});
    comparisons_->store = store_;
    comparisons_->ident = ident_;
    comparisons_->current = current_;
    build();
    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::poll));
    timer_.start();
    refresh();
}

// Makes the full record on first use and keeps it. Jobs call it, which keeps that work off the
// interface thread. The reference lasts as long as this object, so a job must hold the shared
// pointer while it uses the record.
const model::ProjectRecord& HistoryDialog::Current::get() {
    if (!record) record = snapshot.record();
    return *record;
}

// Queued jobs share this flag and may outlive the dialog; those not yet started see it and return
// at once.
HistoryDialog::~HistoryDialog() {
    alive_->store(false);
}

// Makes the widgets before it connects them, and ends with update_buttons, which needs the list
// and the four kept buttons to exist.
void HistoryDialog::build() {
    setWindowTitle(QStringLiteral("Revision History"));
    resize(1100, 760);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(QString::fromUtf8(OPENING_MESSAGE));
    message_->setWordWrap(true);
    // Messages can carry version notes and error texts, which must not be read as markup.
    message_->setTextFormat(Qt::PlainText);
    // Room for a comparison's three lines whatever it says, so that the list below does not move
    // under the author's pointer when a shorter message follows.
    message_->setMinimumHeight(3 * message_->fontMetrics().lineSpacing());
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(message_);

    auto* splitter = new QSplitter;
    timeline_ = new QListWidget;
    timeline_->setMaximumWidth(310);
    preview_ = new HistoryBrowser;
    side_ = new QWidget;
    auto* sides = new QHBoxLayout(side_);
    // The pairs hold the addresses of the members, so the loop stores each new browser straight
    // into earlier_ or later_.
    for (auto [caption, browser] : {std::pair{"Earlier Version", &earlier_}, std::pair{"Later / Current Version", &later_}}) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
        *browser = new HistoryBrowser;
        column->addWidget(*browser);
        sides->addLayout(column);
    }
    // Agrees with the first item of mode_, the preview. From then on switch_mode and
    // set_mode_quietly show either side_ or preview_, not both.
    side_->hide();
    splitter->addWidget(timeline_);
    splitter->addWidget(preview_);
    splitter->addWidget(side_);
    layout->addWidget(splitter, 1);

    notes_ = new QListWidget;
    notes_->setMaximumHeight(85);
    notes_->hide();
    layout->addWidget(notes_);

    auto* grid = new QGridLayout;
    const std::pair<const char*, void (HistoryDialog::*)()> buttons[] = {
        {"Compare to Current", &HistoryDialog::compare_current},
        {"Compare to Previous", &HistoryDialog::compare_previous},
        {"Select for Comparison", &HistoryDialog::select_comparison},
        {"Name This Version", &HistoryDialog::name_version},
        {"Restore This Version…", &HistoryDialog::restore},
        {"Delete Version…", &HistoryDialog::delete_version}};
    // The bound follows the table above and must grow with it. Three buttons go in a row: entry 4,
    // Restore, lands in row 1, column 1, counted from 0.
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(buttons[i].first));
        // Keeps the buttons that update_buttons switches on and off. The other two stay enabled,
        // and their slots deal with a missing version themselves.
        if (buttons[i].second == &HistoryDialog::compare_current) compare_current_ = button;
        else if (buttons[i].second == &HistoryDialog::compare_previous) compare_previous_ = button;
        else if (buttons[i].second == &HistoryDialog::restore) restore_ = button;
        else if (buttons[i].second == &HistoryDialog::delete_version) delete_ = button;
        // Push buttons in a dialog are auto-default, so Enter pressed in a list could otherwise
        // click one of them.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Revision History"), this, buttons[i].second));
        grid->addWidget(button, i / 3, i % 3);
    }
    layout->addLayout(grid);

    mode_ = new QComboBox;
    mode_->addItems({QStringLiteral("Read-only preview"), QStringLiteral("Inline comparison"),
                     QStringLiteral("Side-by-side comparison")});
    layout->addWidget(mode_);
    sections_ = new QComboBox;
    layout->addWidget(sections_);

    auto* row = new QHBoxLayout;
    auto* previous = new QPushButton(QStringLiteral("Previous Change"));
    auto* next = new QPushButton(QStringLiteral("Next Change"));
    position_ = new QLabel;
    position_->setTextFormat(Qt::PlainText);
    auto* storage = new QPushButton(QStringLiteral("Stored History…"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    for (QPushButton* button : {previous, next, storage, close}) button->setAutoDefault(false);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(position_, 1);
    row->addWidget(storage);
    row->addWidget(close);
    layout->addLayout(row);

    connect(timeline_, &QListWidget::currentRowChanged, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::preview_version));
    connect(notes_, &QListWidget::itemClicked, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::jump_note));
    connect(mode_, &QComboBox::currentIndexChanged, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::switch_mode));
    // `activated` reports the author's own choice and not setCurrentIndex, so navigate can move
    // this box without setting off a jump.
    connect(sections_, &QComboBox::activated, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::jump_section));
    connect(previous, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Revision History"), [this] { navigate(-1); }));
    connect(next, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Revision History"), [this] { navigate(1); }));
    connect(storage, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Revision History"), this, &HistoryDialog::manage_storage));
    // reject ends in done, which stops the timer and drops the outstanding jobs.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    update_buttons();
}

// ---- Work machinery --------------------------------------------------------------------------

void HistoryDialog::submit(std::function<std::any()> work, Completion done) {
    // Set first, so that the message of a refused submission, or one the caller writes afterwards,
    // replaces it.
    message_->setText(QStringLiteral("Preparing history…"));
    try {
        // The flag is copied in, not read through `this`, since a queued job can start after the
        // dialog is gone. The empty value returned then reaches no completion, because done has
        // cleared jobs_.
        QFuture<std::any> future = pool_.submit([alive = alive_, work = std::move(work)]() -> std::any {
            if (!alive->load()) return {};
            return work();
        });
        // poll looks at the front of this queue alone, so a quick later job waits for a slow
        // earlier one and cannot overtake it on screen.
        jobs_.push_back({std::move(future), std::move(done)});
    } catch (const Error& error) {
        message_->setText(QStringLiteral("History unavailable: ") + error.message());
    }
}

void HistoryDialog::poll() {
    if (recorded_ && recorded_->isFinished()) {
        // recorded_ is emptied before the list is used, so one reading is taken in once, whether
        // it succeeded or failed.
        const QFuture<std::vector<model::HistoryVersion>> recorded = *std::exchange(recorded_, std::nullopt);
        // A failed reading leaves the list as it was read first; the history shows its own warning.
        try {
            update_records(future_result(recorded));
        } catch (const std::exception&) {
        }
    }
    if (jobs_.empty() || !jobs_.front().future.isFinished()) return;
    // The job leaves the queue before its completion runs. A completion may queue more jobs, open
    // a message box whose event loop lets the timer call poll again, or close the dialog, which
    // clears jobs_. Left in the queue, it could run twice or be destroyed while running.
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    std::any value;
    try {
        // result() throws again what the work threw. The job is then dropped without its
        // completion, so work whose completion must reset something has to catch its own failures,
        // as restore does.
        value = job.future.result();
    } catch (const std::exception& failure) {
        const auto* error = dynamic_cast<const Error*>(&failure);
        message_->setText(QStringLiteral("History unavailable: ") +
                          (error ? error->message() : QString::fromUtf8(failure.what())));
        return;
    }
    // The work itself has succeeded by now; a failure here comes from showing its result and is
    // reported in the same place.
    try {
        job.done(std::move(value));
    } catch (const std::exception& failure) {
        const auto* error = dynamic_cast<const Error*>(&failure);
        message_->setText(QStringLiteral("History unavailable: ") +
                          (error ? error->message() : QString::fromUtf8(failure.what())));
    }
}

QString HistoryDialog::warning_suffix() const {
    const QString error = session_.history().error();
    return error.isEmpty() ? QString() : QStringLiteral(" History warning: ") + error;
}

// Also follows naming and deleting. The first reading rebuilds the list and returns to the current
// writing. The second goes through recorded_ and not through jobs_, so previews need not wait
// behind it.
void HistoryDialog::refresh() {
    // What is stored shows at once. The version the storage and history workers were asked to
    // record before (the autosave that opened this window) can take a while on a long book: the
    // storage worker reads the list again once they are done, and the list takes it in.
    submit([store = store_, ident = ident_]() -> std::any { return store->listing(ident); },
           [this](std::any value) { show_records(std::any_cast<std::vector<model::HistoryVersion>>(std::move(value))); });
    try {
        // A new refresh replaces a reading that is still under way, so just the latest one is
        // taken in.
        recorded_ = session_.io().submit([history = &session_.history(), store = store_, ident = ident_] {
            history->flush();
            return store->listing(ident);
        });
    } catch (const Error&) {
        recorded_.reset();  // the session is ending: what is stored is all there is
    }
}

// Rebuilds the rows from records_, which is taken to run from newest to oldest: row 0 is the
// current writing and row k + 1 is records_[k].
void HistoryDialog::fill_timeline() {
    const QDate today = options_.now().date();
    // Clearing the list can change the current row, and without the blocker that would start a
    // preview. The callers set the row themselves afterwards.
    QSignalBlocker quiet(timeline_);
    timeline_->clear();
    timeline_->addItem(QStringLiteral("Current Version\nWriting open now"));
    for (size_t k = 0; k < records_.size(); ++k) {
        const bool oldest = k + 1 == records_.size();
        const std::optional<qint64> older = oldest ? std::nullopt : std::optional(records_[k + 1].words);
        timeline_->addItem(timeline_text(records_[k], oldest, older, today));
    }
}

void HistoryDialog::show_records(std::vector<model::HistoryVersion> records) {
    records_ = std::move(records);
    fill_timeline();
    timeline_->setCurrentRow(0);
    preview_version(0);
    // Written after preview_version, whose submit puts up its own waiting text.
    message_->setText(QStringLiteral("Automatic history. Named milestones are kept until you delete them.") +
                      warning_suffix());
}

void HistoryDialog::update_records(std::vector<model::HistoryVersion> records) {
    // What counts as the same entry: a version renamed or given another note must be shown anew.
    // The std::equal below takes both ends of both lists, so a difference in length counts as a
    // change too.
    auto same = [](const model::HistoryVersion& a, const model::HistoryVersion& b) {
        return a.id == b.id && a.name == b.name && a.note == b.note;
    };
    if (std::equal(records.begin(), records.end(), records_.begin(), records_.end(), same)) return;
    // The row the author chose stays chosen, wherever it moved; what it shows stays valid.
    const std::optional<model::HistoryVersion> selected = chosen();
    // The selection had to be read before this line, because chosen() looks the row up in records_
    // and the new list may have moved the version.
    records_ = std::move(records);
    fill_timeline();
    int row = 0;
    // Follows the version by its id. If row 1 was chosen and one newer version has arrived, the id
    // is found at k = 1 and the row becomes 2.
    for (size_t k = 0; selected && k < records_.size(); ++k)
        if (records_[k].id == selected->id) row = int(k) + 1;
    if (selected && row == 0) {
        // The version shown is gone: back to the current writing.
        timeline_->setCurrentRow(0);
        preview_version(0);
        return;
    }
    // The same version stays on screen, so the blocker keeps its preview or comparison from being
    // replaced. preview_version does not run then, and the buttons are updated by hand.
    const QSignalBlocker quiet(timeline_);
    timeline_->setCurrentRow(row);
    update_buttons();
}

void HistoryDialog::update_buttons() {
    const int row = timeline_->currentRow();
    const bool version = chosen().has_value();
    // A button that could do nothing for the row chosen says why instead of staying silent.
    const auto offer = [](QPushButton* button, const QString& why) {
        button->setEnabled(why.isEmpty());
        button->setToolTip(why);
    };
    const QString choose = QStringLiteral("Choose a stored version in the list first.");
    offer(compare_current_, version ? QString() : choose);
    offer(restore_, version ? QString() : choose);
    offer(delete_, version ? QString() : choose);
    // This button follows its own rule, since the current writing can be compared with the newest
    // version as well. With three versions stored, rows 0 to 2 have an older neighbour and row 3
    // has none.
    offer(compare_previous_, records_.empty() ? QStringLiteral("No version is stored yet to compare with.")
                             : row >= 0 && size_t(row) >= records_.size()
                                 ? QStringLiteral("The earliest version has no earlier version to compare with.")
                                 : QString());
}

// Gives nullopt for row 0, the current writing, and for no row at all (-1); row 3 gives
// records_[2]. The result is a copy and stays valid when records_ is replaced.
std::optional<model::HistoryVersion> HistoryDialog::chosen() const {
    const int row = timeline_->currentRow();
    if (row < 1 || size_t(row) > records_.size()) return std::nullopt;
    return records_[size_t(row) - 1];
}

// ---- Preview ----------------------------------------------------------------------------------

void HistoryDialog::preview_version(int) {
    update_buttons();
    // The comparison is given up now, not when the preview arrives, so side-by-side pages still on
    // their way find compared_ changed and are dropped.
    result_.reset();
    compared_.reset();
    const std::optional<model::HistoryVersion> version = chosen();
    // std::any holds only copyable types. HandedDocument qualifies because its copies share one
    // slot.
    struct Preview {
        HandedDocument document;
        Json notes;
        std::vector<Json> block_ids;
    };
    submit(
        [store = store_, ident = ident_, current = current_, version, owner = thread()]() -> std::any {
            // Declared outside the condition because `project` refers to its content until the job
            // ends.
            std::optional<model::ProjectRecord> read;
            if (version) read = store->read(ident, version->id);
            const model::ProjectRecord& project = read ? *read : current->get();
            Preview preview;
            // Its pictures are decoded only when drawn, at the size they are shown, and go with
            // the preview: a version not on screen holds none.
            preview.document = HandedDocument::made<model::ImageDocument>(owner, QFont(), [&](QTextDocument& document) {
                model::populate(document, project);
            });
            preview.notes = project.notes;
            // One entry for each block, null where a block has no id, so that an entry's index is
            // also the block number jump_note uses.
            for (const Json& block : project.blocks) preview.block_ids.push_back(json_member(block, "id", null_json()));
            return preview;
        },
        [this, shown = version ? version->id : QString()](std::any value) {
            // A preview that arrives after another version was chosen is dropped.
            const std::optional<model::HistoryVersion> now = chosen();
            // An empty id stands for the current writing. A document dropped here was never taken,
            // so its slot deletes it.
            if ((now ? now->id : QString()) != shown) return;
            auto& preview = std::any_cast<Preview&>(value);
            show_preview(preview.document.take(preview_), std::move(preview.notes), std::move(preview.block_ids));
        });
}

// With the blocker switch_mode does not run, which could otherwise ask for another preview, so the
// visible pane is set here as well.
void HistoryDialog::set_mode_quietly(int mode) {
    QSignalBlocker quiet(mode_);
    mode_->setCurrentIndex(mode);
    side_->setVisible(mode == SIDE_BY_SIDE);
    preview_->setVisible(mode != SIDE_BY_SIDE);
}

// Leaves comparison mode and replaces the page, the notes and the block ids together, since
// jump_note reads all three as one. `document` is null when it was taken before; the page shown
// then stays.
void HistoryDialog::show_preview(QTextDocument* document, Json notes_record, std::vector<Json> block_ids) {
    set_mode_quietly(PREVIEW);
    if (document) preview_->replace_document(document);
    preview_notes_ = std::move(notes_record);
    preview_block_ids_ = std::move(block_ids);

    notes_->clear();
    const Json& notes = preview_notes_;
    if (notes.is_array())
        for (size_t i = 0; i < notes.size(); ++i) {
            const bool orphaned = json_member(notes[i], "orphaned", null_json()) == true;
            auto* item = new QListWidgetItem((orphaned ? QStringLiteral("Unattached note: ") : QStringLiteral("Note: ")) +
                                             json_text(notes[i], std::string_view("text")));
            // The item holds the note's index in preview_notes_, which counts orphaned notes too.
            item->setData(Qt::UserRole, int(i));
            notes_->addItem(item);
        }
    notes_->setVisible(notes_->count() > 0);

    QString text = QStringLiteral("Read-only historical notes and formatting. Select two versions to see writing changes.");
    if (const auto version = chosen(); version && !version->note.isEmpty()) text += u'\n' + version->note;
    if (const QString error = session_.history().error(); !error.isEmpty())
        text += QStringLiteral("\nHistory warning: ") + error;
    message_->setText(text);
    sections_->clear();
    position_->clear();  // the changes counted belong to the comparison no longer shown
}

// Finds the anchor's block id in preview_block_ids_ and goes on by position: an id at index 7
// leads to text block 7 of the preview. A note that is orphaned, or whose block is not found,
// moves nothing.
void HistoryDialog::jump_note(QListWidgetItem* item) {
    if (!item) return;
    const Json& notes = preview_notes_;
    const size_t index = size_t(item->data(Qt::UserRole).toInt());
    if (!notes.is_array() || index >= notes.size()) return;
    const Json& note = notes[index];
    if (json_member(note, "orphaned", null_json()) == true) return;
    const Json& block_id = json_member(json_member(note, "anchor", null_json()), "blockId", null_json());
    for (size_t k = 0; k < preview_block_ids_.size(); ++k) {
        // Null is ruled out first, because blocks without an id are kept as null too and a note
        // without a block id would match the first of them.
        if (block_id.is_null() || preview_block_ids_[k] != block_id) continue;
        const QTextBlock block = preview_->document()->findBlockByNumber(int(k));
        if (!block.isValid()) return;
        QTextCursor cursor(block);
        preview_->setTextCursor(cursor);
        preview_->ensureCursorVisible();
        return;
    }
}

// ---- Choosing what to compare ----------------------------------------------------------------

void HistoryDialog::compare_current() {
    if (const auto version = chosen()) begin_compare(*version, std::nullopt);
}

// Row r shows records_[r - 1], so the version before it is records_[r]: row 2 compares records_[2]
// with records_[1]. Row 0 compares the newest stored version with the current writing.
void HistoryDialog::compare_previous() {
    const int row = timeline_->currentRow();
    if (row < 0 || size_t(row) >= records_.size()) return;  // the oldest has no row below
    if (row == 0) begin_compare(records_[0], std::nullopt);
    else begin_compare(records_[size_t(row)], records_[size_t(row) - 1]);
}

// Works in two clicks: the first remembers a version, the second compares it with another. On the
// row of the current writing the remembered version is compared with that writing, and stays
// remembered.
void HistoryDialog::select_comparison() {
    const std::optional<model::HistoryVersion> version = chosen();
    if (!version) {
        if (selected_for_compare_) begin_compare(*selected_for_compare_, std::nullopt);
        return;
    }
    // Clicking the same version again just repeats the prompt, as comparing it with itself would
    // show no change.
    if (!selected_for_compare_ || selected_for_compare_->id == version->id) {
        selected_for_compare_ = version;
        message_->setText(QStringLiteral("Select another version, then click Select for Comparison again."));
        return;
    }
    model::HistoryVersion first = *selected_for_compare_, second = *version;
    selected_for_compare_.reset();
    // The clicks may come in either order. The older version goes first, so that text new in the
    // later one counts as added and not as removed.
    if (second.created < first.created) std::swap(first, second);
    begin_compare(first, second);
}

// Called from jobs, as reading and comparing take time. The reference lasts until a later call
// empties the cache, so a job must use or copy it before it ends.
const Comparison& HistoryDialog::Comparisons::get(const CacheKey& key) {
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    const model::ProjectRecord earlier = store->read(ident, key.first);
    std::optional<model::ProjectRecord> read;
    // CURRENT is a marker and not a stored id, so it must not reach the store; the snapshot's
    // record takes its place.
    if (key.second != QLatin1String(CURRENT)) read = store->read(ident, key.second);
    Comparison result = aids::compare(earlier, read ? *read : current->get());
    // Bounds what is held, since each result carries its rows and pictures. With three kept, a
    // fourth empties the cache and is then alone in it.
    if (cache.size() >= 3) cache.clear();
    ++computed;
    return cache.emplace(key, std::move(result)).first->second;
}

// Without `newer` the later side is the current writing. The colours and font are read here,
// before the work goes to the worker.
void HistoryDialog::begin_compare(const model::HistoryVersion& older, const std::optional<model::HistoryVersion>& newer) {
    const CacheKey key{older.id, newer ? newer->id : QString::fromLatin1(CURRENT)};
    struct Shown {
        Comparison result;
        HandedDocument page;
    };
    submit(
        [comparisons = comparisons_, key, look = page_look(*this, window_), owner = thread()]() -> std::any {
            const Comparison& result = comparisons->get(key);
            // The result is copied out of the cache, because the completion runs later, when
            // another job may have emptied it.
            return Shown{result, look.made(result, ComparePage::Inline, owner)};
        },
        [this, key](std::any value) {
            auto& shown = std::any_cast<Shown&>(value);
            show_comparison(key, std::move(shown.result), shown.page.take(preview_));
        });
}

// Puts a finished comparison on screen. The state that navigate reads (result_, change_rows_ and
// change_) is set before the call at the end.
void HistoryDialog::show_comparison(const CacheKey& key, Comparison result, QTextDocument* page) {
    if (page) preview_->replace_document(page);
    // The side-by-side pages are made once that view is chosen; until then the sides show nothing
    // (and hold no earlier comparison).
    for (HistoryBrowser* side : {earlier_, later_}) side->replace_document(new QTextDocument(side));
    // The blank pages belong to no comparison, so the next switch to side by side must ask for
    // real ones, even for the same pair.
    sides_.reset();
    int affected = 0;
    for (const SectionRecord& section : result.chapters)
        if (section.changed > 0) ++affected;
    QString text = QStringLiteral("Original ") + grouped(result.original) + QStringLiteral(" → Current/later ") +
                   grouped(result.current) + QStringLiteral(" words · Net ") +
                   signed_grouped(result.current - result.original) + u'\n';
    text += QStringLiteral("Added approximately ") + grouped(result.added) +
            QStringLiteral(" · Removed approximately ") + grouped(result.removed) +
            QStringLiteral(" · Changed paragraph pairs ") + grouped(result.changed) +
            QStringLiteral(" · Sections affected ") + grouped(affected) + u'/' +
            grouped(qint64(result.chapters.size())) + u'\n';
    text += QStringLiteral("Additions are bold and underlined; deletions are struck through. Section labels are "
                           "inferred from chapter titles.");
    if (result.layout) text += QStringLiteral(" Page formatting changed.");
    // Kept because a later submit overwrites the message; show_sides puts it back once its pages
    // are there.
    summary_ = text;
    message_->setText(text);
    notes_->clear();
    notes_->hide();
    sections_->clear();
    // A section without an anchor carries an invalid value, which jump_section ignores.
    for (const SectionRecord& section : result.chapters)
        sections_->addItem(section.label + QStringLiteral(" — ") +
                               (section.changed > 0 ? grouped(section.changed) + QStringLiteral(" changed paragraph pairs")
                                                    : QStringLiteral("No changes")),
                           section.anchor ? QVariant(*section.anchor) : QVariant());
    // Maps the number of a change to its row. navigate uses indexes up to result_->changed - 1, so
    // there must be a flagged row for each change counted.
    change_rows_.clear();
    for (size_t r = 0; r < result.rows.size(); ++r)
        if (result.rows[r].change) change_rows_.push_back(int(r));
    result_ = std::move(result);
    compared_ = key;
    set_mode_quietly(INLINE);
    // Stands before the first change: navigate(1) moves from -1 to 0. Without changes navigate
    // says so and leaves it at -1.
    change_ = -1;
    navigate(1);
}

// ---- Navigating -------------------------------------------------------------------------------

void HistoryDialog::navigate(int step) {
    if (!result_ || result_->changed == 0) {
        position_->setText(QStringLiteral("No text or paragraph changes"));
        return;
    }
    // Stops at both ends instead of wrapping round: with five changes, a step of 1 from index 4
    // stays at 4 and shows "Change 5 of 5". A step of 0 brings the same change into view again,
    // for pages just made or just shown.
    change_ = std::clamp(change_ + step, 0, result_->changed - 1);
    const int row = change_rows_[size_t(change_)];
    // The hidden browsers are told too. They remember the row and go there once shown, so changing
    // the view keeps the place.
    for (HistoryBrowser* browser : {preview_, earlier_, later_}) browser->show_row(row);
    // The section choice names the section of the change shown.
    const QString& chapter = result_->rows[size_t(row)].chapter;
    for (size_t k = 0; k < result_->chapters.size(); ++k)
        if (result_->chapters[k].label == chapter) sections_->setCurrentIndex(int(k));
    position_->setText(QStringLiteral("Change %1 of %2").arg(change_ + 1).arg(result_->changed));
}

void HistoryDialog::jump_section(int index) {
    const QVariant row = sections_->itemData(index);
    // A jump leaves change_ alone, so Next Change goes on from the change last shown and not from
    // this section.
    if (!row.isValid()) return;
    for (HistoryBrowser* browser : {preview_, earlier_, later_}) browser->show_row(row.toInt());
}

void HistoryDialog::show_sides() {
    // Equal keys mean that the pages for this comparison are shown or already asked for. sides_ is
    // set before the job is queued, so switching views back and forth meanwhile does not make them
    // twice.
    if (!compared_ || sides_ == compared_) return;
    const CacheKey key = *compared_;
    sides_ = key;
    struct Sides {
        HandedDocument earlier, later;
    };
    submit(
        [comparisons = comparisons_, key, look = page_look(*this, window_), owner = thread()]() -> std::any {
            // Comes from the cache if the pair is still held there and is computed again
            // otherwise.
            const Comparison& result = comparisons->get(key);
            return Sides{look.made(result, ComparePage::Earlier, owner, QStringLiteral("Earlier Version")),
                         look.made(result, ComparePage::Later, owner, QStringLiteral("Later / Current Version"))};
        },
        [this, key](std::any value) {
            // Pages of a comparison no longer shown are dropped.
            if (compared_ != key || sides_ != key) return;
            message_->setText(summary_);
            const auto& sides = std::any_cast<const Sides&>(value);
            earlier_->replace_document(sides.earlier.take(earlier_));
            later_->replace_document(sides.later.take(later_));
            // The new pages have no position yet; a step of 0 takes them to the change already
            // chosen.
            navigate(0);
        });
}

void HistoryDialog::switch_mode(int mode) {
    // Without a comparison this does nothing, and the two panes keep what they had.
    if (mode == SIDE_BY_SIDE) show_sides();
    side_->setVisible(mode == SIDE_BY_SIDE);
    preview_->setVisible(mode != SIDE_BY_SIDE);
    // Back in the preview, preview_ still holds the inline page, so the chosen row is loaded again
    // and the comparison given up. Side by side waits a turn of the event loop, so that panes just
    // made visible can get their size before the position is worked out.
    if (mode == PREVIEW && result_) preview_version(timeline_->currentRow());
    else if (mode == SIDE_BY_SIDE && result_) QTimer::singleShot(0, this, [this] { navigate(0); });
}

// ---- Milestones, deleting, restoring ---------------------------------------------------------

void HistoryDialog::name_version() {
    const std::optional<model::HistoryVersion> version = chosen();
    if (!version) {
        message_->setText(QStringLiteral("Choose an automatically saved version to name."));
        return;
    }
    const auto name = options_.ask_text(this, QStringLiteral("Name This Version"), QStringLiteral("Milestone name:"),
                                        version->name, false);
    // A cancelled or blank name ends it here, while the note below may be empty and only
    // cancelling it stops the naming.
    if (!name || name->trimmed().isEmpty()) return;
    const auto note = options_.ask_text(this, QStringLiteral("Milestone note"), QStringLiteral("Optional note:"),
                                        version->note, true);
    if (!note) return;
    // The id comes from the copy made before the questions. poll goes on while they are open and
    // may move the rows, yet the name still goes to the version first chosen.
    submit(
        [store = store_, ident = ident_, id = version->id, name = *name, note = *note]() -> std::any {
            store->name(ident, id, name, note);
            return {};
        },
        [this](std::any) { refresh(); });
}

void HistoryDialog::delete_version() {
    const std::optional<model::HistoryVersion> version = chosen();
    if (!version) return;
    if (!options_.confirm(this, QStringLiteral("Delete historical version?"),
                          QStringLiteral("Permanently delete this historical version, including its milestone name "
                                         "and note? Current writing is unaffected.")))
        return;
    // Uses the id of the version the author confirmed, even if the list was updated while the
    // question was open.
    submit(
        [store = store_, ident = ident_, id = version->id]() -> std::any {
            store->delete_version(ident, id);
            return {};
        },
        [this](std::any) { refresh(); });
}

void HistoryDialog::restore() {
    // One restore at a time: the flag is set once the work is queued and cleared by its
    // completion.
    if (restoring_) {
        message_->setText(QStringLiteral("Restoring an earlier version… this window closes when it is done."));
        return;
    }
    const std::optional<model::HistoryVersion> version = chosen();
    if (!version) return;
    // Named as its row reads, so that the author sees which version is restored.
    QString named = timeline_->currentItem() ? timeline_->currentItem()->text() : QString();
    // A row's text has two lines, which are joined to fit the question's last line.
    named.replace(u'\n', QStringLiteral(" — "));
    if (!options_.confirm(this, QStringLiteral("Restore this version?"),
                          QStringLiteral("Your current writing will first be preserved as a named version. All later "
                                         "history will remain available. Restore this earlier writing?\n\n"
                                         "Version to restore: ") + named))
        return;
    // Serves failures at each stage: queueing the work, preparing it and installing it.
    const auto stopped = [this](const QString& why) {
        message_->setText(QStringLiteral("Restore stopped — current writing preserved: ") + why);
        options_.report(this, QStringLiteral("Restore stopped — current writing preserved"), why);
    };
    // The version is read, the current writing checkpointed and kept as a safety version on the
    // storage worker, behind the checkpoints already queued there; only the install is done here.
    // A window closed meanwhile drops the result, so nothing is replaced.
    std::shared_ptr<HistoryRestore> work;
    QFuture<std::any> future;
    try {
        // Held by both the worker's job and the completion, since prepare and finish act on the
        // same object, one after the other on different threads.
        work = std::make_shared<HistoryRestore>(window_, version->id);
        future = session_.io().submit([work, alive = alive_]() -> std::any {
            if (!alive->load()) return {};
            try {
                work->prepare();
                return QString();
            } catch (const std::exception& failure) {
                // Returned as text instead of thrown: an exception would make poll drop the job
                // without its completion, and restoring_ would stay set and refuse further tries.
                // An empty string means success.
                return error_text(failure);
            }
        });
    } catch (const std::exception& failure) {
        stopped(error_text(failure));
        return;
    }
    // Set after the submission, so a refused one leaves the author free to try again.
    restoring_ = true;
    message_->setText(QStringLiteral("Restoring an earlier version: keeping your current writing as a safety version…"));
    // Joins the queue that submit fills, so poll runs it on the interface thread, after the
    // completions queued before it.
    jobs_.push_back({std::move(future), [this, work, stopped](std::any value) {
                         restoring_ = false;
                         // An empty value, from a job that found the window closed, gives a null
                         // pointer here, and nothing is installed.
                         const QString* failure = std::any_cast<QString>(&value);
                         if (!failure) return;
                         if (!failure->isEmpty()) return stopped(*failure);
                         message_->setText(QStringLiteral("Restoring an earlier version: installing it…"));
                         // finish runs on this thread and no paint event is handled until it
                         // returns, so the message is drawn now.
                         message_->repaint();  // the install holds the window a moment
                         try {
                             work->finish();
                         } catch (const std::exception& error) {
                             return stopped(error_text(error));
                         }
                         // Closes through done, which clears jobs_. This completion survives that
                         // because poll moved it out of the queue first.
                         accept();
                     }});
}

// accept and reject both end here. The timer stops first, so poll starts no further completion
// while the dialog closes.
void HistoryDialog::done(int result) {
    timer_.stop();
    // Jobs not started yet do nothing; the one running finishes and its result is dropped.
    alive_->store(false);
    jobs_.clear();
    recorded_.reset();
    QDialog::done(result);
}

}  // namespace evrelle::aids

#include "moc_history_dialog.cpp"
