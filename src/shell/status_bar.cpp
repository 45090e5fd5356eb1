// The texts of the status bar and the window title, derived from the active manuscript.
#include "shell/status_bar.h"

#include "common/text.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "editor/spellchecker.h"
#include "layout/book_layout.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "editor/overlay_view.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace evrelle::shell {

namespace {

// The test is strictly greater: exactly 150000 words adds nothing, 150001 appends the notice. The
// figure is spelled out again in that notice in status_texts, so the two must change together.
constexpr long long LONG_MANUSCRIPT = 150000;

// A missing member is read as null, and whatever json_number cannot turn into a number gives way
// to the fallback.
double setting(const Json& settings, std::string_view key, double fallback) {
    return json_number(json_member(settings, key, null_json())).value_or(fallback);
}

// A goal as the Author Tools write it: a whole number. Other values (a fraction, a number in a
// text) are read as far as they are whole numbers; anything else counts as no goal.
long long goal_number(const Json& value) {
    // A stored integer skips the clamp below and comes back unchanged, a negative one too;
    // status_texts shows a goal only when it is above 0.
    if (value.is_number_integer()) return value.get<long long>();
    double number = 0;
    bool ok = false;
    if (value.is_number_float()) {
        number = value.get<double>();
        ok = true;
    } else if (value.is_string()) {
        number = json_text(value).trimmed().toDouble(&ok);
    }
    // A text such as "inf" or "nan" converts successfully, so finiteness is tested as well as the
    // flag.
    if (!ok || !std::isfinite(number)) return 0;
    // The clamp comes before the cast because converting a double outside the range of long long
    // is undefined. The fraction is cut towards zero: 2.9 gives 2.
    return static_cast<long long>(std::trunc(std::clamp(number, -1e15, 1e15)));
}

}  // namespace

// Settings without a "writingGoals" object, or with another kind of value there, read as no goal.
long long writing_goal(const Json& settings, std::string_view key) {
    const Json& goals = json_member(settings, "writingGoals", null_json());
    return goals.is_object() ? goal_number(json_member(goals, key, null_json())) : 0;
}

