#pragma once
// The pieces every Publish step screen shares: the step table, the numbered step bar, the busy
// dialog that runs a manuscript check off the interface thread, and the small look helpers.

#include <QTabBar>
#include <type_traits>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QVariant;
class QWidget;

namespace evrelle::publish {

// One step of the wizard: the key a draft resumes at and its tab title.
struct PublishStep {
    const char* key;
    const char* title;
};

inline constexpr std::array<PublishStep, 11> _PUBLISH_STEPS{{
    {"author_profile", "Author"},
    {"work_details", "Work Details"},
    {"content_declaration", "Content"},
    {"quality_check", "Quality"},
    {"cover", "Cover"},
    {"pricing", "Pricing"},
    {"rights", "Rights"},
    {"read_edition", "Read Edition"},
    {"book_details", "Book Details"},
    {"preview", "Preview"},
    {"final_check", "Final Check"},
}};

// The position (from 0) of a step key in _PUBLISH_STEPS; nothing for an unknown key.
std::optional<int> step_index(const QString& key);

// The numbered step bar: one painted tab per step ("N  Title"), a circle with the number over the
// title, joined by thin lines; the current step in the accent colour. Holds every step's tab.
class WorkDetailsStepper : public QTabBar {
public:
    explicit WorkDetailsStepper(QWidget* parent = nullptr);

    QSize tabSizeHint(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Publish look on a dialog: the Publish sheet, then the author workflow theme over it.
void _apply_publish_dialog_style(QWidget* dialog);
// Marks a label as a step's heading.
void _style_publish_heading(QLabel* label);
// Marks a button as the screen's primary action, which the style sheets fill.
void _make_primary(QPushButton* button);
// Selects the first entry whose item data equals `value`; an absent or unknown value changes nothing.
void _set_combo_data(QComboBox* combo, const std::optional<QVariant>& value);

// Shows the modal busy dialog titled `title`, painted before `prepare` runs on this thread; runs
// the check on a worker and waits in a nested loop. Blocks until the check ends.
void run_check_dialog(QWidget* parent, const QString& title, const std::function<void()>& prepare,
                      const std::function<void()>& check);

// Runs `prepare` on the interface thread and `check(snapshot)` on a new one-thread pool
// "publishing-check" behind the busy dialog; gives both, or rethrows either's error once the
// dialog is gone. `check` must touch no widget.
template <class Prepare, class Check>
auto _run_check_with_progress(QWidget* parent, const QString& title, Prepare prepare, Check check) {
    using Snapshot = std::invoke_result_t<Prepare&>;
    using Result = std::invoke_result_t<Check&, const Snapshot&>;
    struct Outcome {
        std::optional<Snapshot> snapshot;
        std::optional<Result> result;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    run_check_dialog(
        parent, title, [&] { outcome->snapshot.emplace(prepare()); },
        [outcome, check = std::move(check)]() mutable {
            try {
                outcome->result.emplace(check(*outcome->snapshot));
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::pair<Snapshot, Result>(std::move(*outcome->snapshot), std::move(*outcome->result));
}

}  // namespace evrelle::publish
