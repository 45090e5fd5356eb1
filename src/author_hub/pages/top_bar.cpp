/*
 * Builds the bar across the top of the author workspace: a search field with a pop-up result list,
 * a bell with its notifications, and a profile button with its menu. set_account brings in a new
 * account, redraws the profile button and reloads the notifications, and a timer repeats that
 * reload. `records` feeds the bell's dot, its accessible links and its menu; links and an open
 * menu are rebuilt only when `records` differs from the copy they were made from. search_dashboard
 * returns results that carry their own action, update_search lists them and activate_result runs
 * the chosen one. Button menus run nested event loops, so their opening is queued, and stored
 * actions hold copies of their summaries because a reload replaces `records`.
 */
#include "author_hub/pages/top_bar.h"

#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/pages/profile_widgets.h"
#include "author_hub/preferences.h"
#include "author_hub/records.h"
#include "common/local_time.h"
#include "common/text.h"
#include "shell/accessible_face.h"
#include "shell/command_registry.h"
#include "theme/plain_text.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <map>

namespace evrelle::author_hub {

namespace {

const QString BAR_TITLE = QStringLiteral("Author workspace");
// Holds a row's index into `shown_`. Headings and the "No results" row leave it unset, which is
// how move_current and activate_result tell them from real results.
constexpr int RESULT_ROLE = Qt::UserRole + 1;

// Splits at runs of Unicode white space, no-break spaces included. Blank text gives an empty list,
// which search_dashboard takes as no search at all.
QStringList split_words(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts);
}

// The first of `keys` whose value is non-empty text.
QString first_text(const Json& entry, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString value = json_text(entry, key);
        if (!value.isEmpty()) return value;
    }
    return {};
}

// The picture for an account without an avatar: letters centred on a filled circle. The
// transparent fill comes first so that the corners outside the circle let the bar show through.
QImage initials_image(const QString& letters) {
    QImage image(34, 34, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#efe3d3"));
    painter.drawEllipse(QRectF(0, 0, 34, 34));
    painter.setPen(QColor("#785738"));
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 34, 34), Qt::AlignCenter, letters);
    return image;
}

// Only a JSON `true` counts as unread; null, a number or the text "true" counts as read. The type
// is checked first because get<bool>() throws on other types.
bool unread(const Json& summary) {
    const Json& flag = json_member(summary, "unread", null_json());
    return flag.is_boolean() && flag.get<bool>();
}

// Text for a value that may be stored as a string or a number: 7 and "7" both give "7", so ids
// compare alike in `read_here_`. Null, booleans, arrays and objects give empty text.
QString plain_text(const Json& value) {
    if (value.is_string()) return json_text(value);
    if (value.is_number()) return to_qstring(value.dump());
    return {};
}

// The transparent 1 px borders hold the place of the coloured focus border; without them a field
// or button would shift its content when it gains focus.
const QString BAR_STYLE = QStringLiteral(
    "QFrame#AuthorTopBar { background: #fffdfa; border: none; border-bottom: 1px solid #e7dfd6; }"
    "QFrame#AuthorTopBar QLineEdit { background: #f2ede6; color: #26211e; border: 1px solid transparent;"
    " border-radius: 9px; padding: 9px 12px; font-size: 13px; }"
    "QFrame#AuthorTopBar QLineEdit:focus { border: 1px solid #b9511c; }"
    "QFrame#AuthorTopBar QToolButton { background: transparent; color: #44382e; border: 1px solid transparent;"
    " border-radius: 8px; padding: 7px; }"
    "QFrame#AuthorTopBar QToolButton:hover { background: #f2e9de; }"
    "QFrame#AuthorTopBar QToolButton:focus { border: 1px solid #b9511c; }");

// The 16 px paddings at the left and right of an entry are the 32 px that entry_room takes off;
// change them together.
const QString MENU_STYLE = QStringLiteral(
    "QMenu { background: #fffdfa; color: #26211e; border: 1px solid #e1d8d0; padding: 6px; }"
    "QMenu::item { padding: 9px 16px; } QMenu::item:selected { background: #f2e9de; }"
    "QMenu::separator { height: 1px; background: #e1d8d0; margin: 5px; }"
    "QPushButton#NotificationEntry { background: transparent; color: #26211e; border: none; text-align: left;"
    " padding: 9px 16px; }"
    "QPushButton#NotificationEntry:hover, QPushButton#NotificationEntry:focus { background: #f2e9de; }"
    // The label sits 3 px further in than an entry's text: its left padding makes up for it.
    "QLabel#ProfileIdentity { color: #26211e; padding: 9px 16px 9px 13px; }");

// The widest a two-line entry (a notification, the profile's name over its role) grows; a
// narrower screen gives it less.
constexpr int NOTIFICATION_WIDTH = 420;

// The room a line of such an entry has in a menu opened beside `anchor`.
int entry_room(const QWidget& anchor) {
    // On a screen 400 px wide this gives min(420, 352) - 32 = 320; on a wide one, or with no
    // screen known, 420 - 32 = 388.
    const QScreen* screen = anchor.screen();
    return std::min(NOTIFICATION_WIDTH, screen ? screen->availableGeometry().width() - 48 : NOTIFICATION_WIDTH) - 32;
}

