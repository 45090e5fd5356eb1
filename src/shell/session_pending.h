#pragma once

#include "shell/document_session.h"

#include <QFuture>

namespace evrelle::shell {

// The autosave checkpoint the storage worker is writing, and the generation it captured.
struct DocumentSession::Pending {
    QFuture<void> future;
    long long generation = 0;
    bool history = true;  // the revision history records it too
};

}  // namespace evrelle::shell
