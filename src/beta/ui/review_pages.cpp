/*
 * Builds the hub's final-review pages from kept review records and wires the way back between
 * them. show_subpage() puts a scroll area with its back control into a transient slot and returns
 * the layout, which the calling page then fills from top to bottom. A review card carries its own
 * copy of the review and of the way back, so a click can open the answers long after the list was
 * built. The list of kept reviews and the page of one review use different slots, which lets the
 * second lead back to the first.
 */
#include "beta/ui/review_pages.h"

#include "author_hub/hub/hub_window.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_dash.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>

namespace evrelle::beta {

using namespace beta_dash;

namespace {

QString reader_of(const OrderedJson& review) {
    const QString name = member_text(review, "readerName");
    return name.isEmpty() ? QStringLiteral("Beta reader") : name;
}

// The version the reader reviewed as the author knows it, by when it was sent: its id means
// nothing to her.
QString reviewed_version(shell::MainWindow& window, const OrderedJson& review) {
    // The date needs a reader controller, a snapshot id, a readable journal, a stored snapshot and
    // its creation time. If one of them is missing, the text falls through to the undated wording
    // at the end.
    const auto* reader = dynamic_cast<reader::ReaderController*>(window.reader_integration());
    const QString id = member_text(review, "snapshotId");
    if (reader && !id.isEmpty()) {
        try {
            if (const std::optional<OrderedJson> snapshot = reader->store().snapshot(id)) {
                const QString sent = member_text(*snapshot, "created_at");
                if (!sent.isEmpty()) return QStringLiteral("the version sent ") + submitted_text(sent);
            }
        } catch (const std::exception&) {
            // An unreadable journal only loses the date.
        }
    }
    return QStringLiteral("an earlier version");
}

// One answer of the review form as the author reads it.
QString answer_text(const OrderedJson& answer) {
    // An empty result means there is nothing to show, and show_final_review() puts its own
    // sentence in place of it. A list is joined with commas: "Pacing" and "Dialogue" give "Pacing,
    // Dialogue", and an entry that is no string appears as its JSON text.
    if (answer.is_array()) {
        QStringList items;
        for (const OrderedJson& item : answer) items << (item.is_string() ? to_qstring(item.get<std::string>()) : to_qstring(item.dump()));
        return items.join(QStringLiteral(", "));
    }
    if (answer.is_string()) return to_qstring(answer.get<std::string>());
    if (answer.is_boolean()) return answer.get<bool>() ? QStringLiteral("Yes") : QString();
    // Zero counts as not answered: a rating of 4 gives "4", a rating of 0 an empty text.
    if (answer.is_number()) return answer.get<double>() == 0 ? QString() : to_qstring(answer.dump());
    if (!answer.is_null()) return to_qstring(answer.dump());
    return {};
}

}  // namespace

BackTo back_to(const QString& text, author_hub::TransientSlot slot) {
    // Keeps the slot and not the page, and looks the page up at the click. A page replaced in the
    // meantime is thus found in its new form, and an emptied slot makes the click do nothing
    // instead of reaching a deleted widget.
    return {text, [slot](author_hub::AuthorHub& hub) {
                if (QWidget* page = hub.transient_page(slot)) hub.stack()->setCurrentWidget(page);
            }};
}

BackTo back_to_dashboard() { return back_to(QStringLiteral("← Book Dashboard"), author_hub::TransientSlot::BETA); }

// The page is already on display when the layout is returned, so callers add their widgets at
// once. They must check for null, which means that there is no hub to show anything on.
QVBoxLayout* show_subpage(shell::MainWindow& window, author_hub::TransientSlot slot, const BackTo& back, bool link) {
    author_hub::WindowBridge* held = author_hub::bridge(window);
    if (!held || !held->hub) return nullptr;
    author_hub::AuthorHub* hub = held->hub;
    auto* area = new QScrollArea(hub);
    // Lets the scroll area resize the content as its layout grows, which matters because the
    // callers fill it only after setWidget().
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setStyleSheet(STYLE());
    auto* layout = new QVBoxLayout(content);
    // The guard turns null when the hub is destroyed, so a late click finds no dangling hub.
    // `show` is copied into the click handler because `back` belongs to the caller and may be gone
    // by then.
    QPointer<author_hub::AuthorHub> guard = hub;
    layout->addWidget(action(back.text, [guard, show = back.show] {
        if (guard && show) show(*guard);
    }, {}, false, link), 0, Qt::AlignLeft);
    area->setWidget(content);
    hub->show_transient(slot, area);
    return layout;
}

void show_final_review(shell::MainWindow& window, const OrderedJson& review, const BackTo& back) {
    QVBoxLayout* layout = show_subpage(window, author_hub::TransientSlot::BETA_FINAL_REVIEW, back);
    if (!layout) return;
    layout->addWidget(label(QStringLiteral("Final Review · ") + reader_of(review), true));
    layout->addWidget(label(QStringLiteral("Submitted: ") + submitted_text(review_time(review))));
    layout->addWidget(label(QStringLiteral("Manuscript snapshot: ") + reviewed_version(window, review)));
    const OrderedJson& answers = member(review, "feedback");
    // Pairs of the answer's key and the heading above it, in the order of the page. Every pair
    // gets its heading even without an answer, so the author sees what was left blank.
    const char* questions[][2] = {{"rating", "Rating"},
                                  {"strongestParts", "Strongest parts"},
                                  {"needsWork", "Needs work"},
                                  {"stoppingFrequency", "How often the reader considered stopping"},
                                  {"recommendation", "Would recommend"},
                                  {"comments", "Final comments"}};
    for (const auto& question : questions) {
        QString text = answer_text(member(answers, question[0]));
        if (text.isEmpty()) text = QStringLiteral("No written comments");
        layout->addWidget(label(QLatin1String(question[1]), true));
        QLabel* reply = label(text);
        // Lets the author mark and copy the reader's words.
        reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(reply);
    }
    layout->addStretch();
}

QFrame* review_card(shell::MainWindow& window, const OrderedJson& review, const QString& title, const BackTo& back) {
    const Card made = card(reader_of(review));
    if (!title.isEmpty()) made.body->addWidget(new ElidedLabel(title));
    made.body->addWidget(label(relative_time(review_time(review)), false, true));
    shell::MainWindow* host = &window;
    // Copies of `review` and `back` go into the handler, as the caller's objects are often loop
    // variables or locals. The window is held by plain pointer and must outlive the card.
    made.body->addWidget(action(QStringLiteral("Read final review"), [host, review, back] {
        show_final_review(*host, review, back);
    }, {}, false, true));
    return made.frame;
}

void show_kept_reviews(shell::MainWindow& window) {
    const auto* reader = dynamic_cast<reader::ReaderController*>(window.reader_integration());
    if (!reader) return;
    // The journal is read anew at each opening, and the signed-in account is handed along to
    // choose whose reviews are listed.
    const std::vector<KeptReview> kept = removed_beta_reviews(reader->store(), signed_in_account(window));
    const BackTo to_beta_reading{QStringLiteral("← Beta Reading"),
                                 [](author_hub::AuthorHub& hub) { hub.show_page(author_hub::AuthorHub::PAGE_BETAS); }};
    QVBoxLayout* layout = show_subpage(window, author_hub::TransientSlot::BETA_KEPT_REVIEWS, to_beta_reading, true);
    if (!layout) return;
    layout->addWidget(label(QStringLiteral("Final Reviews of Removed Beta Reads"), true));
    layout->addWidget(label(QStringLiteral("These beta reads were removed. Their readers’ final reviews are kept on this computer."),
                            false, true));
    // Two ways back are in play: the list itself leads to the Beta Reading page, while a review
    // opened from one of its cards leads to the list. The second finds the list through the slot
    // that show_subpage() has just filled.
    const BackTo to_list = back_to(QStringLiteral("← Final Reviews"), author_hub::TransientSlot::BETA_KEPT_REVIEWS);
    for (const KeptReview& each : kept) {
        const QString title = each.title.isEmpty() ? QStringLiteral("Removed beta read") : each.title;
        layout->addWidget(review_card(window, each.review, title, to_list));
    }
    if (kept.empty()) layout->addWidget(label(QStringLiteral("No final reviews are kept."), false, true));
    layout->addStretch();
}

QString signed_in_account(const shell::MainWindow& window) {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    // The profile may be absent or not an object, for example before anyone signed in; both give
    // the empty id.
    if (!held || !held->profile || !held->profile->is_object()) return {};
    return json_text(json_member(*held->profile, "account", null_json()), "accountId");
}

}  // namespace evrelle::beta
