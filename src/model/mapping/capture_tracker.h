#pragma once

#include "common/json.h"
#include "model/mapping/record_snapshot.h"
#include "model/record/project.h"

#include <QMetaObject>
#include <QPointer>
#include <QTextDocument>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QElapsedTimer;

namespace evrelle::model {

// Capture that costs what changed: it follows one live document's change reports, so that the
// next capture reads only the paragraphs changed since the last one and reuses every other block
// as that capture made it. The record it gives equals, byte for byte, what `capture` gives for the
// same document and previous record.
//
// Whatever the reports may not cover makes it read more, up to the whole document: a change made
// while the document's signals were blocked (seen by the document's revision), a record that was
// replaced or changed behind its back, changed paragraph styles (outline levels depend on them),
// and paragraphs whose capture depends on other paragraphs (import boundaries, table specs).
class CaptureTracker {
public:
    // Follows `doc` from now on; the first capture reads the whole document.
    explicit CaptureTracker(QTextDocument& doc);
    ~CaptureTracker();
    CaptureTracker(const CaptureTracker&) = delete;
    CaptureTracker& operator=(const CaptureTracker&) = delete;

    // Brings `record`, the record the document was last populated from or captured into, up to
    // date in place: afterwards it is what `capture(doc, record)` would have returned. Throws
    // Error like capture, leaving `record` unchanged. Identity repairs join the last undo step.
    void capture(ProjectRecord& record);

    // Reads the whole document right after it was populated from `record`, so that the first
    // capture reads only what changes from here on. `record` is not changed: paragraphs whose
    // captured form would differ from their stored one are left for that capture, which stamps
    // them. Does nothing when the document does not hold `record`'s paragraphs one by one.
    void prime(const ProjectRecord& record);

    // The same in steps, for a book too long to read in one go: `start_priming` begins, and each
    // `prime_step` reads paragraphs for about `budget_ms` and returns true once the priming has
    // ended. It ends early, leaving the first capture to read everything, when the document is
    // edited or `record` is replaced or captured meanwhile; `record` must be the one priming began
    // with.
    void start_priming(const ProjectRecord& record);
    bool prime_step(const ProjectRecord& record, double budget_ms);
    bool priming() const { return priming_ != nullptr; }

    // A capture in steps, for many changed paragraphs (files added to a book): `start_capture`
    // begins, and each `capture_step` reads changed paragraphs for about `budget_ms` and returns
    // true once it has ended; `record` is then what `capture` would have made of it. It ends early,
    // leaving the next capture all of it, when the document or `record` changes between steps, on
    // an error, or when the changes need a capture in one go (identity repairs, a changed
    // paragraph that held or shares an import's boundary).
    void start_capture(const ProjectRecord& record);
    bool capture_step(ProjectRecord& record, double budget_ms);
    bool capturing_in_steps() const { return pass_ != nullptr; }

    // A frozen copy of `record` (the last capture's, its notes perhaps changed since) that shares
    // the blocks of that capture. A record whose blocks are not the last capture's is copied whole.
    RecordSnapshot freeze(const ProjectRecord& record) const;

    // Forgets the last capture: the next one reads the whole document, and a freeze copies the
    // record whole. Code that edits the captured record's blocks directly calls this. The blocks it
    // kept go too, so a replaced manuscript is not held here.
    void invalidate();

    // Hands over what the tracker keeps of the last capture (a whole book's blocks), so that the
    // caller can free it on another thread; the tracker is then as after `invalidate`.
    std::shared_ptr<void> let_go();

    // What the last capture read.
    struct Reading {
        bool whole = false;  // the whole document
        int paragraphs = 0;  // paragraphs read
    };
    const Reading& last_reading() const { return reading_; }

private:
    // A stretch of the document changed since the last capture, in current positions (both
    // ends included), with the number of paragraphs the changes inside it added.
    struct Span {
        int first = 0;
        int last = 0;
        int added_blocks = 0;
    };
    // Changed paragraphs by number, and the paragraphs of the last capture they replace.
    struct Range {
        int first = 0;
        int last = 0;
        int added_blocks = 0;
        int old_first = 0;
        int old_count = 0;
    };

    void changed(int position, int removed, int added);
    bool cache_matches(const ProjectRecord& record) const;
    bool can_reuse(const ProjectRecord& record) const;
    std::optional<std::vector<Range>> changed_ranges(const std::vector<int>& also) const;
    bool needs_id_repair(const std::vector<Range>& ranges) const;
    struct Pass;
    std::unique_ptr<Pass> begin_pass(const ProjectRecord& record, bool repair);
    bool read_pass(Pass& pass, double budget_ms);
    void apply_pass(ProjectRecord& record, Pass& pass);
    bool capture_changed(ProjectRecord& record);
    void capture_whole(ProjectRecord& record);
    void remember(const ProjectRecord& record);
    void read_primed(double budget_ms, const QElapsedTimer& clock);
    void finish_priming(const ProjectRecord& record);

    struct Priming;
    std::unique_ptr<Priming> priming_;
    std::unique_ptr<Pass> pass_;

    QPointer<QTextDocument> doc_;
    QMetaObject::Connection connection_;
    bool valid_ = false;
    bool capturing_ = false;
    // The document as the reports so far account for it.
    int revision_ = -1;
    int block_count_ = 0;
    int characters_ = 0;
    std::vector<Span> changes_;

    // The last capture: its blocks in document order (never changed once made), by id.
    std::vector<std::shared_ptr<const Json>> blocks_;
    std::unordered_map<std::string, const Json*> by_id_;
    int table_members_ = 0;
    Json styles_;
    Json revision_id_;
    Reading reading_;
};

}  // namespace evrelle::model
