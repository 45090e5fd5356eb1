#pragma once

// Slow Word and editing-copy work runs on the session's storage worker while a busy dialog keeps
// the window painted and its input held; the worker gets copies only.

#include "common/workers.h"
#include "shell/document_session.h"

#include <QString>
#include <functional>
#include <type_traits>

namespace evrelle::word {

// Shows a busy dialog (application-modal, no cancel button) through the window's prompts until
// `finished` says so.
void wait_busy(shell::MainWindow& window, const QString& title, const QString& label, const std::function<bool()>& finished);

// The result of `work` run on the session's storage worker behind the busy dialog; its error is
// thrown again here. Closing the dialog early still waits for the work.
template <class Work>
auto busy_work(shell::DocumentSession& session, const QString& title, const QString& label, Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto future = session.io().submit(std::move(work));
    wait_busy(session.window(), title, label, [&future] { return future.isFinished(); });
    future.waitForFinished();
    // Taken, not copied: the result may be a whole book.
    if constexpr (std::is_void_v<Result>)
        return future_result(future);
    else
        return future.takeResult();
}

}  // namespace evrelle::word
