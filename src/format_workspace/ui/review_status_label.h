#pragma once
// The Format window's status line. On the Review page the routine texts are hidden (the page says
// the same in its own words); progress, staleness and failures show on every page.
#include <QLabel>
#include <QString>

namespace evrelle::format_workspace {

class ReviewStatusLabel : public QLabel {
public:
    explicit ReviewStatusLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The routine texts hidden on the Review page.
    static const QStringList& normal_copy();

    // Hides QLabel::setText so that every text change decides the visibility.
    void setText(const QString& text);
    void set_review_mode(bool on);
    bool review_mode() const { return review_mode_; }
    // While the window shows another status line in this one's place, this one stays hidden
    // whatever its text.
    void set_away(bool away);

private:
    void update_visibility();
    bool review_mode_ = false;
    bool away_ = false;
};

}  // namespace evrelle::format_workspace
