#pragma once
// The Book Review step: the current edition as facing spreads, opening on its ebook cover, and
// the page review actions of the Export step (flags, a paragraph's indent, the running heads).
#include <QString>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace evrelle::publishing {
class PrintLayout;
}

namespace evrelle::format_workspace {

class EditionHost;
class EditionSteps;
class PageCanvas;

// The label of the spread whose left page is `start` (-1 for the opening spread) in a book of
// `count` pages: "Page 1 of 10", "Pages 2–3 of 10".
QString spread_caption(int start, int count);
// The spread after turning by `delta` pages, kept between the opening spread and the last one.
int turned_spread(int start, int delta, int count);

class BookReviewStep {
public:
    explicit BookReviewStep(EditionSteps& steps);

    void book_review_screen(QVBoxLayout* layout);
    void review_book();
    // Both canvases take `layout`; the spread returns to the opening one.
    void show_layout(std::shared_ptr<publishing::PrintLayout> layout);
    void fit_spread();
    void turn_spread(int delta);
    void show_review_cover();
    void add_flag();
    void resolve_flag();
    void override_indent(std::optional<bool> value);
    void swap_heads();
    void clear();

    int spread_start = -1;
    QPushButton* view_cover = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QLabel* spread_label = nullptr;
    QLabel* cover = nullptr;
    QScrollArea* spread_scroll = nullptr;
    PageCanvas* spread_canvases[2] = {nullptr, nullptr};

private:
    EditionHost& host_;
    EditionSteps& steps_;
    std::shared_ptr<publishing::PrintLayout> layout_;
    QWidget* spread_ = nullptr;
    bool built_ = false;
};

}  // namespace evrelle::format_workspace
