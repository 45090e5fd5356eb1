#pragma once

#include "common/json.h"
#include "content_checks/results_model.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace evrelle::content_checks {

class ContentCheckReview;
class DeclarationResultCard;

// The guided results page of the content check: the book's context, one card per category and
// the summary with its next action. It shows what the results model computes from its review
// widget's state and holds no policy of its own.
class GuidedDeclarationResults : public QWidget {
    Q_OBJECT
public:
    explicit GuidedDeclarationResults(ContentCheckReview& review, QWidget* parent = nullptr);

    // Set by the host; each does nothing until set. `on_edit` is read when a card is clicked.
    std::function<void()> on_rerun;
    std::function<void()> on_continue;
    std::function<void(const QString& category)> on_edit;
    std::function<void()> on_advanced;
    std::optional<QByteArray> cover_bytes;

    std::vector<DeclarationResultRow> rows;
    std::vector<DeclarationResultCard*> cards;
    ResultSummary summary;

    void refresh();
    void next();
    // Below 650 the header and the summary footer stack and the tiles stand in a column; the
    // cover shows from 550 on.
    void arrange(int width);

    QLabel* cover = nullptr;
    QLabel* book_line = nullptr;
    QLabel* tiles[3] = {nullptr, nullptr, nullptr};
    QLabel* summary_text = nullptr;
    QLabel* counts = nullptr;
    QPushButton* rerun_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* advanced_button = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_cover();

    ContentCheckReview& review_;
    QBoxLayout* header_row_ = nullptr;
    QBoxLayout* footer_row_ = nullptr;
    QGridLayout* tile_grid_ = nullptr;
    QWidget* tile_boxes_[3] = {nullptr, nullptr, nullptr};
    QVBoxLayout* card_column_ = nullptr;
    std::vector<OrderedJson> shown_rows_;
    std::optional<unsigned> rows_revision_;
    std::optional<QByteArray> shown_cover_;
    QPixmap cover_pixmap_;
    bool cover_shown_ = false;
};

// The style sheet of the guided results page.
extern const QString GUIDED_RESULTS_STYLE;

}  // namespace evrelle::content_checks