// How many lines a notification's detail takes at most before it ends in "…".
constexpr int DETAIL_LINES = 3;

// The detail in lines of at most `room` pixels, broken between words, with the time closing the
// last line or, where it does not fit, on a line of its own. A detail longer than `DETAIL_LINES`
// lines, or a word wider than the room, ends in "…" before the time.
QStringList detail_lines(const QFontMetrics& metrics, const QString& detail, const QString& time, int room) {
    // Skipping empty parts folds runs of spaces into one, so the lines hold words and single
    // spaces only.
    const QStringList words = detail.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    qsizetype index = 0;
    while (index < words.size() && lines.size() < DETAIL_LINES) {
        // The first word of a line is taken without measuring. That keeps the loop moving past a
        // word wider than the room, which is elided further down.
        QString line = words[index++];
        while (index < words.size() && metrics.horizontalAdvance(line + QLatin1Char(' ') + words[index]) <= room)
            line += QLatin1Char(' ') + words[index++];
        lines << line;
    }
    // Without a detail the time stands alone, with no separator before it.
    if (lines.isEmpty()) return time.isEmpty() ? QStringList() : QStringList{time};
    // Noted before the next loop, which moves `index` to the end. That loop puts the left-over
    // words back on the last line, so the line is too long for the room and elidedText ends it in
    // "…" where the space really runs out.
    const bool cut = index < words.size();
    for (; index < words.size(); ++index) lines.last() += QLatin1Char(' ') + words[index];
    // These lines were filled to fit, so eliding changes only a line made of a single word that is
    // too wide.
    for (qsizetype line = 0; line + 1 < lines.size(); ++line)
        lines[line] = metrics.elidedText(lines[line], Qt::ElideRight, room);
    // The time is kept whole and the text gives way: with a room of 300 and an `end` 80 wide, the
    // last line is elided to 220. In a room narrower than `end` the text gets 0 rather than a
    // negative width.
    const QString end = time.isEmpty() ? QString() : QStringLiteral(" · ") + time;
    QString& last = lines.last();
    if (cut || metrics.horizontalAdvance(last) > room)
        last = metrics.elidedText(last, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(end))) + end;
    else if (metrics.horizontalAdvance(last + end) <= room)
        last += end;
    else
        lines << time;
    return lines;
}

// A notification's title, a dot before it while unread.
QString entry_title(const Json& summary) {
    // The dot is part of the text, so it shows in the menu entry and also goes into the accessible
    // names made from entry_text.
    const QString title = json_text(summary, "title");
    return (unread(summary) ? QStringLiteral("● ") : QString()) + (title.isEmpty() ? QStringLiteral("Notification") : title);
}

// A notification's entry: its title over its detail and local time.
QString entry_text(const Json& summary) {
    // The full text, neither wrapped nor elided; add_notification compares the fitted text with
    // it. Title "New chapter", detail "Ready to read" and time "10:42" give "New chapter", a line
    // break, then "Ready to read · 10:42". The separator is left out when there is no detail.
    QString text = entry_title(summary);
    const QString detail = plain_text(json_member(summary, "detail", null_json()));
    const QString stamp = plain_text(json_member(summary, "timestamp", null_json()));
    const QString time = stamp.isEmpty() ? QString() : local_time_text(stamp);
    const QString tail = time.isEmpty() ? QString() : detail.isEmpty() ? time : QStringLiteral(" · ") + time;
    if (!detail.isEmpty() || !time.isEmpty()) text += QLatin1Char('\n') + detail + tail;
    return text;
}

// Joins the lines into one phrase, since an accessible name is read as running text.
QString spoken(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral(", ")); }

// A loaded notification as assistive technology finds it under the bell, whether or not the
// bell's menu is open: the menu exists only while it runs, so its entries could be neither read
// nor opened from the bell.
class NotificationLink final : public QObject {
public:
    // The bell is the parent: it owns the link, links_of finds the link among its children, and
    // the link's face reaches the bell through it. The class has no Q_OBJECT, hence the
    // dynamic_casts where links are looked up.
    NotificationLink(QString name, std::function<void()> open, QObject* bell)
        : QObject(bell), name(std::move(name)), open(std::move(open)) {}

    const QString name;
    const std::function<void()> open;
};

// The dynamic property that marks the bell. bell_accessible tests it so that other tool buttons
// keep their usual accessible face.
constexpr const char* BELL = "evrelleNotificationBell";

// The links under a bell, in the order of its summaries.
QList<NotificationLink*> links_of(const QWidget& bell) {
    // Qt keeps children in the order they were added, and list_notifications_under_bell adds links
    // in the order of `records`. The cast skips children of other kinds.
    QList<NotificationLink*> links;
    for (QObject* child : bell.children())
        if (auto* link = dynamic_cast<NotificationLink*>(child)) links << link;
    return links;
}

