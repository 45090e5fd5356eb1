/*
 * Turns one reader comment, held as JSON, into what the feedback inbox shows of it. The free
 * functions work out its submission time, its source and the passage with its surroundings; the
 * row widget fills its labels from the comment when it is built and keeps no link to it. After
 * that only the unread dot and the selected state change. Rows are styled through object names and
 * properties, so the sheet from inbox_row_style() has to be set on a widget above them.
 */
#include "reader_integration/ui/inbox_rows.h"

#include "common/local_time.h"
#include "common/text.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/feedback_support.h"
#include "theme/author_theme.h"
#include "theme/plain_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::reader {

namespace {

// A whole run of breaks becomes one space: "a\r\nb" turns into "a b", with a single space.
QString one_line(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

// The comment's text member, or empty when it is missing or not text.
QString text_of(const Json& object, std::string_view key) { return json_text(object, key); }

// Cut with "…" to the width it is given, line breaks as spaces, the whole text as tool tip.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, const char* name, QWidget* parent) : QLabel(parent), full_(one_line(text)) {
        setObjectName(QString::fromLatin1(name));
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        // Ignored makes the layout disregard the text's width, so a long title cannot push its
        // neighbors out and the text set on each resize cannot ask for another width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        workspace::set_plain_tooltip(this, full_);
        setText(full_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cuts from full_ each time, not from the text on show, so a label that grows again gets
        // its words back.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(20, width())));
    }

private:
    QString full_;
};

// The 19px radius is half of the 38px the initials label is fixed at, which makes it a circle;
// change the two together. The bracketed selectors match the dynamic properties that InboxRow
// sets.
const QString ROW_STYLE = QStringLiteral(
    "QFrame#inboxRow { background: %1; border: 1px solid transparent; border-radius: 8px; }"
    "QFrame#inboxRow[selected=\"true\"] { background: #fff1e5; border: 1px solid #e7a77e; border-left: 3px solid %2; }"
    "QLabel#inboxInitials { background: #a65327; color: white; border-radius: 19px; font-weight: 700; }"
    "QLabel#inboxReader { font-size: 13px; font-weight: 600; color: %3; }"
    "QLabel#inboxBook { font-size: 12px; font-style: italic; color: %4; }"
    "QLabel#inboxPreview, QLabel#inboxTime { font-size: 12px; color: %4; }"
    "QLabel#inboxDate { font-size: 11px; color: %4; }"
    "QLabel#inboxDot { color: %2; }"
    "QLabel#inboxBadge { color: %2; background: #fff5ec; border-radius: 6px; padding: 1px 6px; font-size: 10px; font-weight: 700; }"
    "QLabel#inboxBadge[issue=\"true\"] { color: #a33a32; background: #fff0ed; }");

}  // namespace

QString inbox_row_style() {
    using namespace workspace::author_theme;
    return ROW_STYLE.arg(QString::fromLatin1(SURFACE), QString::fromLatin1(ACCENT), QString::fromLatin1(TEXT),
                         QString::fromLatin1(MUTED));
}

std::optional<QDateTime> submitted_time(const Json& comment) {
    // The reader's own time: the program stores the comment only when a sync fetches it, seconds
    // or minutes later, and comments fetched together would all read as one moment.
    QString text = text_of(comment, "created_at");
    // The fallback is for an empty or absent created_at only; one that is present but cannot be
    // parsed gives no time.
    if (text.isEmpty()) text = text_of(comment, "submitted_at");
    if (text.isEmpty()) return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        // Six-digit fractions, as the journal writes them.
        static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
        // Keeps the first three digits and drops the rest: "09:05:00.123456Z" is parsed as
        // "09:05:00.123Z".
        moment = QDateTime::fromString(QString(text).replace(fraction, QStringLiteral("\\1")), Qt::ISODateWithMs);
    }
    if (!moment.isValid()) return std::nullopt;
    return moment.toLocalTime();
}

QString submitted_line(const QDateTime& time) { return QStringLiteral("Submitted ") + local_time_text(time); }

std::pair<QString, QString> row_time(const QDateTime& time) { return {local_clock_text(time), local_date_text(time)}; }

QString feedback_source(const Json& comment) {
    QString source = text_of(comment, "feedback_source");
    if (source.isEmpty()) source = text_of(comment, "source");
    return source == u"published" || source == u"regular_reading" ? QStringLiteral("published") : QStringLiteral("beta");
}

