/*
 * Shows repetition findings as painted cards and turns the author's answers into calls to the
 * host. set_findings stores the records and the model reads them through a pointer; the delegate
 * asks the model for each excerpt, which is worked out on first use and kept until the next reset.
 * The list measures its cards to set its own height. Buttons act on the current row, so one set of
 * them serves the whole list. Ignoring or allowing does not remove a row here: `changed_` is
 * called, and the rows change when the host calls set_findings again.
 */
#include "aids/repetition_review.h"

#include "aids/exemption_dialog.h"
#include "publish/publish_look.h"
#include "shell/command_registry.h"
#include "theme/author_theme.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QGridLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <vector>

namespace evrelle::aids {

namespace at = workspace::author_theme;

// Works in UTF-32 because the finding counts code points, then converts piece by piece so that
// start and end come out as QString positions. For the context "😀 the the end" with matched text
// "the the" and offset 2, the first piece is 3 UTF-16 units long, so start is 3 and end is 10, not
// 2 and 9.
RepetitionExcerpt repetition_excerpt(const Json& finding) {
    const std::u32string context = json_text(finding, "context").toStdU32String();
    const std::u32string matched = json_text(finding, "matchedText").toStdU32String();
    size_t offset = 0;
    const Json& given = json_member(finding, "contextOffset", null_json());
    // A negative offset counts as 0. A value that is missing or not an integer falls to the search
    // below.
    if (given.is_number_integer()) {
        offset = size_t(std::max<qint64>(0, given.get<qint64>()));
    } else {
        const size_t found = context.find(matched);
        offset = found == std::u32string::npos ? 0 : found;
    }
    // Clamping the offset before adding the match length keeps both ends inside the context. With
    // 20 code points and offset 25, both become 20 and the marked range is empty.
    offset = std::min(offset, context.size());
    const size_t end = std::min(context.size(), offset + matched.size());
    const auto utf16 = [&](size_t from, size_t to) { return QString::fromUcs4(context.data() + from, qsizetype(to - from)); };
    RepetitionExcerpt excerpt;
    excerpt.text = utf16(0, offset);
    excerpt.start = int(excerpt.text.size());
    excerpt.text += utf16(offset, end);
    excerpt.end = int(excerpt.text.size());
    excerpt.text += utf16(end, context.size());
    return excerpt;
}

namespace {

constexpr int CARD_GAP = 8;        // between two cards
constexpr int PADDING = 16;        // inside a card
// The heading holds a 20 pixel title line at the top and an 18 pixel subtitle that starts at 21,
// so it ends at 39 of these 40 pixels.
constexpr int HEADING = 40;        // glyph, title and subtitle
constexpr int TEXT_GAP = 8;        // heading to excerpt
constexpr int MOST_SHOWN = 460;    // the list's height before it scrolls
constexpr const char* SUBTITLE = "Possible accidental repetition";
constexpr const char* EXCERPT_COLOR = "#594838";
constexpr const char* MARK_COLOR = "#f5d49a";

// Sizes are set in pixels because the card's layout is in pixels too. sizeHint and paint must ask
// for the same excerpt size, or the measured height no longer fits the drawn text.
QFont sized(const QFont& base, int pixels, bool bold = false) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The excerpt laid out in `width` pixels, its repetition marked.
void lay_out(QTextLayout& layout, const RepetitionExcerpt& excerpt, const QFont& font, int width) {
    QString text = excerpt.text;
    // QTextLayout breaks a line at the line separator character but not at a line feed. Both are
    // one UTF-16 unit, so the excerpt's start and end stay valid after the replacement.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    // A word wider than the card is broken inside, so it cannot run out past the card's edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QTextLayout::FormatRange mark;
    mark.start = excerpt.start;
    mark.length = excerpt.end - excerpt.start;
    mark.format.setBackground(QColor(QLatin1String(MARK_COLOR)));
    layout.setFormats({mark});
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. Each line is placed below the
    // sum of the heights before it; without setPosition they would all be drawn on top of each
    // other.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(40, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

}  // namespace

class RepetitionFindingsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps the address of `findings` and no copy, so the caller's object must stay in place while
    // the model is used. The excerpts are emptied here because they belong to the old rows by
    // number.
    void reset(const Json& findings) {
        beginResetModel();
        findings_ = &findings;
        excerpts_.assign(findings.size(), std::nullopt);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent means a question about a card's children, and a flat list has none.
        // Before the first reset the count is 0.
        return parent.isValid() || !findings_ ? 0 : int(findings_->size());
    }
    const Json& finding(int row) const { return (*findings_)[size_t(row)]; }
    // Measuring and painting both need the excerpt, and painting repeats often, so it is computed
    // once per row. The returned reference holds until the next reset. The row is not checked
    // here.
    const RepetitionExcerpt& excerpt(int row) const {
        auto& kept = excerpts_[size_t(row)];
        if (!kept) kept = repetition_excerpt(finding(row));
        return *kept;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Json& record = finding(index.row());
        if (role == Qt::DisplayRole) return json_text(record, "matchedText");
        // Cards are painted by the delegate, so a screen reader gets their whole content from this
        // role: the words, the subtitle and the excerpt.
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("%1. %2: %3")
                .arg(json_text(record, "matchedText"), QLatin1String(SUBTITLE), excerpt(index.row()).text);
        return {};
    }

private:
    const Json* findings_ = nullptr;
    mutable std::vector<std::optional<RepetitionExcerpt>> excerpts_;
};

namespace {

// Paints each finding as the review's card: the book glyph, the repeated words, the subtitle and the
// excerpt; the current card has an accent border.
class FindingCard : public QStyledItemDelegate {
public:
    explicit FindingCard(const RepetitionFindingsModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    // Lays the excerpt out just to learn its height. The gap to the next card is part of the row:
    // an excerpt 34 pixels high gives 8 + 32 + 40 + 8 + 34 = 122.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = text_width(option);
        QTextLayout layout;
        lay_out(layout, model_.excerpt(index.row()), sized(option.font, 14), width);
        const int text = int(std::ceil(layout.boundingRect().height()));
        return {width + 2 * PADDING, CARD_GAP + 2 * PADDING + HEADING + TEXT_GAP + text};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half pixels put the thin border on pixel centres, where antialiasing keeps it sharp.
        // The gap counted in sizeHint is taken off at the bottom, so it stays unpainted between
        // cards.
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - CARD_GAP);
        // The focus state goes away when the author moves to a button, but the selection remains,
        // so the card the buttons act on keeps its accent border.
        const bool current = option.state & QStyle::State_HasFocus ||
                             (option.state & QStyle::State_Selected);
        painter->setPen(QPen(QColor(QLatin1String(current ? at::ACCENT : at::BORDER)), current ? 1.5 : 1.0));
        painter->setBrush(QColor(QLatin1String(at::SURFACE)));
        painter->drawRoundedRect(card, 10, 10);