// The accessible face of a link. A link is no widget, so its place, window, visibility and enabled
// state are borrowed from the bell. object() turns null once the link is deleted, and bell() then
// gives null too.
class NotificationLinkFace final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit NotificationLinkFace(NotificationLink& link) : QAccessibleObject(&link) {}

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bell()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QWindow* window() const override { return bell() ? bell()->window()->windowHandle() : nullptr; }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? link()->name : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // The link has no geometry of its own and reports the bell's rectangle in screen coordinates,
    // or an empty one when the bell is gone.
    QRect rect() const override {
        const QWidget* shown = bell();
        return shown ? QRect(shown->mapToGlobal(QPoint()), shown->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // Visibility follows the bell and not its menu, so the link can be read while the menu is
        // closed.
        state.invisible = !bell() || !bell()->isVisible();
        state.disabled = !bell() || !bell()->isEnabled();
        return state;
    }

    // Qt asks here for the action interface; without this answer assistive technology would find
    // no press action on the link.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // state() also reports disabled when the link or its bell is gone, so link() is not null
        // below this check.
        if (name != pressAction() || state().disabled) return;
        // Opening may run a window of its own: the request that asked for it is answered first.
        QTimer::singleShot(0, link(), [held = QPointer<NotificationLink>(link())] {
            // The timer fires after this call has returned, and a reload in between may have
            // deleted the link; the guarded pointer is then null and nothing opens.
            if (!held) return;
            // A copy: opening loads the summaries again, which may replace this link.
            const std::function<void()> open = held->open;
            if (open) open();
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The plain cast holds because the constructor takes a NotificationLink, so object() is that
    // link or null.
    NotificationLink* link() const { return static_cast<NotificationLink*>(object()); }
    QWidget* bell() const { return object() ? qobject_cast<QWidget*>(object()->parent()) : nullptr; }
};

// The bell: a button that opens its menu, with the loaded notifications as its children.
class BellFace final : public QAccessibleWidget {
public:
    explicit BellFace(QToolButton& bell) : QAccessibleWidget(&bell, QAccessible::ButtonMenu) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        return state;
    }
    QStringList actionNames() const override {
        // Offers both pressing and showing the menu, because different assistive tools ask for one
        // or the other; doAction treats them alike.
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both actions go through click(), so a screen reader takes the same queued path to
        // show_notifications as the mouse. A disabled bell ignores them, and other names go to the
        // base class.
        if (name != pressAction() && name != showMenuAction()) return QAccessibleWidget::doAction(name);
        // The bell's click opens its menu after the press is answered.
        if (widget()->isEnabled()) static_cast<QToolButton*>(widget())->click();
    }
    // The button's own children come first and the links after them. With 1 own child and 3 links
    // the links have indexes 1 to 3; child() and indexOfChild() must keep to the same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + int(links_of(*widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        const QList<NotificationLink*> links = links_of(*widget());
        // An index past the last link gives null instead of reading beyond the list.
        return index - own < links.size() ? QAccessible::queryAccessibleInterface(links[index - own]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int own = QAccessibleWidget::indexOfChild(child);
        if (own >= 0 || !child) return own;
        // A face whose object is not a link casts to null, which is not in the list, so the answer
        // is -1.
        const qsizetype at = links_of(*widget()).indexOf(dynamic_cast<NotificationLink*>(child->object()));
        return at < 0 ? -1 : QAccessibleWidget::childCount() + int(at);
    }
};

// Null for any object but the marked bell leaves that object to Qt's other accessibility
// factories.
QAccessibleInterface* bell_accessible(const QString&, QObject* object) {
    auto* bell = qobject_cast<QToolButton*>(object);
    return bell && bell->property(BELL).toBool() ? new BellFace(*bell) : nullptr;
}

QAccessibleInterface* link_accessible(const QString&, QObject* object) {
    auto* link = dynamic_cast<NotificationLink*>(object);
    return link ? new NotificationLinkFace(*link) : nullptr;
}

const QString RESULTS_STYLE = QStringLiteral(
    "QListWidget { background: #fffdfa; color: #26211e; border: none; font-size: 13px; }"
    "QListWidget::item { padding: 9px; } QListWidget::item:selected { background: #f5e3d2; color: #26211e; }");

}  // namespace

