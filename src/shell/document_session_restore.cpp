#include "shell/document_session.h"

#include "common/workers.h"

namespace evrelle::shell {

void DocumentSession::install_earlier_state(const model::ProjectRecord& project) {
    const std::optional<QString> file = path_;
    future_result(io_.submit([this, copy = project, file] { checkpoint(copy, file); }));
    const std::optional<QString> marker = saved_revision_;
    install_project(project, file, true);
    saved_revision_ = marker;
    on_change();
}

}  // namespace evrelle::shell
