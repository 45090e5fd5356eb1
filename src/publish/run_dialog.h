#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace evrelle::publish {

inline constexpr const char* DRAFT_SYNC_INTERRUPTED = "Draft sync was interrupted. Your local publishing draft is retained.";

// Shows a wait dialog titled `title` (its one line: the title and "…") through the workflow host
// while `work` runs on a new one-thread pool "evrelle-publish-draft", checked every 100 ms; returns
// once it has ended. When the author closes the dialog first, the work goes on in the background
// with nobody reading its result, and this throws Error with DRAFT_SYNC_INTERRUPTED. `work` must
// not throw and must touch no widget.
void wait_in_dialog(QWidget* parent, const QString& title, std::function<void()> work);

// Runs `work` (blocking requests, no widgets) behind the wait dialog and gives its result or
// rethrows its error.
template <class Work>
auto run_dialog(QWidget* parent, const QString& title, Work work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    // Shared with the job, which may outlive this call when the author leaves the dialog.
    auto outcome = std::make_shared<Outcome>();
    wait_in_dialog(parent, title, [outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) work();
            else outcome->value = work();
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (std::is_void_v<Result>) return;
    else return std::move(*outcome->value);
}

}  // namespace evrelle::publish
