/*
 * Steps through a filtered list of flagged findings one at a time, shows the current one with its
 * category and excerpt, and passes the user's verdicts to the owning review widget. The
 * constructor filters the findings into `entries`, build() creates the widgets once, and render()
 * fills them. `entries` and `index` are the state the methods share: the list, the chooser and the
 * Previous and Next buttons go through select(), which moves `index` and renders, while mark() and
 * undo_review() change the owner's state and render from it again. render() ends in arrange(),
 * which also runs on a resize, so both need build() to have run.
 */
#include "content_checks/ui/passage_review_dialog.h"

#include "content_checks/priorities.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/result_builders.h"
#include "shell/command_registry.h"
#include "theme/icons.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace evrelle::content_checks {

namespace {

// Both limits are exclusive: a width of 780 still gets the wide layout and 779 the narrow one.
// Between 650 and 779 the dialog is narrow but the chips still share a row.
constexpr int NARROW_DIALOG = 780;
constexpr int STACKED_CHIPS = 650;
const QString ICON_COLOR = QStringLiteral("#b94a14");
const QString ACTION_ICON_COLOR = QStringLiteral("#8a6245");
// Set on a single label, these two override the chip colours of the dialog's style sheet. Giving
// the label an empty sheet brings the dialog's colours back.
const QString STRONG_CHIP = QStringLiteral(
    "QLabel { color: #aa401a; background: #fbe7dc; padding: 7px 11px; border-radius: 14px; }");
const QString SETTLED_CHIP = QStringLiteral(
    "QLabel { color: #38734c; background: #eaf2e7; padding: 7px 11px; border-radius: 14px; }");

// `excerpt_source` may be unset, and calling an empty std::function throws, so without one the
// dialog opens with an empty source.
QString initial_source(const ContentCheckReview& review) {
    return review.excerpt_source ? review.excerpt_source() : QString();
}

// Plain text is forced because a QLabel otherwise guesses the format and could render a text that
// looks like HTML as markup. The object name picks the chip's rule in PASSAGE_REVIEW_STYLE.
QLabel* chip(const QString& object_name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Takes one horizontal and one vertical margin, each applied to both sides, and replaces whatever
// margins card() set.
std::pair<QFrame*, QVBoxLayout*> margined_card(const QString& object_name, QWidget* parent, int h, int v) {
    auto [frame, layout] = card(object_name, parent);
    layout->setContentsMargins(h, v, h, v);
    return {frame, layout};
}

// Expected and relevant share the tick, dismissed gets a dash and other states no marker. Number
// 3, state "relevant" and section "Chapter 2" give "3  ✓ Chapter 2"; an empty section reads
// "Manuscript". Marker and section are filled in by one arg() call, so a percent sign followed by
// a digit in a section title is not taken for a placeholder.
QString passage_label(int number, const Json& finding, const QString& state) {
    const QString marker = state == u"expected" || state == u"relevant" ? QStringLiteral("✓ ")
                           : state == u"dismissed"                      ? QStringLiteral("– ")
                                                                        : QString();
    const QString section = json_text(finding, "section");
    return QStringLiteral("%1  %2%3").arg(number).arg(marker, section.isEmpty() ? QStringLiteral("Manuscript") : section);
}

// A state other than these three, the empty string included, counts as not yet reviewed. build()
// relies on that when it creates the items before any status is read.
QString state_tooltip(const QString& state) {
    if (state == u"expected") return QStringLiteral("Expected");
    if (state == u"relevant") return QStringLiteral("Marked relevant");
    if (state == u"dismissed") return QStringLiteral("Marked not relevant");
    return QStringLiteral("Not yet reviewed");
}

}  // namespace

// The one arg() at the end replaces all three uses of %1 with the serif fonts. The selectors match
// object names given in build(), so a name has to change in both places or the widget loses its
// look.
const QString PASSAGE_REVIEW_STYLE = QStringLiteral(R"(
* { font-family: Inter; font-size: 13px; color: #343331; }
#PassageReviewDialog { background: #faf6ef; }
QLabel { background: transparent; border: none; }
#ResultSurface, #DeclarationOccurrenceRow { background: #fffdf9; border: 1px solid #e4d5c6; border-radius: 12px; }
#ReviewReason { background: #fff7ed; border: 1px solid #ead1bb; border-radius: 10px; }
QLabel#ReviewTitle { font-family: %1; font-size: 32px; font-weight: 600; color: #252921; }
QLabel#ReviewChapter { font-family: %1; font-size: 26px; font-weight: 600; }
QLabel#ReviewHeading { font-size: 15px; font-weight: 600; }
QLabel#ReviewExcerpt { font-family: %1; font-size: 17px; line-height: 1.4; }
QLabel#ReviewMuted { color: #76716a; font-size: 12px; }
QLabel#ReviewState, QLabel#ReviewMeaning, QLabel#ReviewMismatch, QLabel#ReviewSeverity {
  padding: 7px 11px; border-radius: 14px; background: #fae9d5; color: #995026; }
QLabel#ReviewCallout { background: #fff0df; border: 1px solid #edd2b6; border-radius: 9px; padding: 12px;
  color: #9c4518; }
QLabel#ReviewCompletion { background: #eef4e9; color: #356344; border-radius: 9px; padding: 12px; }
QPushButton { background: #fffdf9; border: 1px solid #d9baa0; border-radius: 9px; padding: 9px 13px;
  min-height: 20px; }
QPushButton:hover { border-color: #b94d15; background: #fcf0e2; }
QPushButton:disabled { color: #aaa094; background: #eee7de; border-color: #e1d5c7; }
QPushButton#ReviewPrimary { background: #bd4b12; border-color: #bd4b12; color: white; font-weight: 600; }
QPushButton#ReviewPrimary:hover { background: #a43e0d; }
QListWidget { background: transparent; border: none; outline: none; }
QListWidget::item { padding: 8px 10px; border-radius: 8px; }
QListWidget::item:selected { background: #f8e9da; color: #ad430f; }
QScrollArea { background: transparent; border: none; }
QComboBox { padding: 8px; background: #fffdf9; border: 1px solid #dfcbb7; border-radius: 8px; }
QProgressBar { border: none; background: #eadfd2; border-radius: 3px; max-height: 5px; }
QProgressBar::chunk { background: #bd4b12; border-radius: 3px; }
)").arg(QLatin1String(SERIF_FONTS));

// `entries` keeps the caller's pointers, not copies, so the findings must stay in place for as
// long as the dialog uses them. Filtering happens only here; a later mark never removes an entry.
PassageReviewDialog::PassageReviewDialog(ContentCheckReview& owner, const std::vector<Json*>& findings,
                                         const QString& title, bool focused, const std::optional<QString>& term,
                                         const std::optional<Json>& initial_finding)
    : QDialog(&owner), review(owner), source_(initial_source(owner)) {
    for (Json* finding : findings) {
        // The term filter applies even to a focused dialog, whereas the group filter below is
        // skipped for one.
        if (term && !has_term(*finding, *term)) continue;
        if (review.active_group && !focused) {
            // A finding may name several concepts or just one. A non-empty "concepts" array wins
            // and "concept" is read only without it, so a finding with concepts a and b passes
            // when the active group's concept is b.
            QStringList concepts;
            const Json& listed = json_member(*finding, "concepts", null_json());
            if (listed.is_array() && !listed.empty()) {
                for (const Json& value : listed) concepts << json_text(value);
            } else {
                concepts << json_text(*finding, "concept");
            }
            if (!concepts.contains(review.active_group->second)) continue;
        }
        entries.push_back(finding);
    }
    // The finding arrives as a copy, so it is looked up by identity and not by address. If it was
    // filtered out above, `index` stays 0 and the dialog opens on the first passage.
    if (initial_finding) {
        const QString wanted = ContentCheckReview::identity(*initial_finding);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (ContentCheckReview::identity(*entries[i]) == wanted) {
                index = int(i);
                break;
            }
        }
    }
    setObjectName(QStringLiteral("PassageReviewDialog"));
    setWindowTitle(title + QStringLiteral(" – Evrelle"));
    setStyleSheet(PASSAGE_REVIEW_STYLE);
    QSize size(1200, 820);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Each dimension is limited on its own: an available area of 1366 by 728 leaves the width
        // at 1200 and cuts the height to 658.
        size = size.boundedTo(QSize(available.width() - 60, available.height() - 70));
    }
    // The order matters: render() ends by laying out for width(), which should already be the
    // final one, and it writes to widgets that build() creates.
    resize(size);
    build();
    render();
}

// Creates the widgets once and leaves the changing texts empty for render(). Summary items and
// action buttons are created here but get their grid cells from arrange(), because those depend on
// the width.
void PassageReviewDialog::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(glyph(QStringLiteral("book"), ICON_COLOR, 40, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->addWidget(copy(QStringLiteral("Review flagged passages"), QStringLiteral("ReviewTitle"), this));
    titles->addWidget(copy(QStringLiteral("Lexicon matches prompt context review. They do not automatically determine "
                                          "your content declaration."),
                           QStringLiteral("ResultCopy"), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto [summary, summary_body] = margined_card(QStringLiteral("ResultSurface"), this, 16, 12);
    summary_grid_ = new QGridLayout;
    auto* category_item = new QWidget(summary);
    auto* category_row = new QHBoxLayout(category_item);
    category_row->setContentsMargins(0, 0, 0, 0);
    category_icon_ = glyph(QStringLiteral("book"), ICON_COLOR, 25, category_item);
    category_row->addWidget(category_icon_);
    w.category_name = copy(QString(), QStringLiteral("ReviewHeading"), category_item);
    category_row->addWidget(w.category_name, 1);
    w.declared = copy(QString(), QStringLiteral("ResultCopy"), summary);
    w.category_status = copy(QString(), QStringLiteral("ResultCopy"), summary);
    w.position = copy(QString(), QStringLiteral("ResultCopy"), summary);
    // The array order is the reading order: arrange() fills the grid from it, left to right and
    // then down.
    summary_items_[0] = category_item;
    summary_items_[1] = w.declared;
    summary_items_[2] = w.category_status;
    summary_items_[3] = w.position;
    summary_body->addLayout(summary_grid_);
    // The passage panel scrolls; the summary and the footer keep their whole height.
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    summary_ = summary;
    column->addWidget(summary);

    // Chooser and sidebar offer the same passages. Both exist from the start and arrange() shows
    // one of them according to the width.
    w.chooser = new QComboBox(this);
    w.chooser->setAccessibleName(QStringLiteral("Choose passage"));
    column->addWidget(w.chooser);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto [sidebar, side] = margined_card(QStringLiteral("ResultSurface"), this, 14, 16);
    w.sidebar = sidebar;
    sidebar->setMinimumWidth(210);
    sidebar->setMaximumWidth(265);
    sidebar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    side->addWidget(copy(QStringLiteral("Passages in this category"), QStringLiteral("ReviewHeading"), sidebar));
    w.list = new QListWidget(sidebar);
    w.list->setWordWrap(true);
    w.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    w.list->setMinimumHeight(110);
    w.list->setMaximumHeight(250);
    w.list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    side->addWidget(w.list, 1);
    w.callout = copy(QString(), QStringLiteral("ReviewCallout"), sidebar);
    side->addWidget(w.callout);
    side->addWidget(copy(QStringLiteral("Why this category matters"), QStringLiteral("ReviewHeading"), sidebar));
    w.help = copy(QString(), QStringLiteral("ResultCopy"), sidebar);
    side->addWidget(w.help);
    side->addWidget(copy(QStringLiteral("Typical indicators include:"), QStringLiteral("ReviewMuted"), sidebar));
    w.indicators = copy(QString(), QStringLiteral("ResultCopy"), sidebar);
    side->addWidget(w.indicators);
    // Top alignment keeps the sidebar at its own height instead of stretching it along the passage
    // panel.
    row->addWidget(sidebar, 0, Qt::AlignTop);

    w.passage_area = new QScrollArea(this);
    w.passage_area->setWidgetResizable(true);
    w.passage_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto [passage, body] = card(QStringLiteral("DeclarationOccurrenceRow"), w.passage_area);
    w.passage = passage;
    // With its width hint ignored, the card takes the width of the scroll area's viewport. Long
    // text then wraps instead of running past the edge, where no horizontal scroll bar would reach
    // it.
    passage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->setSpacing(12);
    auto* location_row = new QHBoxLayout;
    w.location = copy(QString(), QStringLiteral("ReviewChapter"), passage);
    location_row->addWidget(w.location, 1);
    w.severity = chip(QStringLiteral("ReviewSeverity"), passage);
    location_row->addWidget(w.severity, 0, Qt::AlignTop);
    body->addLayout(location_row);
    chip_row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    w.state = chip(QStringLiteral("ReviewState"), passage);
    w.meaning = chip(QStringLiteral("ReviewMeaning"), passage);
    w.mismatch = chip(QStringLiteral("ReviewMismatch"), passage);
    // This text never changes; render() only shows or hides the chip.
    w.mismatch->setText(QStringLiteral("May be higher than declared"));
    for (QLabel* shown : {w.state, w.meaning, w.mismatch}) chip_row_->addWidget(shown, 0, Qt::AlignLeft);
    chip_row_->addStretch(1);
    body->addLayout(chip_row_);
    auto [reason, reason_body] = margined_card(QStringLiteral("ReviewReason"), passage, 16, 12);
    reason_body->addWidget(copy(QStringLiteral("Why this was flagged"), QStringLiteral("ReviewHeading"), reason));
    w.reasons = copy(QString(), QStringLiteral("ResultCopy"), reason);
    reason_body->addWidget(w.reasons);
    body->addWidget(reason);
    auto [excerpt_card, excerpt_body] = margined_card(QStringLiteral("ResultSurface"), passage, 16, 12);
    excerpt_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    excerpt_body->addWidget(copy(QStringLiteral("Manuscript excerpt"), QStringLiteral("ReviewHeading"), excerpt_card));
    w.excerpt = new QLabel(excerpt_card);
    w.excerpt->setObjectName(QStringLiteral("ReviewExcerpt"));
    // The one rich text of the screens: built by `rich_text`, every character of the book escaped.
    w.excerpt->setTextFormat(Qt::RichText);
    w.excerpt->setWordWrap(true);
    w.excerpt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A newly made policy has no height-for-width, so it is set explicitly: the label's height
    // must follow from how the excerpt wraps at the current width.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    w.excerpt->setSizePolicy(wrapping);
    excerpt_body->addWidget(w.excerpt);
    w.limited_note = copy(QStringLiteral("Only saved context is available. View in Manuscript for the surrounding text."),
                          QStringLiteral("ReviewMuted"), excerpt_card);
    excerpt_body->addWidget(w.limited_note);
    body->addWidget(excerpt_card, 1);

    // The buttons are parented to the passage card at once, since arrange() adds them to a layout
    // only later. An empty icon name gives a button without an icon.
    auto action = [&](const QString& caption, const QString& icon_name, const QString& color) {
        auto* button = new QPushButton(caption, w.passage);
        if (!icon_name.isEmpty()) button->setIcon(workspace::icon(icon_name, color));
        return button;
    };
    w.view = action(QStringLiteral("View in Manuscript"), QStringLiteral("book"), ACTION_ICON_COLOR);
    w.relevant = action(QStringLiteral("Mark Relevant"), QStringLiteral("check"), QStringLiteral("white"));
    w.relevant->setObjectName(QStringLiteral("ReviewPrimary"));
    w.not_relevant = action(QStringLiteral("Mark Not Relevant"), QString(), QString());
    w.expected = action(QStringLiteral("Mark Expected"), QStringLiteral("check"), ACTION_ICON_COLOR);
    w.restore = action(QStringLiteral("Restore review"), QStringLiteral("undo"), ACTION_ICON_COLOR);
    w.undo = action(QStringLiteral("Undo review action"), QStringLiteral("undo"), ACTION_ICON_COLOR);
    // The handlers call current() when clicked, not when connected, so one set of buttons serves
    // whichever passage is shown at that moment.
    connect(w.view, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { navigate(current()); }));
    connect(w.relevant, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { mark(current(), QStringLiteral("relevant")); }));
    connect(w.not_relevant, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { mark(current(), QStringLiteral("dismissed")); }));
    connect(w.expected, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { mark(current(), QStringLiteral("expected")); }));
    // Restoring is an ordinary mark with the state "unreviewed", separate from Undo, which goes to
    // the owner's undo stack.
    connect(w.restore, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Passage Review"), [this] {
                mark(current(), QStringLiteral("unreviewed"));
            }));
    connect(w.undo, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { undo_review(); }));
    actions_ = new QGridLayout;
    body->addLayout(actions_);
    body->addWidget(copy(QStringLiteral("Review each passage before deciding whether to change your declaration."),
                         QStringLiteral("ReviewMuted"), passage));
    w.completion = copy(QString(), QStringLiteral("ReviewCompletion"), passage);
    body->addWidget(w.completion);
    w.back = new QPushButton(QStringLiteral("Return to Content Check"), passage);
    // Return to Content Check accepts the dialog, as navigate() does, while Close rejects it.
    // Marks have already gone to the owner by then, so neither result discards them here.
    connect(w.back, &QPushButton::clicked, this, &QDialog::accept);
    body->addWidget(w.back, 0, Qt::AlignRight);
    w.passage_area->setWidget(passage);
    row->addWidget(w.passage_area, 1);
    column->addLayout(row, 1);

    auto [footer, footer_body] = margined_card(QStringLiteral("ResultSurface"), this, 12, 10);
    auto* footer_row = new QHBoxLayout;
    w.previous = new QPushButton(QStringLiteral("← Previous"), footer);
    connect(w.previous, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Passage Review"), [this] { move(-1); }));
    footer_row->addWidget(w.previous);
    auto* progress_column = new QVBoxLayout;
    w.progress = new QProgressBar(footer);
    w.progress->setTextVisible(false);
    w.progress->setMaximumWidth(180);
    progress_column->addWidget(w.progress, 0, Qt::AlignHCenter);
    w.progress_text = copy(QString(), QStringLiteral("ReviewMuted"), footer);
    w.progress_text->setAlignment(Qt::AlignHCenter);
    progress_column->addWidget(w.progress_text);
    footer_row->addLayout(progress_column, 1);
    w.next = new QPushButton(QStringLiteral("Next →"), footer);
    connect(w.next, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Passage Review"), [this] { move(1); }));
    // Inserting at position 1 puts Next before the progress column added above, so the row reads
    // Previous, Next, progress, Close.
    footer_row->insertWidget(1, w.next);
    w.close = new QPushButton(QStringLiteral("Close"), footer);
    connect(w.close, &QPushButton::clicked, this, &QDialog::reject);
    footer_row->addWidget(w.close);
    footer_body->addLayout(footer_row);
    footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(footer);

    // Filled before the signals are connected: adding the first item makes the chooser select row
    // 0, which would call select(0) and lose a starting `index` of, say, 2. Row i of both widgets
    // stands for entries[i], and select() depends on that.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString label = passage_label(int(i) + 1, *entries[i], QString());
        w.list->addItem(label);
        // Needed here because relabel() skips an item whose label is unchanged, so a passage
        // without a marker keeps this tooltip.
        w.list->item(int(i))->setToolTip(state_tooltip(QString()));
        w.chooser->addItem(label);
    }
    connect(w.list, &QListWidget::currentRowChanged, this,
            shell::guarded(QStringLiteral("Passage Review"), [this](int row_number) { select(row_number); }));
    connect(w.chooser, qOverload<int>(&QComboBox::currentIndexChanged), this,
            shell::guarded(QStringLiteral("Passage Review"), [this](int row_number) { select(row_number); }));
}

// Null when there are no entries; navigate() and mark() accept that and do nothing. Otherwise
// `index` is in range, since the constructor and select() store only valid positions.
const Json* PassageReviewDialog::current() const {
    return entries.empty() ? nullptr : entries[std::size_t(index)];
}

// Ignores -1, which both widgets report when nothing is selected, and the position already shown,
// which needs no new render.
void PassageReviewDialog::select(int position) {
    if (position < 0 || position >= int(entries.size()) || position == index) return;
    index = position;
    render();
    // A new passage starts at its top. Marking calls render() directly and so leaves the scroll
    // position alone.
    w.passage_area->verticalScrollBar()->setValue(0);
}

void PassageReviewDialog::move(int step) {
    // Without entries the upper limit below would be -1, under the lower limit 0, which std::clamp
    // does not allow.
    if (entries.empty()) return;
    // Steps past an end stay there: from index 4 of 5, a step of 1 clamps to 4 and select() then
    // ignores it.
    select(std::clamp(index + step, 0, int(entries.size()) - 1));
}

void PassageReviewDialog::navigate(const Json* finding) {
    if (!finding) return;
    // The host may close the step that owns this dialog: nothing of it is touched afterwards.
    const Json chosen = *finding;
    // The dialog is a child of the review widget, so whatever closing it sets off might destroy
    // both. The pointer turns null in that case and the call is skipped.
    QPointer<ContentCheckReview> owner(&review);
    accept();
    if (owner && owner->navigate) {
        // Called through a local copy, so the function object stays alive even if the call
        // destroys the review widget that holds the original.
        const auto go = owner->navigate;
        go(chosen);
    }
}

// The owner stores the status and render() reads it back, so nothing is cached here. `index` does
// not move: the user stays on the passage just marked.
void PassageReviewDialog::mark(const Json* finding, const QString& status) {
    if (!finding) return;
    // The owner's mark() might lead to this dialog being destroyed; render() runs only if it still
    // exists.
    QPointer<PassageReviewDialog> self(this);
    review.mark(*finding, status);
    if (self) render();
}

// undo() takes no passage, so `index` stays where it is whichever mark is reverted; the full
// render brings labels, counts and buttons up to date.
void PassageReviewDialog::undo_review() {
    review.undo();
    render();
}

// Brings the markers and the selected row of both widgets in line with the statuses and `index`.
// The blockers last until the function returns, so setting the rows at the end does not call
// select() from within a render.
void PassageReviewDialog::relabel() {
    const Json& statuses = review.statuses();
    const QSignalBlocker list_quiet(w.list);
    const QSignalBlocker chooser_quiet(w.chooser);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString state = status(*entries[i], statuses);
        const QString label = passage_label(int(i) + 1, *entries[i], state);
        // Only changed items are touched: each change repaints and re-lays the list.
        QListWidgetItem* item = w.list->item(int(i));
        if (item->text() == label) continue;
        item->setText(label);
        item->setToolTip(state_tooltip(state));
        w.chooser->setItemText(int(i), label);
    }
    // Both are set because the move may have come from either widget or from the footer buttons,
    // and the hidden one must be right when a resize reveals it.
    w.list->setCurrentRow(index);
    w.chooser->setCurrentIndex(index);
}

// Rebuilds what is shown from `entries`, `index` and the owner's state, so it can be called after
// any change.
void PassageReviewDialog::render() {
    const int total = int(entries.size());
    w.previous->setEnabled(total > 0 && index > 0);
    // Also right for an empty list, where 0 + 1 < 0 is false. With three passages the button goes
    // off at index 2.
    w.next->setEnabled(index + 1 < total);
    w.position->setText(total ? QStringLiteral("Passage %1 of %2").arg(index + 1).arg(total)
                              : QStringLiteral("No passages"));
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of
    // an empty bar.
    w.progress->setRange(0, std::max(total, 1));
    w.progress->setValue(total ? index + 1 : 0);
    w.progress_text->setText(QStringLiteral("%1 of %2 passages").arg(total ? index + 1 : 0).arg(total));
    // With nothing to show, the old presentation is dropped and the rest is skipped, since it
    // reads entries[index]. arrange() still runs to place the summary and the buttons.
    if (!total) {
        w.passage_area->hide();
        w.sidebar->hide();
        w.chooser->hide();
        presentation.reset();
        arrange(width());
        return;
    }

    const Json& finding = *entries[std::size_t(index)];
    // The owner's context is fetched anew at each render, while `source_` stays as it was when the
    // dialog opened. `shown` refers into the member, which must not be reset before this function
    // ends.
    presentation = present(finding, review.presentation_context(), source_);
    const PassagePresentation& shown = *presentation;
    // The icon is redrawn only when its name changes, which spares the work while moving within
    // one category.
    if (shown.icon != shown_icon_) {
        category_icon_->setPixmap(workspace::icon(shown.icon, ICON_COLOR).pixmap(25, 25));
        shown_icon_ = shown.icon;
    }
    w.category_name->setText(shown.category_name);
    w.declared->setText(QStringLiteral("Declared: ") + shown.declared);
    w.category_status->setText(shown.category_status);
    // The colour depends on the exact wording "Mostly consistent", as does the completion text
    // further down. If the model's text changes, both comparisons must follow.
    w.category_status->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;")
                                         .arg(shown.category_status == u"Mostly consistent" ? "#38734c" : "#b84b17"));

    const Json& statuses = review.statuses();
    const QString effective = status(finding, statuses);
    w.location->setText(shown.location);
    w.severity->setText(shown.severity);
    // The label is reused for the next passage, so the empty sheet is needed to remove the strong
    // colours again.
    w.severity->setStyleSheet(shown.severity.startsWith(u"Strong") ? STRONG_CHIP : QString());
    w.state->setText(shown.state);
    // Any verdict counts as settled here, "dismissed" included.
    w.state->setStyleSheet(effective != u"unreviewed" ? SETTLED_CHIP : QString());
    w.meaning->setText(shown.meaning);
    w.mismatch->setVisible(shown.mismatch);

    QStringList reasons;
    for (const QString& reason : shown.reasons) reasons << QStringLiteral("• ") + reason;
    w.reasons->setText(reasons.join(u'\n'));
    w.excerpt->setText(shown.excerpt.rich_text());
    w.limited_note->setVisible(shown.excerpt.limited);

    const CategoryHelp& help = category_help(shown.category);
    // The second sentence begins with a space because it is appended to either the category's
    // description or the general fallback.
    w.help->setText((help.description.isEmpty() ? QStringLiteral("Review the passage alongside your declaration.")
                                                : help.description) +
                    QStringLiteral(" Your declaration remains your decision."));
    QStringList indicators;
    for (const QString& indicator : help.indicators) indicators << QStringLiteral("• ") + indicator;
    w.indicators->setText(indicators.join(u'\n'));

    // Counted over all entries, not just the one shown. Waiting and unreviewed are separate tests,
    // so the callout and the completion note need not be opposites. With the states relevant,
    // dismissed and unreviewed, `relevant` is 1 and `complete` is false.
    int waiting = 0, relevant = 0;
    bool complete = true;
    for (const Json* entry : entries) {
        const QString state = status(*entry, statuses);
        if (needs_review_with_status(*entry, state)) ++waiting;
        if (state == u"unreviewed") complete = false;
        if (state == u"relevant") ++relevant;
    }
    // The verb follows the count: "1 needs careful review", but "3 need careful review".
    w.callout->setText(QStringLiteral("%1%2 careful review\nReview these passages alongside your current declaration.")
                           .arg(waiting)
                           .arg(waiting == 1 ? QStringLiteral(" needs") : QStringLiteral(" need")));
    w.callout->setVisible(waiting > 0);

    relabel();

    w.expected->setVisible(shown.can_expect);
    // Restore depends on the passage shown, whereas Undo depends on the owner's stack and can
    // appear on a passage that has no mark.
    w.restore->setVisible(effective != u"unreviewed");
    w.undo->setVisible(!review.undo_stack.empty());
    w.undo->setEnabled(!review.undo_stack.empty());

    // The text is prepared at each render but shown only when complete. If all passages are
    // reviewed, two are relevant and the category is not mostly consistent, " 2 marked Relevant."
    // and the hint after it are added.
    QString completion = QStringLiteral("All passages in this review have been reviewed.");
    if (relevant > 0 && shown.category_status != u"Mostly consistent")
        completion += QStringLiteral(" %1 marked Relevant. You may want to revisit your current declaration.").arg(relevant);
    w.completion->setText(completion);
    w.completion->setVisible(complete);
    w.back->setVisible(complete);
    w.passage_area->show();
    // Comes last because the summary's height is measured from the texts set above.
    arrange(width());
}

// Can run any number of times: it takes the widgets out of their grids and places them again for
// the given width. Without entries, both sidebar and chooser stay hidden.
void PassageReviewDialog::arrange(int width) {
    const bool narrow = width < NARROW_DIALOG;
    const bool any = !entries.empty();
    w.sidebar->setVisible(any && !narrow);
    w.chooser->setVisible(any && narrow);
    // Removing a widget from a layout neither deletes nor hides it. On the first call nothing has
    // been placed yet and the removal has no effect.
    for (QWidget* item : summary_items_) summary_grid_->removeWidget(item);
    for (int i = 0; i < 4; ++i) {
        // Narrow gives two rows of two, so item 3 lands in row 1, column 1; wide puts it in row 0,
        // column 3.
        if (narrow) summary_grid_->addWidget(summary_items_[i], i / 2, i % 2);
        else summary_grid_->addWidget(summary_items_[i], 0, i);
    }
    // Columns 2 and 3 are empty when narrow. Their stretch must go back to 0, or they would keep
    // the share of the width they had in the wide layout.
    for (int i = 0; i < 4; ++i) summary_grid_->setColumnStretch(i, narrow ? (i < 2 ? 1 : 0) : 1);
    // The summary never gives up a row to the passage panel, which scrolls instead.
    summary_grid_->invalidate();
    // The 44 is the dialog's left and right margins, 22 each, so a width of 780 measures the
    // summary at 736. The limit of 0 keeps a very small width from turning negative.
    summary_->setMinimumHeight(summary_->layout()->totalHeightForWidth(std::max(0, width - 44)));

    // Cells follow from this order whether or not a button is visible, so hiding one does not move
    // the others to new cells. Wide puts three in a row, with Restore (i = 4) in row 1, column 1;
    // narrow gives each its own row.
    QPushButton* order[6] = {w.view, w.relevant, w.not_relevant, w.expected, w.restore, w.undo};
    for (QPushButton* button : order) actions_->removeWidget(button);
    for (int i = 0; i < 6; ++i) {
        if (narrow) actions_->addWidget(order[i], i, 0);
        else actions_->addWidget(order[i], i / 3, i % 3);
    }
    chip_row_->setDirection(width < STACKED_CHIPS ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// The constructor resizes before build() has run, but Qt holds back the event of a hidden widget
// until it is shown, and by then the widgets that arrange() uses exist.
void PassageReviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    arrange(event->size().width());
}

}  // namespace evrelle::content_checks

#include "moc_passage_review_dialog.cpp"