QString inch_text(double twips) {
    // The fixed format guarantees a decimal point, which stops the loop below before it reaches
    // whole digits: 14400 twips give "10.000", then "10.", then "10".
    QString text = QString::number(twips / 1440.0, 'f', 3);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    // A tiny negative length rounds to "-0.000" and is stripped to "-0"; the sign is dropped here.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// One token in one text is enough. The same answer sets the menu's check mark in update_status and
// restores it in toggle_page_numbers.
bool page_numbers_enabled(const Json& settings) {
    for (const char* kind : {"header", "footer"}) {
        const Json& texts = json_member(settings, kind, null_json());
        // A missing list or one of another type is passed over, so the other kind is still
        // searched.
        if (!texts.is_array()) continue;
        for (const Json& text : texts)
            if (text.is_string() && json_text(text).contains(QLatin1String("{page}"))) return true;
    }
    return false;
}

// Works from the input alone and touches no widget: update_status gathers the state beforehand and
// hands out the strings afterwards.
StatusTexts status_texts(const StatusInput& input) {
    StatusTexts texts;
    const Json& settings = input.settings;

    texts.save_status = (input.dirty ? QStringLiteral("Unsaved changes · ") : QString()) + input.session_status;

    QStringList goals;
    {
        const long long manuscript = writing_goal(settings, "manuscript");
        const long long session = writing_goal(settings, "session");
        if (manuscript > 0)
            goals << QStringLiteral("Goal: ") + grouped(input.word_count) + QStringLiteral(" / ") + grouped(manuscript);
        if (session > 0) {
            // Cutting text written before the session would make the difference negative, so it
            // stops at 0: from a start of 5000, a count of 4800 shows 0 and 5300 shows 300.
            const long long progress = std::max(0LL, input.word_count - input.session_start);
            goals << QStringLiteral("Session: ") + grouped(progress) + QStringLiteral(" / ") + grouped(session);
        }
    }
    // The separator leads the text, so having no goals leaves no stray dot between the
    // neighbouring parts.
    const QString goal_text = goals.isEmpty() ? QString() : QStringLiteral(" · ") + goals.join(QStringLiteral(" · "));
    const QString limit =
        input.word_count > LONG_MANUSCRIPT ? QStringLiteral(" · above 150,000-word target") : QString();
    // A running drag takes precedence over a count. The count is tested for presence, not value,
    // so a selection holding 0 words is still reported.
    QString selection;
    if (input.dragging)
        selection = QStringLiteral(" · Selecting text…");
    else if (input.selected_words)
        selection = QStringLiteral(" · ") + grouped(*input.selected_words) + QStringLiteral(" selected");
    texts.status = QStringLiteral("  ") + grouped(input.word_count) + QStringLiteral(" words") + selection +
                   goal_text +
                   (input.pages_counted ? QStringLiteral(" · Page %1 of %2").arg(input.page).arg(input.pages)
                                        : QStringLiteral(" · Page %1 of %2 so far, counting…").arg(input.page).arg(input.pages)) +
                   limit;

    double width = setting(settings, "width", 12240);
    double height = setting(settings, "height", 15840);
    // The swap changes only the local copies used for the text: with the default lengths,
    // landscape reads 11 × 8.5 and the settings stay as they are.
    if (json_text(settings, "orientation") == QLatin1String("landscape")) std::swap(width, height);
    const QString size = inch_text(width) + QStringLiteral(" × ") + inch_text(height);
    texts.page_size = QStringLiteral("Page: ") + size + QStringLiteral(" in  ▾");
    texts.page_size_tip = QStringLiteral("Page size: ") + size + QStringLiteral(" inches\nClick to open Page Setup");

    const QString top = inch_text(setting(settings, "top", 1440));
    const QString bottom = inch_text(setting(settings, "bottom", 1440));
    const QString inside = inch_text(setting(settings, "inside", 1440));
    const QString outside = inch_text(setting(settings, "outside", 1440));
    const double gutter_twips = setting(settings, "gutter", 0);
    const QString gutter = inch_text(gutter_twips);
    // The margins are compared as rounded text, so differences too small to display do not count:
    // 1440 and 1440.4 twips both read "1" and still give "all sides".
    texts.margins = top == bottom && top == inside && top == outside
                        ? QStringLiteral("Margins: ") + top + QStringLiteral("\" all sides")
                        : QStringLiteral("Margins: Custom");
    // The gutter is added to either form: four margins of 1440 with a gutter of 360 read 1" all
    // sides, then Gutter 0.25".
    if (gutter_twips != 0) texts.margins += QStringLiteral(" · Gutter ") + gutter + u'"';
    texts.margins += QStringLiteral("  ▾");

    QStringList tip = {QStringLiteral("Page margins"), QStringLiteral("Top: ") + top + QStringLiteral(" in"),
                       QStringLiteral("Bottom: ") + bottom + QStringLiteral(" in")};
    // The inside and outside settings serve both kinds of manuscript; outside a book they are
    // labelled left and right.
    if (input.document_type == QLatin1String("book")) {
        tip << QStringLiteral("Inside: ") + inside + QStringLiteral(" in")
            << QStringLiteral("Outside: ") + outside + QStringLiteral(" in");
        if (gutter_twips != 0) tip << QStringLiteral("Gutter: ") + gutter + QStringLiteral(" in");
    } else {
        tip << QStringLiteral("Left: ") + inside + QStringLiteral(" in")
            << QStringLiteral("Right: ") + outside + QStringLiteral(" in");
    }
    // The empty entry becomes a blank line before the hint once the list is joined.
    tip << QString() << QStringLiteral("Click to open Page Setup");
    texts.margin_tip = tip.join(u'\n');

    texts.window_title = (input.dirty ? QStringLiteral("● ") : QString()) + input.title + QStringLiteral(" — Evrelle");
    return texts;
}

// A text that fits comes back unchanged, and SaveStatusLabel relies on that to tell whether it
// needs a tool tip.
QString elided_status(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = QStringLiteral("…");
    QString cut = metrics.elidedText(text, Qt::ElideRight, width);
    // Qt's own ellipsis comes off first, so that the length of the cut is also the index of the
    // first character left out.
    if (cut.endsWith(ellipsis)) cut.chop(ellipsis.size());
    // A word cut in two reads as another word: the cut goes back to where a word ended.
    if (cut.size() < text.size() && !text.at(cut.size()).isSpace()) {
        // "Unsaved changes" cut to "Unsaved chan" goes back to the space at index 7 and leaves
        // "Unsaved". Without a space the index is -1, raised to 0, and nothing remains before the
        // ellipsis.
        const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
        cut.truncate(std::max<qsizetype>(space, 0));
    }
    while (cut.endsWith(QLatin1Char(' ')) || cut.endsWith(QChar(0x00B7))) cut.chop(1);
    return cut + ellipsis;
}

}  // namespace evrelle::shell

// ---- the window's status bar ----

