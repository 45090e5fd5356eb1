/*
 * Reads display values out of stored reader comments and gives a list widget smooth wheel
 * scrolling. The comment helpers share field_text, which turns a missing or unsuitable member into
 * an empty string that they replace with a fallback. _split_feedback finds the kind that
 * is_issue_kind then judges. In SmoothListWidget the wheel handler moves target_ and lets one
 * animation carry the scroll bar there; touchpad, slider and navigation keys stop that animation
 * first, so the two don't fight over the bar.
 */
#include "reader_integration/ui/feedback_support.h"

#include "common/text.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace evrelle::reader {

namespace {

// A member as display text: strings as they are, numbers written out, anything else empty.
QString field_text(const Json& comment, std::string_view key) {
    const Json& value = json_member(comment, key, null_json());
    if (value.is_string()) return json_text(value);
    if (value.is_number() || value.is_boolean()) return to_qstring(value.dump());
    return {};
}

// The forms with the variation selector U+FE0F come before their bare twins. Were a bare form
// removed first, its selector would stay behind in the line and no kind would match.
const QString& kind_symbol(size_t index) {
    static const std::array<QString, 12> symbols{
        QString::fromUtf8("\U0001F4AC"), QString::fromUtf8("\U0001F4DD"), QString::fromUtf8("\u270F\uFE0F"),
        QString::fromUtf8("\u270F"),     QString::fromUtf8("\u26A0\uFE0F"), QString::fromUtf8("\u26A0"),
        QString::fromUtf8("\u2753"),     QString::fromUtf8("\u2754"),     QString::fromUtf8("\u2764\uFE0F"),
        QString::fromUtf8("\u2764"),     QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\U0001F4A1")};
    return symbols[index];
}

QString kind_of_line(const QString& line) {
    static const std::array<std::pair<const char*, const char*>, 11> kinds{{{"comment", "Comment"},
                                                                            {"possible typo", "Possible typo"},
                                                                            {"typo", "Possible typo"},
                                                                            {"confusing", "Confusing"},
                                                                            {"question", "Question"},
                                                                            {"suggestion", "Suggestion"},
                                                                            {"loved this", "Loved this"},
                                                                            {"love this", "Loved this"},
                                                                            {"favorite", "Loved this"},
                                                                            {"needs work", "Needs work"},
                                                                            {"unclear", "Confusing"}}};
    QString text = line.trimmed();
    for (size_t index = 0; index < 12; ++index) text.remove(kind_symbol(index));
    text = text.trimmed().toLower();
    // The whole cleaned line must equal a key: "✏ Typo" becomes "typo" and gives "Possible typo",
    // while "Typo in line two" gives nothing and stays part of the comment.
    for (const auto& [key, kind] : kinds)
        if (text == QLatin1String(key)) return QString::fromLatin1(kind);
    return {};
}

}  // namespace

// The reference points into the comment itself or to a static empty string, so it holds only while
// that comment lives unchanged.
const std::string& stored_text(const OrderedJson& comment, const char* key) {
    static const std::string none;
    const auto found = comment.find(key);
    return found != comment.end() && found->is_string() ? found->get_ref<const std::string&>() : none;
}

// Takes the first and last words: "Mary Ann Lee" gives "ML". A single word gives its first two
// letters, "Ada" becoming "AD".
QString _initials(const QString& name) {
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = name.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("?");
    if (words.size() == 1) return words.front().left(2).toUpper();
    return (words.front().left(1) + words.back().left(1)).toUpper();
}

QString _reader_name(const Json& comment) {
    const QString name = field_text(comment, "reader_name").trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown reader") : name;
}

QString reader_initials(const Json& comment) {
    const QString name = field_text(comment, "reader_name").trimmed();
    // The one-word fallback gives "UN"; going through _reader_name would give "UR", from "Unknown
    // reader".
    return _initials(name.isEmpty() ? QStringLiteral("Unknown") : name);
}

QString _reader_key(const Json& comment) {
    // The first id that isn't empty wins. The prefixes keep an id from meeting an equal name, and
    // comments with neither id nor name all share one key.
    for (const char* key : {"reader_id", "readerId", "user_id"}) {
        const QString id = field_text(comment, key);
        if (!id.isEmpty()) return QStringLiteral("id:") + id;
    }
    return QStringLiteral("name:") + casefold(_reader_name(comment));
}

QString _book_title(const Json& comment) {
    const QString title = field_text(comment, "document_title").trimmed();
    return title.isEmpty() ? QStringLiteral("Untitled manuscript") : title;
}

QString _book_key(const Json& comment) {
    // The id stays without a prefix, so it equals the project id under which the inbox files the
    // same book in its filter.
    const QString id = field_text(comment, "document_id");
    if (!id.isEmpty()) return id;
    return QStringLiteral("title:") + casefold(_book_title(comment));
}

// "Typo\nShould be their" gives {"Possible typo", "Should be their"}; the single line "Question"
// gives {"Question", ""}. When the first line names no kind, the text stays whole and the kind
// comes from a member, or is "Comment".
std::pair<QString, QString> _split_feedback(const Json& comment) {
    // Every line break Qt knows of, carriage returns and the Unicode separators included.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x0B\\x0C\\x1C\\x1D\\x1E\\x85\\x{2028}\\x{2029}]"));
    const QString raw = field_text(comment, "comment").trimmed();
    if (!raw.isEmpty()) {
        // The pattern tries the pair \r\n first, so it counts as one break and leaves no empty
        // line between two lines.
        QStringList lines = raw.split(breaks);
        const QString kind = kind_of_line(lines.front());
        if (!kind.isEmpty()) {
            lines.removeFirst();
            return {kind, lines.join(u'\n').trimmed()};
        }
    }
    for (const char* key : {"kind", "annotation_type", "feedback_type", "type"}) {
        const QString explicit_kind = field_text(comment, key);
        if (explicit_kind.isEmpty()) continue;
        const QString trimmed = explicit_kind.trimmed();
        // A member of white space alone ends the search with the kind "Comment"; an empty one
        // passes the turn to the next key.
        if (trimmed.isEmpty()) break;
        return {trimmed.left(1).toUpper() + trimmed.mid(1), raw};
    }
    return {QStringLiteral("Comment"), raw};
}

bool is_issue_kind(const QString& kind) {
    const QString lower = kind.toLower();
    // Fragments match anywhere in the kind, so "confus" covers both "Confusing" and "Confused by
    // this".
    for (const char* word : {"typo", "confus", "unclear", "issue", "needs work", "error", "correction"})
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

QLabel* plain_label(const QString& text, const char* object_name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* wrapped_label(const QString& text, const char* object_name, QWidget* parent) {
    QLabel* label = plain_label(text, object_name, parent);
    label->setWordWrap(true);
    return label;
}

bool _is_issue(const Json& comment) { return is_issue_kind(_split_feedback(comment).first); }

SmoothListWidget::SmoothListWidget(QWidget* parent) : QListWidget(parent) {
    // The scroll bar must count pixels, because WHEEL_DISTANCE is added straight to its value; by
    // item, 82 would mean rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(16);
    animation_ = new QPropertyAnimation(bar, "value", this);
    animation_->setDuration(ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    target_ = bar->value();
    // Once the author takes hold of the slider the glide must end, or its next step would pull the
    // handle away.
    connect(bar, &QScrollBar::sliderPressed, this, &SmoothListWidget::settle);
}

void SmoothListWidget::settle() {
    animation_->stop();
    target_ = verticalScrollBar()->value();
}

void SmoothListWidget::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Pixel deltas already scroll smoothly. The target follows the bar afterwards, so that
    // target() doesn't report the end of an abandoned glide.
    if (!event->pixelDelta().isNull()) {
        animation_->stop();
        QListWidget::wheelEvent(event);
        target_ = bar->value();
        return;
    }
    const int angle = event->angleDelta().y();
    if (angle == 0) {
        QListWidget::wheelEvent(event);
        return;
    }
    // During a glide the next notch counts from the target, not from the bar. From 100, one notch
    // down (angle -120) aims at 182; a second one while the bar is still on its way aims at 264.
    const int base = animation_->state() == QAbstractAnimation::Running ? target_ : bar->value();
    const int distance = int(std::nearbyint(angle / 120.0 * WHEEL_DISTANCE));
    // The limit keeps notches beyond the end from piling up, which a turn back would first have to
    // undo.
    target_ = std::clamp(base - distance, bar->minimum(), bar->maximum());
    animation_->stop();
    animation_->setStartValue(bar->value());
    animation_->setEndValue(target_);
    animation_->start();
    event->accept();
}

void SmoothListWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The glide stops before the base class moves the list; otherwise its next step would
        // overwrite the position the key led to.
        settle();
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace evrelle::reader

#include "moc_feedback_support.cpp"