// Finds books, readers and pages in which every term of the query occurs, in any order and also
// inside words: "ann lee" finds "Lee, Joanna". Books and readers come mixed, project by project;
// update_search sorts them into groups and limits them. The actions keep a reference to `hub`,
// which must outlive the results.
std::vector<SearchResult> search_dashboard(HubHost& hub, const QString& query) {
    const QStringList terms = split_words(casefold(query));
    std::vector<SearchResult> found;
    if (terms.isEmpty()) return found;
    const auto matches = [&](const QString& value) {
        const QString folded = casefold(value);
        return std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return folded.contains(term); });
    };

    // Indexes the saved readers by id, so a delivery that names only its reader can still be
    // searched by name and email. Of two readers with the same id the later one counts.
    std::map<QString, Json> readers;
    for (const Json& reader : hub.saved_readers()) {
        if (reader.is_object()) readers[json_text(reader, "id")] = reader;
    }
    // Looks up a field of the saved reader that a delivery refers to; an unknown reader gives
    // empty text.
    const auto saved = [&](const Json& entry, const char* key) {
        const auto reader = readers.find(json_text(entry, "reader"));
        return reader == readers.end() ? QString() : json_text(reader->second, key);
    };

    for (const ProjectPtr& project : hub.projects()) {
        // Captures the project pointer by value, since the loop variable is a reference that does
        // not last as long as the result.
        const auto manage = [&hub, project] { hub.manage_project(project); };
        if (matches(project->title)) {
            const QString kind =
                project->kind == AuthorProjectKind::BETA ? QStringLiteral("Beta Read") : QStringLiteral("Book");
            found.push_back({QStringLiteral("Books"), project->title,
                             kind + QStringLiteral(" · ") + status_text(project->status), manage});
        }
        // Projects without a list of deliveries add no readers but may already have added
        // themselves as a book.
        const auto deliveries = project->extra.find("deliveries");
        if (deliveries == project->extra.end() || !deliveries->is_array()) continue;
        for (const OrderedJson& ordered : *deliveries) {
            // json_text and its helpers work on the sorted JSON type, so the ordered entry is
            // converted first.
            const Json entry = to_sorted(ordered);
            if (!entry.is_object()) continue;
            // What the delivery itself says goes before the saved reader's record, under either of
            // two key names.
            QString reader_name = first_text(entry, {"name", "readerName"});
            if (reader_name.isEmpty()) reader_name = saved(entry, "name");
            QString email = first_text(entry, {"email", "readerEmail"});
            if (email.isEmpty()) email = saved(entry, "email");
            // Name and email are matched as one text, so one term may be found in the name and
            // another in the email. An entry with neither is a lone space, which no term matches.
            // A reader with deliveries in two projects is listed once for each.
            if (!matches(reader_name + QLatin1Char(' ') + email)) continue;
            found.push_back({QStringLiteral("Readers"), reader_name.isEmpty() ? email : reader_name, project->title, manage});
        }
    }

    for (const NavigationEntry& entry : hub.navigation()) {
        // The admin page stays out of the results unless the hub reports the user as an authorized
        // admin.
        if (entry.index == PAGE_ADMIN && !hub.admin_authorized()) continue;
        if (!matches(entry.text)) continue;
        // Only the number is captured; `entry` is a reference into the list being walked.
        const int index = entry.index;
        found.push_back({QStringLiteral("Navigation"), entry.text, QStringLiteral("Author workspace"),
                         [&hub, index] { hub.show_page(index); }});
    }
    const QString feedback = QStringLiteral("Reader Feedback");
    // Offered only if the hub has something to open. The callback is fetched again when the result
    // is chosen.
    if (hub.callbacks().open_feedback_inbox && matches(feedback)) {
        found.push_back({QStringLiteral("Navigation"), feedback, QStringLiteral("Reader responses"),
                         [&hub] { hub.callbacks().open_feedback_inbox(); }});
    }
    return found;
}

QIcon search_icon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor("#86776a"), 1.6));
    painter.drawEllipse(QRectF(4, 3, 11, 11));
    painter.drawLine(QPointF(13, 13), QPointF(19, 19));
    // Painting ends before the icon takes the pixmap, since a pixmap should not be copied while a
    // painter is still active on it.
    painter.end();
    return QIcon(pixmap);
}

QIcon bell_icon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor("#52463c"), 1.7));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: 180 * 16 is the
    // upper half circle. The clapper below starts at 180 * 16 and so draws the lower half.
    painter.drawArc(QRectF(6, 4, 12, 14), 0, 180 * 16);
    painter.drawLine(QPointF(6, 11), QPointF(5, 18));
    painter.drawLine(QPointF(18, 11), QPointF(19, 18));
    painter.drawLine(QPointF(5, 18), QPointF(19, 18));
    painter.drawArc(QRectF(10, 18, 4, 4), 180 * 16, 180 * 16);
    painter.end();
    return QIcon(pixmap);
}

