#pragma once
// The hub's sub-pages of final reviews: the page of one review's answers, opened from the book
// dashboard and from the list of reviews kept after their beta reads were removed, and that list.
// Each sub-page leads back to the page it was opened from.

#include "author_hub/hub/author_hub.h"
#include "common/json.h"

#include <QString>
#include <functional>

class QFrame;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

// A sub-page's back control: its text and the page it shows again.
struct BackTo {
    QString text;
    std::function<void(author_hub::AuthorHub&)> show;
};
// Back to the transient page held in `slot`, when it is still there.
BackTo back_to(const QString& text, author_hub::TransientSlot slot);
// "← Book Dashboard".
BackTo back_to_dashboard();

// A scroll area on the hub in `slot` whose styled content starts with the back control (a link
// when `link`); the caller fills the layout. Null without a hub.
QVBoxLayout* show_subpage(shell::MainWindow& window, author_hub::TransientSlot slot, const BackTo& back, bool link = false);

// The Final Review page of `review` (a kept `FinalReview`).
void show_final_review(shell::MainWindow& window, const OrderedJson& review, const BackTo& back);

// A review's card in a list of reviews: the reader, the beta read's title when given, when it was
// submitted, and "Read final review", which opens its page leading back by `back`.
QFrame* review_card(shell::MainWindow& window, const OrderedJson& review, const QString& title, const BackTo& back);

// The final reviews the signed-in account keeps of removed beta reads, each leading to its
// review; back to the Beta Reading page.
void show_kept_reviews(shell::MainWindow& window);

// The signed-in account's id as the hub knows it; empty when signed out.
QString signed_in_account(const shell::MainWindow& window);

}  // namespace evrelle::beta
