#include "beta/ui/contact_list.h"

#include "beta/ui/beta_dash.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace evrelle::beta {

using namespace beta_dash;

namespace {

constexpr int PITCH = ContactList::ROW_HEIGHT + ContactList::ROW_SPACING;
// An idle turn builds rows for about this long before it lets the event loop go on.
constexpr qint64 IDLE_TURN_MS = 8;

void hide_and_delete(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

}  // namespace

struct ContactList::Row {
    int index = 0;
    QWidget* line = nullptr;
    Identity who{};
    QLabel* pill = nullptr;
    QPushButton* invite = nullptr;
    QPushButton* more = nullptr;

    QWidget* last_focus() const { return more ? static_cast<QWidget*>(more) : invite; }
};

ContactList::ContactList(ContactStep invite, OptionsStep options, QWidget* parent)
    : QScrollArea(parent), invite_(std::move(invite)), options_(std::move(options)) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its height comes from the dashboard: height to spare in the column goes to the column's
    // stretch, not to the card around the list (whose heading it pushed down).
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    // The list is a Tab stop of its own (arrow keys scroll it), so screen readers need its name.
    setAccessibleName(QStringLiteral("Reader List"));
    rows_host_ = new QWidget;
    rows_host_->installEventFilter(this);
    empty_ = label(QStringLiteral("No saved readers yet. Add your first reader above."), false, true);
    empty_->setParent(rows_host_);
    setWidget(rows_host_);
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    idle_->setInterval(0);
    connect(idle_, &QTimer::timeout, this, [this] { build_while_idle(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { build_in_sight(); });
}

ContactList::~ContactList() = default;

int ContactList::built() const {
    return int(std::count_if(rows_.begin(), rows_.end(), [](const std::unique_ptr<Row>& row) { return bool(row); }));
}

void ContactList::set_entries(std::vector<Entry> entries) {
    const bool same_contacts = std::equal(entries.begin(), entries.end(), entries_.begin(), entries_.end(),
                                          [](const Entry& one, const Entry& other) { return one.contact.id == other.contact.id; });
    entries_ = std::move(entries);
    if (same_contacts) {
        for (std::size_t index = 0; index < rows_.size(); ++index)
            if (rows_[index]) fill(*rows_[index], entries_[index]);
        return;
    }
    for (const std::unique_ptr<Row>& row : rows_)
        if (row) hide_and_delete(row->line);
    rows_.clear();
    rows_.resize(entries_.size());
    empty_->setVisible(entries_.empty());
    place_rows();
    build_in_sight();
    if (built() < int(rows_.size())) idle_->start();
}

void ContactList::set_invite_open(bool open) {
    if (open == invite_open_) return;
    invite_open_ = open;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (rows_[index]) update_enabled(*rows_[index], entries_[index]);
}

void ContactList::reveal(const QString& contact_id) {
    QTimer::singleShot(0, this, [this, contact_id] {
        for (std::size_t index = 0; index < entries_.size(); ++index)
            if (entries_[index].contact.id == contact_id) {
                ensureVisible(0, int(index) * PITCH + ROW_HEIGHT / 2, 0, ROW_HEIGHT / 2);
                build_in_sight();
                return;
            }
    });
}

void ContactList::build(int index) {
    auto made = std::make_unique<Row>();
    Row& row = *made;
    row.index = index;
    const Entry& entry = entries_[std::size_t(index)];
    row.line = new QWidget(rows_host_);
    auto* layout = new QHBoxLayout(row.line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    row.who = identity(entry.contact.name, entry.contact.email.value_or(QString()));
    row.who.frame->setMinimumHeight(ROW_HEIGHT);
    layout->addWidget(row.who.frame, 1);
    row.pill = status_pill(entry.status);
    layout->addWidget(row.pill);
    // The rows of one list of contacts keep their places, so a row's index names its contact.
    row.invite = action(QString(), [this, index] { invite_(entries_[std::size_t(index)].contact); }, QStringLiteral("send"));
    row.invite->setProperty("readerId", entry.contact.id);
    layout->addWidget(row.invite);
    rows_[std::size_t(index)] = std::move(made);
    // Screen readers list a parent's children in the order they were made: a row built after rows
    // below it moves in front of them, so the accessible tree reads in the list's order too.
    for (std::size_t later = std::size_t(index) + 1; later < rows_.size(); ++later)
        if (rows_[later]) {
            row.line->stackUnder(rows_[later]->line);
            break;
        }

    // Tab goes through the rows in the list's order, whichever were built first.
    QWidget* before = this;
    for (int earlier = index - 1; earlier >= 0; --earlier)
        if (rows_[std::size_t(earlier)]) {
            before = rows_[std::size_t(earlier)]->last_focus();
            break;
        }
    QWidget::setTabOrder(before, row.invite);
    fill(row, entry);
    row.line->setGeometry(0, index * PITCH, rows_host_->width(), ROW_HEIGHT);
    row.line->show();
}

void ContactList::fill(Row& row, const Entry& entry) {
    const QString& name = entry.contact.name;
    row.who.avatar->setText(initials(name));
    row.who.name->set_full_text(name);
    row.who.email->set_full_text(entry.contact.email.value_or(QString()));
    if (row.pill->text() != entry.status) {
        row.pill->setText(entry.status);
        row.pill->setProperty("tone", QLatin1String(tone(tone_of(entry.status)).name));
        // A changed property takes its rule only when the pill is polished again.
        row.pill->style()->unpolish(row.pill);
        row.pill->style()->polish(row.pill);
    }
    row.invite->setText(entry.invited ? QStringLiteral("Invited") : QStringLiteral("Invite"));
    row.invite->setAccessibleName(row.invite->text() + QLatin1Char(' ') + name);
    update_enabled(row, entry);
    if (entry.matched && !row.more) {
        row.more = more_button(QString());
        connect(row.more, &QPushButton::clicked, row.more, [this, index = row.index, more = row.more] {
            // Pressed through assistive technology it has no focus yet: focus comes back to it
            // when its menu closes.
            more->setFocus(Qt::OtherFocusReason);
            options_(entries_[std::size_t(index)].contact, more);
        });
        row.line->layout()->addWidget(row.more);
        row.more->show();
        QWidget::setTabOrder(row.invite, row.more);
    } else if (!entry.matched && row.more) {
        hide_and_delete(row.more);
        row.more = nullptr;
    }
    if (row.more) row.more->setAccessibleName(QStringLiteral("Options for ") + name);
}

void ContactList::update_enabled(Row& row, const Entry& entry) const {
    row.invite->setEnabled(invite_open_ && !entry.invited);
}

void ContactList::build_in_sight() {
    if (rows_.empty()) return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + std::max(viewport()->height(), height());
    // One row beyond each edge, so a small scroll shows a row already built.
    const int first = std::max(0, top / PITCH - 1);
    const int last = std::min(int(rows_.size()) - 1, bottom / PITCH + 1);
    for (int index = first; index <= last; ++index)
        if (!rows_[std::size_t(index)]) build(index);
}

void ContactList::build_while_idle() {
    // A hidden list waits: its next show goes on.
    if (!isVisible()) return;
    QElapsedTimer turn;
    turn.start();
    std::size_t index = 0;
    while (turn.elapsed() < IDLE_TURN_MS) {
        while (index < rows_.size() && rows_[index]) ++index;
        if (index == rows_.size()) return;
        build(int(index));
    }
    idle_->start();
}

void ContactList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (built() < int(rows_.size())) idle_->start();
}

void ContactList::place_rows() {
    const int width = rows_host_->width();
    if (entries_.empty()) {
        // A wrapping label's size hint guesses its width; its height for the real width is what fits.
        const int height = width > 0 ? empty_->heightForWidth(width) : empty_->sizeHint().height();
        empty_->setGeometry(0, 0, width, height);
        rows_host_->setMinimumHeight(height);
        return;
    }
    rows_host_->setMinimumHeight(int(rows_.size()) * PITCH - ROW_SPACING);
    for (const std::unique_ptr<Row>& row : rows_)
        if (row) row->line->resize(width, ROW_HEIGHT);
}

bool ContactList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_host_ && event->type() == QEvent::Resize) {
        place_rows();
        build_in_sight();
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace evrelle::beta

#include "moc_contact_list.cpp"