// Creates the widgets, then the connections and the timer, and calls set_account last because that
// touches the search field, its menu, the bell and the profile button. It also reads the hub's
// callbacks, so the hub must be usable by then.
AuthorTopBar::AuthorTopBar(HubHost& hub, QWidget* parent) : QFrame(parent), hub_(hub) {
    setObjectName(QStringLiteral("AuthorTopBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(68);
    setStyleSheet(BAR_STYLE);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 20, 10);
    row->setSpacing(12);

    search = new QLineEdit;
    search->setMinimumWidth(80);
    search->setMaximumWidth(440);
    // The magnifier is a button to assistive technology: named, and pressed it goes to the field.
    QAction* magnifier = search->addAction(search_icon(), QLineEdit::LeadingPosition);
    magnifier->setText(QStringLiteral("Search"));
    connect(magnifier, &QAction::triggered, search, [this] { search->setFocus(Qt::OtherFocusReason); });
    search->setPlaceholderText(QStringLiteral("Search books, readers, or anything..."));
    search->setAccessibleName(QStringLiteral("Search Author Dashboard"));
    // Lets eventFilter turn the arrow keys, Return and Escape in the field into moves and choices
    // in the result list.
    search->installEventFilter(this);
    row->addWidget(search, 1);
    row->addStretch(1);

    bell = new QToolButton;
    bell->setIcon(bell_icon());
    // The text beside the icon is the unread dot that refresh_notifications sets; the style sheet
    // below gives it its colour.
    bell->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bell->setToolTip(QStringLiteral("Notifications"));
    bell->setAccessibleName(QStringLiteral("Notifications"));
    bell->setStyleSheet(QStringLiteral("QToolButton { color: #b9511c; }"));
    // Set before the factories are installed, because bell_accessible turns down a button without
    // this mark.
    bell->setProperty(BELL, true);
    shell::install_face_factory<NotificationLinkFace>(link_accessible);
    shell::answer_with<BellFace>(bell_accessible, bell);
    row->addWidget(bell);

    profile = new QToolButton;
    profile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    profile->setToolTip(QStringLiteral("Author profile and account"));
    profile->setAccessibleName(QStringLiteral("Author profile and account menu"));
    profile->setIconSize(QSize(38, 38));
    row->addWidget(profile);

    search_menu = menu();
    results = new QListWidget;
    results->setObjectName(QStringLiteral("DashboardSearchResults"));
    results->setAccessibleName(QStringLiteral("Dashboard search results"));
    results->setStyleSheet(RESULTS_STYLE);
    // The list takes no focus, so typing stays in the field while results are shown.
    results->setFocusPolicy(Qt::NoFocus);
    // The action takes ownership of the list and shows it as the menu's only entry.
    results_action_ = new QWidgetAction(search_menu);
    results_action_->setDefaultWidget(results);
    search_menu->addAction(results_action_);
    // A pop-up menu takes the keyboard: its keys go on to the field so that typing continues.
    search_menu->installEventFilter(this);
    results->installEventFilter(this);

    // textChanged also comes from search->clear(), so clearing the field in code empties the list
    // and hides the menu as well.
    connect(search, &QLineEdit::textChanged, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::update_search));
    connect(results, &QListWidget::itemClicked, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::activate_result));
    connect(results, &QListWidget::itemActivated, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::activate_result));
    // A menu runs its own loop until it closes: the press that asked for it, a screen reader's
    // among them, is answered first.
    connect(bell, &QToolButton::clicked, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::show_notifications),
            Qt::QueuedConnection);
    connect(profile, &QToolButton::clicked, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::show_profile),
            Qt::QueuedConnection);

    notification_timer = new QTimer(this);
    notification_timer->setInterval(NOTIFICATION_INTERVAL_MS);
    connect(notification_timer, &QTimer::timeout, this, shell::guarded(BAR_TITLE, this, &AuthorTopBar::notification_tick));
    // The timer runs whether or not the bar is visible; notification_tick decides what each tick
    // does.
    notification_timer->start();
    // An empty account fills in the name, picture and labels, so the bar is complete before the
    // hub hands over a real one.
    set_account(Json::object());
}

// The bar owns the menu. run_menu deletes the menus it has shown, while `search_menu` is made once
// and kept.
QMenu* AuthorTopBar::menu() {
    auto* created = new QMenu(this);
    created->setStyleSheet(MENU_STYLE);
    return created;
}

// Rebuilds the list and `shown_` together: each result row stores an index into `shown_`, so one
// must never be cleared without the other.
void AuthorTopBar::update_search() {
    results->clear();
    shown_.clear();
    const QString query = search->text();
    if (query.trimmed().isEmpty()) {
        search_menu->hide();
        return;
    }
    std::vector<SearchResult> found = search_dashboard(hub_, query);
    // These names must equal the categories search_dashboard sets; a result under another name
    // would not be listed.
    for (const QString& category : {QStringLiteral("Books"), QStringLiteral("Readers"), QStringLiteral("Navigation")}) {
        int taken = 0;
        for (SearchResult& result : found) {
            // Takes up to MAX_PER_CATEGORY results of this category. The heading is made with the
            // first of them, so an empty category has none.
            if (result.category != category || taken == MAX_PER_CATEGORY) continue;
            if (taken++ == 0) {
                auto* heading = new QListWidgetItem(category, results);
                heading->setFlags(Qt::NoItemFlags);
            }
            auto* item = new QListWidgetItem(result.title + QLatin1Char('\n') + result.detail, results);
            // Read before the push_back below, so the size is the index the result is about to
            // get: the first is 0.
            item->setData(RESULT_ROLE, int(shown_.size()));
            shown_.push_back(std::move(result));
        }
    }
    if (results->count() == 0) {
        auto* none = new QListWidgetItem(QStringLiteral("No results"), results);
        none->setFlags(Qt::NoItemFlags);
    }
    // Height grows by 48 px a row up to a limit: a heading with two results gives 60 + 144 = 204,
    // and seven rows give 396, cut to 360, after which the list scrolls.
    const QSize list(std::max(260, search->width()), std::min(360, 60 + 48 * results->count()));
    results->setFixedSize(list);
    // A menu measures its entries once; a changed action makes it measure the list again.
    results_action_->setData(list);
    search_menu->adjustSize();
    // popup() returns at once, unlike the exec() in run_menu, so the field can take its focus back
    // on the next line and typing goes on.
    search_menu->popup(search->mapToGlobal(QPoint(0, search->height() + 6)));
    search->setFocus(Qt::PopupFocusReason);
}