namespace evrelle::shell {
namespace {

// The save status gives way when the bar is short of room: shown cut after a whole word, the whole
// text in its tool tip and, as a label's text, read whole by screen readers.
class SaveStatusLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A plain label asks for room for its whole text, which would keep the bar from squeezing it.
    // Capping the minimum at 16 "x" widths allows that; a shorter text keeps its smaller width.
    QSize minimumSizeHint() const override {
        const QSize hint = QLabel::minimumSizeHint();
        return {std::min(hint.width(), fontMetrics().horizontalAdvance(QLatin1Char('x')) * 16), hint.height()};
    }

protected:
    // Draws the text itself instead of calling QLabel, which would clip it in mid-word. The cut is
    // worked out at each paint, so it follows a resize without further code.
    void paintEvent(QPaintEvent*) override {
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QString shown = elided_status(text(), fontMetrics(), room.width());
        const QString tip = shown == text() ? QString() : text();
        // Setting a tool tip sends the widget an event, so it is set only when it differs, not at
        // each paint.
        if (toolTip() != tip) setToolTip(tip);
        QPainter painter(this);
        // drawItemText does not mirror by itself; visualAlignment turns the alignment round for
        // right-to-left layouts.
        style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

}  // namespace

// Must run before update_status, which writes to these widgets without checking that they exist.
void MainWindow::build_status_bar() {
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    // The bar takes ownership of the label. Stretch 1 gives it the room left over by the permanent
    // widgets.
    statusBar()->addWidget(status_, 1);
    // Qt hides the count for a message only while the count is on screen, and puts it back
    // whenever the bar lays itself out again; so the count gives way to a message itself.
    QObject::connect(statusBar(), &QStatusBar::messageChanged, status_,
                     [label = status_](const QString& message) { label->setVisible(message.isEmpty()); });
    const auto page_button = [this](const QString& name, const QString& tip) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        // A click leaves the keyboard focus where it was, so the caret stays usable.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        // The visible text changes with the settings; the accessible name stays fixed.
        button->setAccessibleName(name);
        button->setToolTip(tip);
        QObject::connect(button, &QToolButton::clicked, button, [this] {
            run_guarded(QStringLiteral("Page setup"), [this] { dialogs_.page_setup(); });
        });
        return button;
    };
    page_size_status_ = page_button(QStringLiteral("Page size"), QStringLiteral("Click to change page size"));
    margin_status_ = page_button(QStringLiteral("Page margins"), QStringLiteral("Click to change page margins"));
    // Permanent widgets stay visible during a temporary message, unlike the count.
    statusBar()->addPermanentWidget(page_size_status_);
    statusBar()->addPermanentWidget(margin_status_);
    save_status_ = new SaveStatusLabel(QStringLiteral("New book · not yet saved"));
    // With automatic detection, a status resembling markup would be measured as rich text although
    // paintEvent draws it plain.
    save_status_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(save_status_);
}

void MainWindow::update_status() {
    if (hooks_.update_indicator) hooks_.update_indicator(*this);
    // The session and its editor are used unchecked, so this may be called only while an active
    // session with an editor exists.
    DocumentSession& session = *active_session_;
    editor::PagedEditor& writing = *session.editor();
    const model::ProjectRecord& record = session.project();

    StatusInput input;
    input.word_count = session.word_count();
    input.session_start = session.session_start();
    input.dirty = session.dirty();
    input.session_status = session.save_status().text();
    input.title = session.title();
    input.document_type = json_text(record.manifest, "documentType");
    input.settings = record.settings;
    input.dragging = writing.dragging();
    // Words are not counted during a drag, when the selection keeps changing and status_texts
    // would not show the number.
    if (!input.dragging && writing.core().cursor().hasSelection())
        input.selected_words = session.word_counts().selection(writing.core().cursor());
    layout::BookLayout& pages = writing.core().page_layout();
    // The layout numbers pages from 0, the status bar from 1.
    input.page = pages.body_to_page(writing.core().cursor_body_rect().topLeft()).page + 1;
    input.pages = pages.pages();
    input.pages_counted = pages.complete();
    const StatusTexts texts = status_texts(input);

    save_status_->setText(texts.save_status);
    if (QAction* numbers = menus_.page_numbers_action) {
        // Setting the check mark would otherwise emit toggled, as if the user had switched page
        // numbers.
        const QSignalBlocker blocker(numbers);
        numbers->setChecked(page_numbers_enabled(record.settings));
    }
    if (QAction* spelling = commands_.find(QStringLiteral("Spellcheck (English, US)"))) {
        // The check mark shows the active session's own checker.
        const QSignalBlocker blocker(spelling);
        const editor::Spellchecker* checker = writing.overlay_view().spellchecker();
        // Without a checker the action is greyed out and its check mark stays as it was.
        spelling->setEnabled(checker != nullptr);
        if (checker) spelling->setChecked(checker->enabled());
    }
    status_->setText(texts.status);
    page_size_status_->setText(texts.page_size);
    page_size_status_->setToolTip(texts.page_size_tip);
    margin_status_->setText(texts.margins);
    margin_status_->setToolTip(texts.margin_tip);
    // Another workspace page (the author hub, Format inside it) keeps its own title; the
    // manuscript's comes back with the writing workspace.
    if (main_workspace_ && main_workspace_->currentWidget() != workspace_splitter_) write_window_title_ = texts.window_title;
    else setWindowTitle(texts.window_title);
}

}  // namespace evrelle::shell