// The comment's own fields go in first, so an early return hands back those. A snapshot replaces
// the surrounding text only after the checks on it have passed, and supplies a chapter only when
// the comment names none.
AnchorDetails anchor_details(const ReaderStore& store, const Json& comment) {
    AnchorDetails details;
    details.chapter = text_of(comment, "chapter_title");
    if (details.chapter.isEmpty()) details.chapter = text_of(comment, "chapter");
    details.before = text_of(comment, "text_before");
    details.after = text_of(comment, "text_after");
    try {
        const std::optional<OrderedJson> stored = store.snapshot(text_of(comment, "snapshot_id"));
        if (!stored) return details;
        const Json snapshot = to_sorted(*stored);
        // Another document, reader or author could have the same words at the same offsets, so all
        // three ids have to agree.
        if (text_of(snapshot, "document_id") != text_of(comment, "document_id") ||
            text_of(snapshot, "reader_id") != text_of(comment, "reader_id") ||
            text_of(snapshot, "author_id") != store.author_id())
            return details;
        const QString selected = text_of(comment, "selected_text");
        const Json& start_value = json_member(comment, "start_offset", null_json());
        const Json& end_value = json_member(comment, "end_offset", null_json());
        // An empty passage would match at any offset and prove nothing.
        if (selected.isEmpty() || !start_value.is_number_integer() || !end_value.is_number_integer()) return details;
        const QString content = text_of(snapshot, "content");
        const qint64 start = start_value.get<qint64>();
        const qint64 end = end_value.get<qint64>();
        // end is one past the passage, so it may equal the content's size. Offsets count QString's
        // UTF-16 units.
        if (start < 0 || end < start || end > content.size()) return details;
        if (content.mid(start, end - start) != selected) return details;

        static const QRegularExpression line_break(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
        // The context stays inside the passage's own line. With "One.\nShe ran home." and "ran" at
        // 9 to 12, the text before is cut after the break at 4 to "She ", and the text after is "
        // home.".
        QString before = content.left(start);
        const qsizetype last_break = before.lastIndexOf(line_break);
        if (last_break >= 0) before = before.mid(last_break + 1);
        // right() here and left() below both keep the end nearest the passage when the line
        // exceeds the limit.
        details.before = before.right(CONTEXT_CHARACTERS);
        QString after = content.mid(end);
        const qsizetype first_break = after.indexOf(line_break);
        if (first_break >= 0) after = after.left(first_break);
        details.after = after.left(CONTEXT_CHARACTERS);

        if (details.chapter.isEmpty()) {
            // Finds the nearest marker at or before the passage, in whatever order they come. With
            // markers at 0, 500 and 900 and a passage at 620, 500 wins. Starting at -1 lets a
            // marker at 0 count.
            qint64 best = -1;
            for (const Json& marker : json_member(snapshot, "chapter_markers", null_json())) {
                const Json& offset = json_member(marker, "offset", null_json());
                const QString title = text_of(marker, "title");
                if (!offset.is_number_integer() || title.isEmpty()) continue;
                const qint64 at = offset.get<qint64>();
                if (at < 0 || at > start || at <= best) continue;
                best = at;
                details.chapter = title;
            }
        }
    } catch (const std::exception&) {
        // A damaged snapshot keeps what was gathered so far.
    }
    return details;
}

QString context_html(const QString& before, const QString& passage, const QString& after) {
    // Each part is escaped before the join, so the span is the only markup in the result.
    return html_escape(before) + QStringLiteral("<span style=\"background-color:#f6ceb0; font-weight:600;\">") +
           html_escape(passage) + QStringLiteral("</span>") + html_escape(after);
}

InboxRow::InboxRow(const Json& comment, bool unread, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("inboxRow"));
    setFixedHeight(HEIGHT);
    const QString name = _reader_name(comment);
    const bool issue = _is_issue(comment);
    const QString badge = issue ? QStringLiteral("ISSUE") : QStringLiteral("COMMENT");
    const QString selected_text = text_of(comment, "selected_text");
    const QString preview = selected_text.isEmpty() ? _split_feedback(comment).second
                                                    : QStringLiteral("“") + selected_text + QStringLiteral("”");
    setAccessibleName(QStringList{name, _book_title(comment), badge}.join(QStringLiteral(", ")));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    QLabel* initials = plain_label(reader_initials(comment), "inboxInitials", this);
    initials->setFixedSize(38, 38);
    initials->setAlignment(Qt::AlignCenter);
    layout->addWidget(initials, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* top = new QHBoxLayout;
    auto* name_label = new ElidedLabel(name, "inboxReader", this);
    QLabel* badge_label = plain_label(badge, "inboxBadge", this);
    // The sheet's issue rule reads this property. It is set once, while the row is built, so it
    // needs no re-polish such as set_selected() does.
    badge_label->setProperty("issue", issue);
    dot_ = plain_label(QStringLiteral("●"), "inboxDot", this);
    top->addWidget(name_label, 1);
    top->addWidget(badge_label);
    top->addWidget(dot_);
    texts->addLayout(top);
    texts->addWidget(new ElidedLabel(_book_title(comment), "inboxBook", this));
    texts->addWidget(new ElidedLabel(preview, "inboxPreview", this));
    layout->addLayout(texts, 1);

    auto* times = new QVBoxLayout;
    times->setSpacing(2);
    const std::optional<QDateTime> time = submitted_time(comment);
    const auto [clock, date] = time ? row_time(*time) : std::pair<QString, QString>();
    QLabel* clock_label = plain_label(clock, "inboxTime", this);
    QLabel* date_label = plain_label(date, "inboxDate", this);
    for (QLabel* label : {clock_label, date_label}) {
        label->setFixedWidth(76);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Without a readable time both labels are hidden, and a hidden widget takes no room in the
        // layout, so the text column widens.
        label->setVisible(time.has_value());
        times->addWidget(label);
    }
    times->addStretch(1);
    layout->addLayout(times);
    set_unread(unread);
}

void InboxRow::set_unread(bool unread) { dot_->setVisible(unread); }

void InboxRow::set_selected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setProperty("selected", selected);
    // A property selector is evaluated when the widget is polished, so the new value shows only
    // after this pair. The check above spares that work when nothing changed.
    style()->unpolish(this);
    style()->polish(this);
}

void InboxRow::mousePressEvent(QMouseEvent* event) {
    // Emitted on the press, before the base class sees the event, so a directly connected slot
    // must not delete the row.
    if (event->button() == Qt::LeftButton) emit clicked();
    QFrame::mousePressEvent(event);
}

void InboxRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit activated();
    // QWidget's default handler passes a double click on to mousePressEvent(), so clicked is
    // emitted again after activated; whoever listens to clicked has to bear the repeat.
    QFrame::mouseDoubleClickEvent(event);
}

}  // namespace evrelle::reader

#include "moc_inbox_rows.cpp"