// Moves the choice to the next result in the direction of `step`, passing over headings. With
// nothing chosen the row is -1: Down starts at row 0, a heading, and lands on row 1, while Up does
// nothing. At either end the choice stays where it is.
void AuthorTopBar::move_current(int step) {
    for (int row = results->currentRow() + step; row >= 0 && row < results->count(); row += step) {
        if (results->item(row)->data(RESULT_ROLE).isValid()) {
            results->setCurrentRow(row);
            return;
        }
    }
}

void AuthorTopBar::activate_result(QListWidgetItem* item) {
    // Return with no row chosen arrives here as null.
    if (!item) return;
    const QVariant index = item->data(RESULT_ROLE);
    if (!index.isValid() || index.toInt() >= int(shown_.size())) return;
    // Copied before the field is cleared: clear() runs update_search, which empties `shown_` and
    // deletes the row behind `item`. The action itself runs last, once the menu is closed.
    const std::function<void()> activate = shown_[std::size_t(index.toInt())].activate;
    search_menu->hide();
    search->clear();
    if (activate) activate();
}

// Filters the field, the result menu and the list. The four handled keys act on the list wherever
// they arrive, and Escape closes the results but keeps the typed text.
bool AuthorTopBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        search_menu->hide();
        return true;
    case Qt::Key_Down:
        move_current(1);
        return true;
    case Qt::Key_Up:
        move_current(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Called directly and not through a guarded connection, so the guard is put on here.
        shell::run_guarded(BAR_TITLE, [&] { activate_result(results->currentItem()); });
        return true;
    default:
        break;
    }
    // A key typed in the field takes its normal course. This also ends the path of the copy sent
    // below, which passes through this filter again with the field as `watched`.
    if (watched == search) return QFrame::eventFilter(watched, event);
    // The menu's or list's key is repeated to the field and then swallowed, so the pop-up does not
    // act on it too.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    QApplication::sendEvent(search, &copy);
    return true;
}

// The results are placed and sized from the search field, so they are closed rather than left at
// the old position. The profile text depends on the bar's width.
void AuthorTopBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    search_menu->hide();
    update_profile_text();
}

void AuthorTopBar::set_account(const Json& new_account) {
    // The hub hands the account on at every load of its library: an open menu and a search being
    // typed stay for the same account (the results are found again in the new library), and go
    // for another account.
    const Json next = new_account.is_object() ? new_account : Json::object();
    // Compared while `account` still holds the old value; signing in or out counts as a change
    // even under the same id.
    const bool same = json_text(next, "accountId") == json_text(account, "accountId") && signed_in(next) == signed_in(account);
    // Closing the menu ends the exec() in run_menu, so entries of the former account cannot be
    // chosen any more.
    if (open_menu_ && !same) open_menu_->close();
    // Remembered before the menu is hidden; the last line of this method uses it to run the search
    // again.
    const bool searching = same && search_menu->isVisible();
    search_menu->hide();
    if (!same) search->clear();
    records = Json::array();
    load_failed = false;
    bell->setText({});

    account = next;
    name = json_text(account, "authorName").trimmed();
    if (name.isEmpty()) name = preferences::dashboard_name(account);
    if (name.isEmpty()) name = QStringLiteral("Your account");
    // The qualified name is needed because the member `initials` hides the function.
    initials = author_hub::initials(name);
    role = hub_.admin_authorized() ? QStringLiteral("Author · Admin") : QStringLiteral("Author");

    QImage avatar = preferences::avatar_pixmap(account, 38);
    if (avatar.isNull()) avatar = initials_image(initials);
    profile->setIcon(QIcon(QPixmap::fromImage(avatar)));
    profile->setIconSize(QSize(38, 38));
    update_profile_text();
    refresh_notifications();
    if (searching) update_search();
}

// Chooses the text by the bar's width: at 800 px the name over the role, at 700 px the name alone,
// at 500 px just the arrow. The name is cut to 180 px so that a long one does not crowd out the
// search field.
void AuthorTopBar::update_profile_text() {
    const QString shown = profile->fontMetrics().elidedText(name, Qt::ElideRight, 180);
    const QString arrow = QStringLiteral("▾");
    if (width() >= 780)
        profile->setText(QStringLiteral("  ") + shown + QLatin1Char('\n') + role + QStringLiteral("  ") + arrow);
    else if (width() >= 600)
        profile->setText(shown + QStringLiteral("  ") + arrow);
    else
        profile->setText(arrow);
}

