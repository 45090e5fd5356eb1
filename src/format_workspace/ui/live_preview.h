#pragma once
// The live preview beside the Design, Book Matter and Ebook steps: a facing-page view of the
// complete interior of a draft edition made from the working choices, rebuilt 180 ms after the
// last change. At most one build runs; the window's poll advances it. UI thread only.
#include "common/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTimer;
class QWidget;

namespace evrelle::publishing {
class PrintLayout;
class Stepper;
}  // namespace evrelle::publishing

namespace evrelle::format_workspace {

class PageCanvas;
class ReviewHost;
struct StepLinks;

// The draft edition the live preview lays out: the working design with a title and author in
// place of blank ones, the working matter, and a placeholder in every enabled generated page
// whose text is blank. The stored record is not changed. Throws Error for a design the engine
// refuses.
Json live_edition(const Json& data, const QString& revision);
// "Pages 2–3 of 180": the shown pages that exist.
QString live_label(const std::vector<int>& shown, int count);
// The zoom that fits a spread of two pages into a viewport, never below 0.01.
double spread_zoom(double viewport_width, double viewport_height, double page_width, double page_height);

class LivePreview : public QObject {
public:
    // `builder` is the window's slot for the running live build, which its poll advances.
    LivePreview(ReviewHost& host, const StepLinks& links, std::unique_ptr<publishing::Stepper>& builder,
                QObject* parent = nullptr);
    ~LivePreview() override;

    // Builds the panel and adds it as the second widget of `splitter`, hidden.
    QWidget* live_screen(QSplitter* splitter);
    // Shows the panel on the steps that have it; pages 2 and 3 ask for a rebuild.
    void step_changed(int step);
    // Asks for a rebuild after 180 ms of quiet (through `timer`, the window's single shot).
    void schedule(QTimer* timer);
    // The timer's slot: starts the draft's build.
    void build();
    // Shows `edition` (the selected one, on the Ebook step) instead of the working draft.
    void build_edition(const Json& edition);
    // The window's poll saw the build end; an empty `failure` for success.
    void finish(const QString& failure);
    // A manuscript edit: the canvas goes blank until the next check.
    void clear();

    void refresh_live_canvas();
    void live_page(int delta);
    void jump_live_page(int number);
    void live_zoom_changed(int percent);

    const publishing::PrintLayout* rendering() const { return rendering_.get(); }
    bool building() const;
    // Whether the shown pages were laid out from the working choices as they are now.
    bool up_to_date() const;

    QWidget* live_panel = nullptr;
    PageCanvas* live_canvas = nullptr;
    QScrollArea* live_scroll = nullptr;
    QLabel* live_note = nullptr;
    QLabel* live_page_label = nullptr;
    QSpinBox* live_page_input = nullptr;
    QCheckBox* live_fit = nullptr;
    QSpinBox* live_zoom = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    // A generated page kind the next finished build opens at (set by the Book Matter tools).
    QString live_focus_kind;
    // Runs when a finished build has given the canvas new pages.
    std::function<void()> rendered;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(const Json& edition);
    bool allowed() const;
    // A layout no longer shown or built is freed a slice at a time, after the window's turn.
    void discard(std::shared_ptr<publishing::PrintLayout> layout);
    void discard_some();

    ReviewHost& host_;
    const StepLinks& links_;
    std::unique_ptr<publishing::Stepper>& builder_;
    std::shared_ptr<publishing::PrintLayout> building_;
    std::shared_ptr<publishing::PrintLayout> rendering_;
    std::vector<std::shared_ptr<publishing::PrintLayout>> discarded_;
    QTimer* discard_timer_ = nullptr;
    bool refresh_queued_ = false;
    // The working choices the running build and the shown pages were made from (null for an
    // edition's pages).
    Json building_from_;
    Json rendering_from_;
};

}  // namespace evrelle::format_workspace
