#pragma once
// The Format window's chrome: its header, step indicator, status line and footer navigation.
// On the later steps they stand in the window's frame around the pages; on the Review page they
// are part of the page (header and steps scroll with it, the status sits in the hero card, the
// footer in the continue card). Moving one set of widgets between the two places re-polished every
// moved widget under the window's style sheet on each step change, so there are two sets, each
// placed and polished once: a step change only shows one and hides the other, and every change of
// what the chrome says goes to both. UI thread only.
#include <QString>
#include <functional>
#include <set>

class QLabel;
class QPixmap;
class QWidget;

namespace evrelle::format_workspace {

class FormatFooterNavigation;
class FormatStepIndicator;
class ReviewStatusLabel;

class FormatChrome {
public:
    struct Set {
        QWidget* header = nullptr;
        QLabel* cover = nullptr;
        QLabel* title = nullptr;
        QLabel* save_state = nullptr;
        FormatStepIndicator* steps = nullptr;
        ReviewStatusLabel* status = nullptr;
        FormatFooterNavigation* footer = nullptr;
    };

    // `requested` is a click on a step of either indicator.
    FormatChrome(std::function<void()> back, std::function<void()> forward, std::function<void(int)> requested);
    FormatChrome(const FormatChrome&) = delete;
    FormatChrome& operator=(const FormatChrome&) = delete;
    // Frees a set that was never placed into a layout.
    ~FormatChrome();

    // The set the window's frame places, and the one the Review page places.
    const Set& frame() const { return frame_; }
    const Set& page() const { return page_; }
    // The set the author sees now.
    const Set& shown() const { return review_ ? page_ : frame_; }
    bool review() const { return review_; }
    // Shows the page's set (the Review page is current) or the frame's.
    void present(bool review);
    // Once both sets stand in the window: the page's step buttons follow the frame's in the focus
    // chain, so whichever set shows, its steps take the focus first.
    void order_focus();

    // ---- what both sets say ----
    void set_status(const QString& text);
    void set_header(const QString& title, const QString& save_state, const QString& save_tooltip);
    // A null pixmap shows the text "EVRELLE".
    void set_cover(const QPixmap& cover);
    void update_steps(int current, const std::function<bool(int)>& enabled, const std::set<int>& completed);
    void update_footer(int step, const QString& caption, bool primary, bool forward_enabled);

private:
    Set build(const std::function<void()>& back, const std::function<void()>& forward,
              const std::function<void(int)>& requested, bool review);
    template <class Each>
    void for_both(Each&& each) {
        each(frame_);
        each(page_);
    }

    Set frame_;
    Set page_;
    bool review_ = false;
};

}  // namespace evrelle::format_workspace