// Loads the summaries through the hub's callback, then brings the dot, the accessible links and an
// open menu into line with them. Signed out or without a callback the list is empty.
void AuthorTopBar::refresh_notifications() {
    records = Json::array();
    load_failed = false;
    if (signed_in(account)) {
        if (const auto& load = hub_.callbacks().load_notifications) {
            try {
                const Json loaded = load();
                if (loaded.is_array()) records = loaded;
            } catch (const std::exception&) {
                // The failure only changes the wording of the empty menu. A loaded value that is
                // not an array counts as no notifications, not as a failure.
                load_failed = true;
            }
        }
    }
    for (Json& summary : records) {
        // The loaded data may still call a notification unread after it was opened here. Its id in
        // `read_here_` overrides that until a load reports it as read; the id is then dropped, so
        // a later return to unread shows again.
        const QString id = plain_text(json_member(summary, "id", null_json()));
        if (!unread(summary)) read_here_.remove(id);
        else if (read_here_.contains(id)) summary["unread"] = false;
    }
    const auto count = std::count_if(records.begin(), records.end(), [](const Json& summary) { return unread(summary); });
    bell->setText(count > 0 ? QStringLiteral("●") : QString());
    // The dot shows only that there is something unread; the number goes to assistive technology
    // through the name.
    bell->setAccessibleName(QStringLiteral("Notifications, %1 unread").arg(count));
    list_notifications_under_bell();
    // A menu opened before a sync brought the news shows it once it is loaded.
    if (notification_menu_ && notification_menu_->isVisible() && in_menu_ != records) fill_notifications(notification_menu_);
}

