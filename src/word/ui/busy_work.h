#pragma once

// Slow Word and editing-copy work runs on the session's storage worker while a busy dialog keeps
// the window painted and its input held; the worker gets copies only.

#include "common/workers.h"
#include "shell/document_session.h"

#include <QString>
#include <functional>

namespace evrelle::word {

// Shows a busy dialog (application-modal, no cancel button) through the window's prompts until
// `finished` says so.
void wait_busy(shell::MainWindow& window, const QString& title, const QString& label, const std::function<bool()>& finished);

// The result of `work` run on the session's storage worker behind the busy dialog; its error is
// thrown again here. Closing the dialog early still waits for the work.
template <class Work>
auto busy_work(shell::DocumentSession& session, const QString& title, const QString& label, Work work) {
    auto future = session.io().submit(std::move(work));
    wait_busy(session.window(), title, label, [&future] { return future.isFinished(); });
    return future_result(future);
}

}  // namespace evrelle::word
