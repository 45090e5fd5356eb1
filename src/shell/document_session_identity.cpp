// The session's part in the publication identity: the commit to the saved file runs on the
// storage worker, so it never interleaves with the session's own saves.
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "model/storage/identity.h"
#include "shell/document_session.h"

#include "editor/paged_editor.h"

namespace evrelle::shell {

model::BookIdentity DocumentSession::ensure_identity() {
    const Json manifest = project().manifest;
    const std::optional<QString> file = path_;
    const model::BookIdentity identity =
        future_result(io_->submit([manifest, file] { return model::commit_identity(manifest, file); }));
    Json& open = editor_->core().project().manifest;
    open["book_id"] = to_std(identity.book_id);
    open["edition_id"] = to_std(identity.edition_id);
    return identity;
}

}  // namespace evrelle::shell