void AuthorTopBar::list_notifications_under_bell() {
    // Unchanged records keep their links, so a timer tick does not take away the one a screen
    // reader is on.
    if (under_bell_ == records) return;
    under_bell_ = records;
    for (NotificationLink* link : links_of(*bell)) {
        // Announced while the link still exists, as the event refers to it. links_of returned a
        // separate list, so deleting children does not disturb the loop.
        QAccessibleEvent gone(link, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        delete link;
    }
    for (const Json& summary : records) {
        // The link holds its own copy of the summary; open_notification checks it against the
        // current records when it is pressed.
        auto* link = new NotificationLink(spoken(entry_text(summary)),
                                          shell::guarded(BAR_TITLE, [this, summary] { choose_notification(summary); }), bell);
        QAccessibleEvent made(link, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
    }
}

void AuthorTopBar::add_notification(QMenu* target, const Json& summary) {
    // `text` is the whole entry and `shown` becomes the version cut to the menu's width; the two
    // are compared below to decide on a tool tip.
    const QString text = entry_text(summary);
    QString shown = entry_title(summary);
    const QString detail = plain_text(json_member(summary, "detail", null_json()));
    const QString stamp = plain_text(json_member(summary, "timestamp", null_json()));
    const QString time = stamp.isEmpty() ? QString() : local_time_text(stamp);

    // A menu draws an entry's text on one line, so the entry is a flat button in the menu: its
    // click, Return and its accessible press all run the entry's action.
    auto* action = new QWidgetAction(target);
    action->setText(text);
    auto* entry = new QPushButton;
    entry->setObjectName(QStringLiteral("NotificationEntry"));
    entry->setFlat(true);
    entry->setAccessibleName(spoken(text));
    const QFontMetrics metrics = entry->fontMetrics();
    const int room = entry_room(*bell);
    shown = metrics.elidedText(shown, Qt::ElideRight, room);
    // The detail wraps between words under the title, so a short one is read whole; the time
    // closes it. Whatever had to give way is in the tool tip.
    const QStringList lines = detail_lines(metrics, detail, time, room);
    if (!lines.isEmpty()) shown += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    // A button takes a single & as the mark of a shortcut key; doubled, it is drawn as the
    // character itself.
    entry->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Reduces a text to its words, so that wrapping or moving the time to its own line is no
    // difference. Only elided words make the tool tip necessary.
    const auto words_of = [](QString lines) {
        return lines.replace(QStringLiteral(" · "), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    if (words_of(shown) != words_of(text)) entry->setToolTip(text);
    connect(entry, &QPushButton::clicked, action, &QAction::trigger);
    // Hands the button to the action, so deleting the action in fill_notifications deletes the
    // button too.
    action->setDefaultWidget(entry);
    target->addAction(action);
    connect(action, &QAction::triggered, this, shell::guarded(BAR_TITLE, [this, summary] { choose_notification(summary); }));
}

// Loads first, so the menu opens on current data. `notification_menu_` is set only once the menu
// is filled; from then on refresh_notifications may fill it again while it is visible. run_menu
// deletes it after use.
QMenu* AuthorTopBar::notifications_menu() {
    refresh_notifications();
    QMenu* created = menu();
    fill_notifications(created);
    notification_menu_ = created;
    return created;
}

void AuthorTopBar::fill_notifications(QMenu* created) {
    // Entries go later: one of them may be the sender of what loaded the summaries again.
    for (QAction* old : created->actions()) {
        created->removeAction(old);
        // A submenu's entry is owned by the submenu, so the submenu is what must be deleted; other
        // entries are deleted directly if this menu owns them.
        QMenu* list = old->menu();
        if (list && list->parent() == created) list->deleteLater();
        else if (old->parent() == created) old->deleteLater();
    }
    // Remembers what the menu shows, so that refresh_notifications fills it again only when the
    // records have changed.
    in_menu_ = records;
    created->addAction(QStringLiteral("Notifications"))->setEnabled(false);
    created->addSeparator();
    if (records.empty()) {
        created->addAction(load_failed ? QStringLiteral("Notifications unavailable") : QStringLiteral("You’re all caught up"))
            ->setEnabled(false);
        return;
    }
    // The first five stand in the menu itself; the submenu below repeats them together with the
    // rest.
    for (std::size_t i = 0; i < std::min<std::size_t>(5, records.size()); ++i) add_notification(created, records[i]);
    created->addSeparator();
    QMenu* all = created->addMenu(QStringLiteral("View All Notifications"));
    all->setStyleSheet(MENU_STYLE);
    for (const Json& summary : records) add_notification(all, summary);
}

// Built anew at each opening, so it shows the current name and role. Its entries reach the hub
// only when chosen.
QMenu* AuthorTopBar::profile_menu() {
    QMenu* created = menu();
    // A menu draws an entry's text on one line: the name over the role is a label in the menu,
    // which is no choice and reads to screen readers as one phrase.
    const QString identity = name + QLatin1Char('\n') + role;
    auto* heading = new QWidgetAction(created);
    heading->setText(identity);
    QLabel* label = workspace::plain_label(QString(), created);
    label->setObjectName(QStringLiteral("ProfileIdentity"));
    QStringList lines{name, role};
    // Each line is cut on its own, so a long name cannot push the role out. If either was cut, the
    // tool tip holds both in full.
    for (QString& line : lines) line = label->fontMetrics().elidedText(line, Qt::ElideRight, entry_room(*profile));
    label->setText(lines.join(QLatin1Char('\n')));
    label->setAccessibleName(name + QStringLiteral(", ") + role);
    if (label->text() != identity) label->setToolTip(workspace::plain_tooltip(identity));
    heading->setDefaultWidget(label);
    heading->setEnabled(false);
    created->addAction(heading);
    created->addSeparator();
    const auto add = [&](const QString& text, std::function<void()> step) {
        connect(created->addAction(text), &QAction::triggered, this, shell::guarded(BAR_TITLE, std::move(step)));
    };
    add(QStringLiteral("Author Profile"), [this] { hub_.settings_page().edit_profile(); });
    add(QStringLiteral("Account"), [this] { hub_.show_page(PAGE_ACCOUNT); });
    add(QStringLiteral("Settings"), [this] { hub_.show_page(PAGE_SETTINGS); });
    created->addSeparator();
    add(QStringLiteral("Back to Rudiz"), [this] { hub_.exit_requested(); });
    // The entry appears only where the hub offers a way to sign out.
    if (hub_.callbacks().sign_out) add(QStringLiteral("Sign Out"), [this] { hub_.callbacks().sign_out(); });
    return created;
}

// Shows the menu just under its button and returns only when it closes. Meanwhile `open_menu_`
// lets set_account and choose_notification close it. deleteLater leaves the menu alive until
// control is back in the event loop, so handlers still running are not cut off.
void AuthorTopBar::run_menu(QMenu* shown, QWidget* below) {
    open_menu_ = shown;
    shown->exec(below->mapToGlobal(QPoint(0, below->height() + 6)));
    shown->deleteLater();
}

void AuthorTopBar::request_sync() {
    if (!signed_in(account)) return;
    if (const auto& sync = hub_.callbacks().sync_notifications) sync();
}

void AuthorTopBar::notification_tick() {
    refresh_notifications();
    // While the hub shows, each tick also asks for a pass, so news reaches the bell within a
    // minute; its end reads the cache again through the hub.
    if (isVisible()) request_sync();
}

void AuthorTopBar::show_notifications() {
    // The sync is asked for before the menu runs, as run_menu returns only after closing. What it
    // brings reaches the open menu through refresh_notifications.
    request_sync();
    run_menu(notifications_menu(), bell);
}

void AuthorTopBar::show_profile() { run_menu(profile_menu(), profile); }

// Shared by menu entries and the bell's accessible links. The menu closes first, so a window
// opened by the notification does not come up under it; pressed from a link there may be no open
// menu.
void AuthorTopBar::choose_notification(const Json& summary) {
    if (open_menu_) open_menu_->close();
    open_notification(summary);
}

void AuthorTopBar::open_notification(const Json& summary) {
    if (json_text(account, "accountId").isEmpty()) return;
    // The whole summary is compared, its unread flag included, so an entry made before a reload
    // does nothing if its notification has since changed or gone.
    if (std::find(records.begin(), records.end(), summary) == records.end()) return;
    const AuthorHubCallbacks& callbacks = hub_.callbacks();
    const QString id = plain_text(json_member(summary, "id", null_json()));
    if (callbacks.mark_notification_read && !id.isEmpty()) {
        callbacks.mark_notification_read(id);
        // Noted after the callback returns, so a call that throws does not hide the unread mark.
        read_here_.insert(id);
    }
    if (callbacks.open_notification) callbacks.open_notification(summary);
    // Runs last, so the bell drops its dot if this was the only unread notification. It may delete
    // the link or refill the menu that led here, which is why callers work on copies.
    refresh_notifications();
}

}  // namespace evrelle::author_hub

#include "moc_top_bar.cpp"