        const QPoint origin = option.rect.topLeft() + QPoint(PADDING, PADDING);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The glyph is kept between paints and drawn anew when the device pixel ratio differs, as
        // it can after a move to another screen.
        if (glyph_.isNull() || glyph_.devicePixelRatio() != ratio)
            glyph_ = publish::glyph(QStringLiteral("book"), QColor(QLatin1String(publish::GLYPH_COLOR)), ratio);
        painter->drawPixmap(origin, glyph_);

        const int text_left = origin.x() + 34;
        // The title gets what is left beside the glyph. In a row 400 pixels wide starting at 0,
        // text_left is 50 and the right edge is 399 - 16 = 383, which leaves 333.
        const int width = option.rect.right() - PADDING - text_left;
        const QFont title_font = sized(option.font, 15, true);
        painter->setFont(title_font);
        painter->setPen(QColor(QLatin1String(at::TEXT)));
        const QString title = QFontMetrics(title_font).elidedText(
            json_text(model_.finding(index.row()), "matchedText"), Qt::ElideRight, width);
        painter->drawText(QRect(text_left, origin.y(), width, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->setFont(sized(option.font, 13));
        painter->setPen(QColor(QLatin1String(at::MUTED)));
        painter->drawText(QRect(text_left, origin.y() + 21, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QLatin1String(SUBTITLE));

        QTextLayout layout;
        lay_out(layout, model_.excerpt(index.row()), sized(option.font, 14), text_width(option));
        painter->setPen(QColor(QLatin1String(EXCERPT_COLOR)));
        layout.draw(painter, QPointF(origin.x(), origin.y() + HEADING + TEXT_GAP));
        painter->restore();
    }

private:
    // sizeHint and paint both take the width from the viewport, so the excerpt wraps at the same
    // places in both. A viewport of 500 pixels gives 468 for the text.
    static int text_width(const QStyleOptionViewItem& option) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int outer = view ? view->viewport()->width() : option.rect.width();
        return std::max(40, outer - 2 * PADDING);
    }

    const RepetitionFindingsModel& model_;
    mutable QPixmap glyph_;
};

// A list as tall as its cards up to a limit; it measures again when its width changes.
class FindingsList : public QListView {
public:
    using QListView::QListView;

