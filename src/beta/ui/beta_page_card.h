#pragma once
// One book of the Beta Reading page's carousel: its status text, its cover and the card itself.
#include "author_hub/records.h"
#include "library/works.h"

#include <QImage>
#include <QPushButton>
#include <QString>
#include <vector>

class QGraphicsDropShadowEffect;

namespace evrelle::beta {

inline constexpr int CARD_WIDTH = 198;
inline constexpr int CARD_HEIGHT = 320;
inline constexpr int CARD_COVER_WIDTH = 166;
inline constexpr int CARD_COVER_HEIGHT = 210;

// What the card and the book selector call a beta read's state; removal pending first.
QString beta_status(const author_hub::AuthorProject& project);
int accepted_count(const author_hub::AuthorProject& project);
int invited_count(const author_hub::AuthorProject& project);
// Adds to the beta record in memory the invitations that invite results name and it does not list
// yet, and counts them, so the card and roster show them before the next load.
void note_invitations(author_hub::AuthorProject& beta, const std::vector<OrderedJson>& results);
// Takes into the beta record in memory the invitations of a dashboard's cloud load (its
// `betaProgress`: every invitation not removed), as the next load of the hub would list them.
void note_cloud_invitations(author_hub::AuthorProject& beta, const OrderedJson& cloud);

// The card's cover fitted into 166 × 210, or a null image: the beta's cover bytes (decoded once
// for each value, under the rule for pictures from the service), else the beta's or the book's
// cover file.
QImage card_cover(const author_hub::AuthorProject& beta, const author_hub::AuthorProject* book);

// A checkable card that opens the book's beta read; it lifts under the mouse and scrolls itself
// into view when it takes the focus.
class BetaBookCard : public QPushButton {
    Q_OBJECT
public:
    BetaBookCard(const library::AuthorWork& work, bool selected, QWidget* parent = nullptr);

    const QString& project_id() const { return project_id_; }
    QGraphicsDropShadowEffect* elevation() const { return shadow_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void nextCheckState() override;

private:
    QString project_id_;
    bool clicking_ = false;
    QGraphicsDropShadowEffect* shadow_;
};

}  // namespace evrelle::beta
