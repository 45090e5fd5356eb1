#pragma once
// A reader's comment on the first occurrence of a passage in a delivered snapshot, as the reading
// app sends one: its context is the 32 characters on either side.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "reader_integration/records.h"

#include <QString>

namespace evrelle::reader::testing {

inline Json reader_comment(const Snapshot& snapshot, const QString& passage, const char* text = "Lovely line") {
    const QString& content = snapshot.content;
    const qsizetype start = content.indexOf(passage);
    return Json{{"comment_id", uid().toStdString()},
                {"snapshot_id", snapshot.snapshot_id.toStdString()},
                {"document_id", snapshot.document_id.toStdString()},
                {"reader_id", snapshot.reader_id.toStdString()},
                {"selected_text", passage.toStdString()},
                {"start_offset", start},
                {"end_offset", start + passage.size()},
                {"text_before", content.left(start).right(32).toStdString()},
                {"text_after", content.mid(start + passage.size()).left(32).toStdString()},
                {"comment", text},
                {"created_at", now().toStdString()},
                {"status", "submitted"}};
}

}  // namespace evrelle::reader::testing