    // Adds up card heights only until the limit is reached, so a long list is not measured to its
    // end here. With cards of 122 pixels the loop stops after the fourth, at 488, and the list
    // gets 460 plus its frame. Without rows the list is hidden.
    void fit() {
        int height = 0;
        for (int row = 0; row < model()->rowCount() && height < MOST_SHOWN; ++row) height += sizeHintForRow(row);
        setFixedHeight(std::min(height, MOST_SHOWN) + 2 * frameWidth());
        setVisible(model()->rowCount() > 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        // Only a new width changes how the excerpts wrap. Without this test the height that fit()
        // sets would call fit() again.
        if (event->oldSize().width() != event->size().width()) fit();
    }
};

}  // namespace

RepetitionReview::RepetitionReview(const ExemptionOwner& owner, std::function<void(const Json&)> navigate,
                                   std::function<void()> changed)
    : owner_(owner), navigate_(std::move(navigate)), changed_(std::move(changed)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto [frame, body] = publish::card(
        QStringLiteral("Repeated-word review"),
        QStringLiteral("Review nearby repeated words that may be unintentional. Common grammatical repetitions and "
                       "clear dialogue or emphasis are ignored."),
        QStringLiteral("book"), this);
    layout->addWidget(frame);

    model_ = new RepetitionFindingsModel(this);
    // Hands the model the address of the `findings_` member. set_findings later assigns to that
    // same member, so the pointer stays right.
    model_->reset(findings_);
    auto* list = new FindingsList(frame);
    list_ = list;
    list_->setObjectName(QStringLiteral("RepetitionList"));
    list_->setAccessibleName(QStringLiteral("Repetitions"));
    list_->setModel(model_);
    list_->setItemDelegate(new FindingCard(*model_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->hide();
    body->addWidget(list_);

    actions_ = new QWidget(frame);
    auto* grid = new QGridLayout(actions_);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* go = new QPushButton(QStringLiteral("Go to Text"), actions_);
    auto* once = new QPushButton(QStringLiteral("Ignore Once"), actions_);
    allow_ = new QPushButton(actions_);
    grid->addWidget(go, 0, 0);
    grid->addWidget(once, 0, 1);
    grid->addWidget(allow_, 1, 0);
    actions_->hide();
    body->addWidget(actions_);

    const QString title = QStringLiteral("Repeated Words");
    // Makes a click handler for an answer that needs a finding. The current finding is looked up
    // at the click, not when the handler is made, and without one nothing happens.
    const auto on_current = [this](void (RepetitionReview::*answer)(const Json&)) {
        return [this, answer] {
            if (const auto finding = current_finding()) (this->*answer)(*finding);
        };
    };
    const auto go_to = [this](const Json& finding) {
        if (navigate_) navigate_(finding);
    };
    connect(go, &QPushButton::clicked, this, shell::guarded(title, [this, go_to] {
                if (const auto finding = current_finding()) go_to(*finding);
            }));
    connect(once, &QPushButton::clicked, this, shell::guarded(title, on_current(&RepetitionReview::ignore)));
    connect(allow_, &QPushButton::clicked, this, shell::guarded(title, on_current(&RepetitionReview::allow)));
    // Enter on a card goes to its text, as its first answer does.
    connect(list_, &QAbstractItemView::activated, this, shell::guarded(title, [this, go_to](const QModelIndex& index) {
                if (index.isValid() && index.row() < int(findings_.size())) go_to(findings_[size_t(index.row())]);
            }));
    // The selection model exists only once setModel has been called, and another setModel would
    // replace it, so this connection has to come after it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { show_current(); });

    // This button sits outside `actions_`, so the exemptions can be managed when there are no
    // findings as well.
    auto* manage = new QPushButton(QStringLiteral(u"Repeated-word exemptions\u2026"), frame);
    body->addWidget(manage, 0, Qt::AlignLeft);
    connect(manage, &QPushButton::clicked, this,
            shell::guarded(title, [this] { manage_exemptions(owner_, this, changed_); }));
}

RepetitionReview::~RepetitionReview() = default;

void RepetitionReview::set_findings(const Json& findings) {
    // Anything that is not an array counts as no findings. The model must be reset right after the
    // assignment, because its rows and excerpts still describe the old records.
    findings_ = findings.is_array() ? findings : Json::array();
    model_->reset(findings_);
    static_cast<FindingsList*>(list_)->fit();
    set_current_row(0);
    // Needed for an empty list: set_current_row(0) then returns early, and this call is what hides
    // the answers.
    show_current();
}

// With findings but no current index in the view the first row counts, so the answers have
// something to act on whenever they are shown.
int RepetitionReview::current_row() const {
    if (findings_.empty()) return -1;
    const QModelIndex index = list_->currentIndex();
    return index.isValid() ? index.row() : 0;
}

void RepetitionReview::set_current_row(int row) {
    if (row < 0 || row >= int(findings_.size())) return;
    list_->setCurrentIndex(model_->index(row));
}

// Returns a copy on purpose. An answer may call `changed_`, and the host then replaces `findings_`
// while the answer is still using its record.
std::optional<Json> RepetitionReview::current_finding() const {
    const int row = current_row();
    if (row < 0) return std::nullopt;
    return findings_[size_t(row)];
}

void RepetitionReview::show_current() {
    const auto finding = current_finding();
    actions_->setVisible(bool(finding));
    if (!finding) return;
    allow_->setText(QStringLiteral("Allow \"%1\"").arg(json_text(*finding, "pair")));
    // The shared answers name the card they act on for assistive technology.
    const QString words = json_text(*finding, "matchedText");
    for (QPushButton* answer : actions_->findChildren<QPushButton*>())
        answer->setAccessibleDescription(QStringLiteral("For \"%1\"").arg(words));
}

// Only notes the id in the shared set. Nothing in this panel filters by that set, so the card goes
// when the host supplies findings without it.
void RepetitionReview::ignore(const Json& finding) {
    ignored->insert(json_text(finding, "id"));
    if (changed_) changed_();
}

// `changed_` runs only after the pair was stored. After a refusal shown to the author the list
// stays as it was.
void RepetitionReview::allow(const Json& finding) {
    if (allow_pair(owner_, this, json_text(finding, "pair")) && changed_) changed_();
}

}  // namespace evrelle::aids

#include "moc_repetition_review.cpp"
