// Capture that reads only the paragraphs changed since the last one.
#include "model/mapping/capture_tracker.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/capture_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include "common/error.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextFrame>
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

namespace evrelle::model {

namespace {

// Beyond this many separate changed stretches they are followed as one; reading the clean
// paragraphs between them costs less than keeping the list long.
constexpr size_t MAX_SPANS = 64;

const Json& id_of(const Json& block) { return json_member(block, "id", null_json()); }

// Import boundaries stay with the first paragraph that carries them, so changing such a paragraph
// can change the capture of others. (A table's spec is described from the table itself, and a
// change inside a table reads the whole table again.)
bool depends_on_others(const Json& block) { return block.contains("importBoundary"); }

// Whether `record` still holds the blocks and the revision a reading began with.
bool holds(const ProjectRecord& record, const Json* first_block, const Json& revision_id) {
    if (!record.blocks.is_array()) return false;
    const Json::array_t& blocks = record.blocks.get_ref<const Json::array_t&>();
    return (blocks.empty() ? nullptr : blocks.data()) == first_block &&
           json_member(record.manifest, "revisionId", null_json()) == revision_id;
}

std::string boundary_of(const Json& block) {
    return json_member(json_member(block, "importBoundary", null_json()), "id", null_json()).dump();
}

// Whether two values have the same canonical bytes: types exactly (12 is not 12.0), doubles by
// their bits, object keys in their (sorted) order.
bool same_bytes(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::object:
        if (a.size() != b.size()) return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !same_bytes(*left, *right)) return false;
        return true;
    case Json::value_t::array:
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_bytes(a[i], b[i])) return false;
        return true;
    case Json::value_t::number_float: {
        const double left = a.get<double>();
        const double right = b.get<double>();
        return std::memcmp(&left, &right, sizeof left) == 0;
    }
    default:
        return a == b;
    }
}

}  // namespace

// A priming in progress: the walk over the paragraphs read so far, and what it made of them.
struct CaptureTracker::Priming {
    // The record and document it began with; either changed means it stops.
    const Json::array_t* blocks = nullptr;
    const Json* first_block = nullptr;
    Json revision_id;
    int revision = 0;
    Json settings;
    capturing::BlockIndex previous;
    steps::Membership membership;
    std::set<std::string> tables_met;
    std::unordered_set<std::string> ids;
    std::optional<capturing::CaptureWalk> walk;
    // The record's index and the check of the tables are made by the first step, not at the start.
    bool indexed = false;
    QTextBlock paragraph;
    size_t next = 0;
    std::vector<std::shared_ptr<const Json>> shared;
    // The index of `shared` by id, made as it grows so that the end of the reading has nothing
    // left to walk.
    std::unordered_map<std::string, const Json*> by_id;
    int table_members = 0;
    std::vector<Span> changes;
};

CaptureTracker::CaptureTracker(QTextDocument& doc) : doc_(&doc) {
    // A document reports the extent of its changes only once it has a layout.
    doc.documentLayout();
    connection_ = QObject::connect(&doc, &QTextDocument::contentsChange,
                                   [this](int position, int removed, int added) { changed(position, removed, added); });
}

CaptureTracker::~CaptureTracker() { QObject::disconnect(connection_); }

void CaptureTracker::invalidate() {
    priming_.reset();
    pass_.reset();
    valid_ = false;
    revision_id_ = nullptr;
    changes_.clear();
    blocks_.clear();
    blocks_.shrink_to_fit();
    by_id_ = {};
    table_members_ = 0;
    styles_ = nullptr;
}

std::shared_ptr<void> CaptureTracker::let_go() {
    struct Held {
        std::vector<std::shared_ptr<const Json>> blocks;
        std::unordered_map<std::string, const Json*> by_id;
    };
    auto held = std::make_shared<Held>(Held{std::exchange(blocks_, {}), std::exchange(by_id_, {})});
    invalidate();
    return held;
}

void CaptureTracker::changed(int position, int removed, int added) {
    // The capture's own identity repairs are read by that capture.
    if (capturing_ || !valid_) return;
    const QTextDocument& doc = *doc_;
    const int characters = doc.characterCount();
    if (characters != characters_ + added - removed) {
        // A change went unreported (made from inside another report's handler, say).
        valid_ = false;
        return;
    }
    const int block_count = doc.blockCount();
    Span merged{position, position + added, block_count - block_count_};
    const int shift = added - removed;
    std::vector<Span> spans;
    spans.reserve(changes_.size() + 1);
    size_t before = 0;
    for (const Span& span : changes_) {
        if (span.last < position) {
            spans.push_back(span);
            ++before;
        } else if (span.first > position + removed) {
            spans.push_back({span.first + shift, span.last + shift, span.added_blocks});
        } else {
            merged.first = std::min(merged.first, span.first);
            merged.last = std::max(merged.last, span.last > position + removed ? span.last + shift : position + added);
            merged.added_blocks += span.added_blocks;
        }
    }
    spans.insert(spans.begin() + std::ptrdiff_t(before), merged);
    if (spans.size() > MAX_SPANS) {
        Span all{spans.front().first, spans.back().last, 0};
        for (const Span& span : spans) all.added_blocks += span.added_blocks;
        spans = {all};
    }
    changes_ = std::move(spans);
    revision_ = doc.revision();
    block_count_ = block_count;
    characters_ = characters;
}

bool CaptureTracker::cache_matches(const ProjectRecord& record) const {
    return !revision_id_.is_null() && record.blocks.is_array() && record.blocks.size() == blocks_.size() &&
           json_member(record.manifest, "revisionId", null_json()) == revision_id_;
}

bool CaptureTracker::can_reuse(const ProjectRecord& record) const {
    // Every edit bumps the revision, reported or not; one the reports did not account for means
    // changes were made unseen (populating, or edits while the document's signals were blocked).
    const QTextDocument& doc = *doc_;
    return valid_ && doc.revision() == revision_ && doc.blockCount() == block_count_ &&
           doc.characterCount() == characters_ && cache_matches(record);
}

std::optional<std::vector<CaptureTracker::Range>> CaptureTracker::changed_ranges(const std::vector<int>& also) const {
    const QTextDocument& doc = *doc_;
    const int last_position = doc.characterCount() - 1;
    const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    std::vector<Range> ranges;
    for (Span span : changes_) {
        // A change inside a table may renumber the cells of paragraphs it never touched: the
        // whole table is read again.
        for (bool grown = true; grown;) {
            grown = false;
            for (const QTextFrame* frame : frames) {
                const int start = frame->firstPosition() - 1;
                const int end = frame->lastPosition() + 1;
                if (span.first <= end && start <= span.last && (start < span.first || end > span.last)) {
                    span.first = std::min(span.first, start);
                    span.last = std::max(span.last, end);
                    grown = true;
                }
            }
        }
        const int first = doc.findBlock(std::clamp(span.first, 0, last_position)).blockNumber();
        const int last = doc.findBlock(std::clamp(span.last, 0, last_position)).blockNumber();
        if (first < 0 || last < first) return std::nullopt;
        ranges.push_back({first, last, span.added_blocks, 0, 0});
    }
    for (int block : also) ranges.push_back({block, block, 0, 0, 0});
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });

    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().last + 1) {
            merged.back().last = std::max(merged.back().last, range.last);
            merged.back().added_blocks += range.added_blocks;
        } else {
            merged.push_back(range);
        }
    }

    // Paragraphs outside the ranges are the last capture's, in order; each range replaced as many
    // of them as it holds less the paragraphs its changes added.
    int shift = 0;
    int old_end = 0;
    for (Range& range : merged) {
        range.old_first = range.first - shift;
        range.old_count = range.last - range.first + 1 - range.added_blocks;
        shift += range.added_blocks;
        if (range.old_first < old_end || range.old_count < 0 || range.old_first + range.old_count > int(blocks_.size()))
            return std::nullopt;
        old_end = range.old_first + range.old_count;
    }
    if (int(blocks_.size()) + shift != doc.blockCount()) return std::nullopt;
    return merged;
}

bool CaptureTracker::needs_id_repair(const std::vector<Range>& ranges) const {
    std::unordered_set<std::string> replaced;
    for (const Range& range : ranges)
        for (int old = range.old_first; old < range.old_first + range.old_count; ++old)
            if (const Json& id = id_of(*blocks_[size_t(old)]); id.is_string()) replaced.insert(id.get<std::string>());

    // Unchanged paragraphs kept distinct ids; a changed one may lack an id or share one.
    std::unordered_set<std::string> met;
    for (const Range& range : ranges) {
        QTextBlock block = doc_->findBlockByNumber(range.first);
        for (int number = range.first; number <= range.last; ++number, block = block.next()) {
            const std::string id = to_std(block.blockFormat().stringProperty(slot::BLOCK_ID));
            if (id.empty() || !met.insert(id).second) return true;
            if (by_id_.count(id) && !replaced.count(id)) return true;
        }
    }
    return false;
}

// A capture of the changed paragraphs under way: what it reads them with, and what it has read.
struct CaptureTracker::Pass {
    std::vector<Range> ranges;
    Json settings;
    steps::Membership membership;
    std::optional<capturing::CaptureWalk> walk;
    // What the tables say of their paragraphs is found as the reading reaches them, a paragraph or
    // a whole table at a time: found for all the changed paragraphs at once, the tables of a long
    // stretch of added files held the window.
    std::set<std::string> tables_met;
    int described_until = -1;
    // Each paragraph read twice over: the record's copy and the one the cache shares, made as it
    // is read so that the end of a capture in steps has no copying left.
    std::vector<Json> built;
    std::vector<std::shared_ptr<const Json>> made;
    std::vector<std::string> built_ids;
    // The import boundaries the changed paragraphs carry.
    std::unordered_set<std::string> boundaries;
    size_t range = 0;
    int number = 0;
    QTextBlock paragraph;
    // The record and document it began with; either changed between steps means it stops.
    const Json* first_block = nullptr;
    Json revision_id;
    int revision = 0;
};

std::unique_ptr<CaptureTracker::Pass> CaptureTracker::begin_pass(const ProjectRecord& record, bool repair) {
    QTextDocument& doc = *doc_;
    steps::check_table_nesting(doc);
    std::optional<std::vector<Range>> ranges = changed_ranges({});
    if (!ranges) return nullptr;
    if (needs_id_repair(*ranges)) {
        if (!repair) return nullptr;
        // Rare (a paste or split the editor did not repair): the repair walks the document and
        // may give an unchanged paragraph a new id, which makes it changed too.
        std::vector<int> repaired;
        for (const QTextBlock& block : capturing::repair_block_ids(doc)) repaired.push_back(block.blockNumber());
        ranges = changed_ranges(repaired);
        if (!ranges) return nullptr;
    }

    auto pass = std::make_unique<Pass>();
    pass->settings = record.settings;
    capturing::capture_document_settings(doc, pass->settings);
    // Outline levels are judged against the styles: every paragraph is read again when they change.
    if (json_member(pass->settings, "styles", null_json()) != styles_) return nullptr;

    for (const Range& range : *ranges)
        for (int old = range.old_first; old < range.old_first + range.old_count; ++old)
            if (depends_on_others(*blocks_[size_t(old)])) return nullptr;
    pass->walk.emplace(capturing::CaptureWalk{by_id_, pass->membership, pass->settings, {}});
    pass->ranges = std::move(*ranges);
    if (!pass->ranges.empty()) {
        pass->number = pass->ranges.front().first;
        pass->paragraph = doc.findBlockByNumber(pass->number);
    }
    const Json::array_t& blocks = record.blocks.get_ref<const Json::array_t&>();
    pass->first_block = blocks.empty() ? nullptr : blocks.data();
    pass->revision_id = json_member(record.manifest, "revisionId", null_json());
    pass->revision = doc.revision();
    return pass;
}

bool CaptureTracker::read_pass(Pass& p, double budget_ms) {
    QElapsedTimer clock;
    clock.start();
    bool read = false;
    while (p.range < p.ranges.size()) {
        for (; p.number <= p.ranges[p.range].last; ++p.number, p.paragraph = p.paragraph.next()) {
            if (read && double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return true;
            if (p.number >= p.described_until) {
                QTextBlock end = p.paragraph.next();
                if (const QTextFrame* frame = doc_->frameAt(p.paragraph.position()); frame && frame != doc_->rootFrame())
                    end = doc_->findBlock(frame->lastPosition() + 1);
                steps::collect_membership(p.paragraph, end, p.tables_met, p.membership);
                p.described_until = end.isValid() ? end.blockNumber() : std::numeric_limits<int>::max();
            }
            std::string id;
            Json block = capturing::capture_block(p.paragraph, *p.walk, id);
            if (depends_on_others(block)) p.boundaries.insert(boundary_of(block));
            p.made.push_back(std::make_shared<const Json>(block));
            p.built.push_back(std::move(block));
            p.built_ids.push_back(std::move(id));
            read = true;
        }
        if (++p.range < p.ranges.size()) {
            p.number = p.ranges[p.range].first;
            p.paragraph = doc_->findBlockByNumber(p.number);
        }
    }
    // A changed paragraph that starts an import (added files do) is read alone only when no other
    // paragraph may carry the same boundary: in the last capture the first paragraph carrying it
    // held it, and the paragraphs it replaced held none.
    if (!p.boundaries.empty())
        for (const auto& block : blocks_)
            if (depends_on_others(*block) && p.boundaries.count(boundary_of(*block))) return false;
    return true;
}

bool CaptureTracker::capture_changed(ProjectRecord& record) {
    std::unique_ptr<Pass> pass = begin_pass(record, true);
    if (!pass || !read_pass(*pass, std::numeric_limits<double>::infinity())) return false;
    apply_pass(record, *pass);
    return true;
}

void CaptureTracker::apply_pass(ProjectRecord& record, Pass& pass) {
    QTextDocument& doc = *doc_;
    const std::vector<Range>& ranges = pass.ranges;
    std::vector<Json>& copies = pass.built;
    const std::vector<std::shared_ptr<const Json>>& made = pass.made;
    const std::vector<std::string>& built_ids = pass.built_ids;
    // Everything is read; the record and the cache change from here on.

    Json::array_t& previous = record.blocks.get_ref<Json::array_t&>();
    Json::array_t blocks;
    std::vector<std::shared_ptr<const Json>> shared;
    std::vector<std::shared_ptr<const Json>> replaced;
    blocks.reserve(size_t(doc.blockCount()));
    shared.reserve(size_t(doc.blockCount()));
    size_t old = 0;
    size_t next = 0;
    auto keep_until = [&](size_t end) {
        for (; old < end; ++old) {
            blocks.push_back(std::move(previous[old]));
            shared.push_back(std::move(blocks_[old]));
        }
    };
    for (const Range& range : ranges) {
        keep_until(size_t(range.old_first));
        for (; old < size_t(range.old_first + range.old_count); ++old) replaced.push_back(std::move(blocks_[old]));
        for (int number = range.first; number <= range.last; ++number, ++next) {
            blocks.push_back(std::move(copies[next]));
            shared.push_back(made[next]);
        }
    }
    keep_until(previous.size());

    std::vector<const Json*> removed;
    for (const auto& block : replaced) {
        removed.push_back(block.get());
        table_members_ -= block->contains("tableCell");
        if (const Json& id = id_of(*block); id.is_string()) {
            const auto found = by_id_.find(id.get<std::string>());
            if (found != by_id_.end() && found->second == block.get()) by_id_.erase(found);
        }
    }
    for (size_t i = 0; i < made.size(); ++i) {
        table_members_ += made[i]->contains("tableCell");
        by_id_[built_ids[i]] = made[i].get();
    }
    const capturing::HeldId captured = [this](const std::string& id) { return by_id_.count(id) > 0; };

    capturing::append_tombstones(removed, captured, record.tombstones);
    previous = std::move(blocks);
    blocks_ = std::move(shared);
    record.settings = std::move(pass.settings);
    record.manifest["schemaVersion"] = table_members_ > 0 ? 2 : 1;
    capturing::mark_orphaned_notes(captured, record.notes);
    capturing::advance_revision(record.manifest);
    reading_ = {false, int(made.size())};
}

void CaptureTracker::capture_whole(ProjectRecord& record) {
    ProjectRecord fresh = model::capture(*doc_, record);
    std::vector<std::shared_ptr<const Json>> shared;
    std::unordered_map<std::string, const Json*> by_id;
    int table_members = 0;
    shared.reserve(fresh.blocks.size());
    for (const Json& block : fresh.blocks) {
        auto made = std::make_shared<const Json>(block);
        table_members += made->contains("tableCell");
        if (const Json& id = id_of(*made); id.is_string()) by_id.emplace(id.get<std::string>(), made.get());
        shared.push_back(std::move(made));
    }
    record = std::move(fresh);
    blocks_ = std::move(shared);
    by_id_ = std::move(by_id);
    table_members_ = table_members;
    reading_ = {true, int(blocks_.size())};
}

void CaptureTracker::prime(const ProjectRecord& record) {
    start_priming(record);
    while (!prime_step(record, std::numeric_limits<double>::infinity())) {
    }
}

void CaptureTracker::start_priming(const ProjectRecord& record) {
    invalidate();
    reading_ = {};
    if (!doc_ || !record.blocks.is_array() || int(record.blocks.size()) != doc_->blockCount()) return;
    QTextDocument& doc = *doc_;
    auto priming = std::make_unique<Priming>();
    const Json::array_t& blocks = record.blocks.get_ref<const Json::array_t&>();
    priming->blocks = &blocks;
    priming->first_block = blocks.empty() ? nullptr : blocks.data();
    priming->revision_id = json_member(record.manifest, "revisionId", null_json());
    priming->revision = doc.revision();
    priming->settings = record.settings;
    capturing::capture_document_settings(doc, priming->settings);
    priming_ = std::move(priming);
}

bool CaptureTracker::prime_step(const ProjectRecord& record, double budget_ms) {
    if (!priming_) return true;
    Priming& p = *priming_;
    const bool same_record = record.blocks.is_array() && &record.blocks.get_ref<const Json::array_t&>() == p.blocks &&
                             holds(record, p.first_block, p.revision_id);
    if (!doc_ || !same_record || doc_->revision() != p.revision || doc_->blockCount() != int(p.blocks->size())) {
        priming_.reset();
        return true;
    }
    const QScopedValueRollback capturing(capturing_, true);

    QElapsedTimer clock;
    clock.start();
    try {
        if (!p.indexed) {
            steps::check_table_nesting(*doc_);
            p.previous = capturing::blocks_by_id(record.blocks);
            p.walk.emplace(capturing::CaptureWalk{p.previous, p.membership, p.settings, {}});
            p.paragraph = doc_->begin();
            p.shared.reserve(p.blocks->size());
            p.indexed = true;
        }
        read_primed(budget_ms, clock);
    } catch (const Error&) {
        priming_.reset();  // the first capture reports it
        return true;
    }
    if (priming_ && p.next < p.blocks->size()) return false;
    if (priming_) finish_priming(record);
    return true;
}

void CaptureTracker::read_primed(double budget_ms, const QElapsedTimer& clock) {
    Priming& p = *priming_;
    const QTextFrame* root = doc_->rootFrame();
    while (p.next < p.blocks->size()) {
        // A table is read in one step: its paragraphs share what its membership says of them.
        QTextBlock end = p.paragraph.next();
        if (const QTextFrame* frame = doc_->frameAt(p.paragraph.position()); frame && frame != root)
            end = doc_->findBlock(frame->lastPosition() + 1);
        steps::collect_membership(p.paragraph, end, p.tables_met, p.membership);
        for (; p.paragraph != end && p.next < p.blocks->size(); p.paragraph = p.paragraph.next(), ++p.next) {
            // Only a document whose paragraphs carry the record's ids in order: anything else
            // needs the repairs and tombstones of a real capture.
            const Json& stored = (*p.blocks)[p.next];
            const std::string id = to_std(p.paragraph.blockFormat().stringProperty(slot::BLOCK_ID));
            if (id.empty() || id_of(stored) != Json(id) || !p.ids.insert(id).second) {
                priming_.reset();
                return;
            }
            std::string captured_id;
            Json block = capturing::capture_block(p.paragraph, *p.walk, captured_id);
            if (same_bytes(block, stored)) {
                p.shared.push_back(std::make_shared<const Json>(std::move(block)));
            } else {
                // Captured differently from how it was stored: the first capture reads and stamps it.
                p.shared.push_back(std::make_shared<const Json>(stored));
                p.changes.push_back({p.paragraph.position(), p.paragraph.position(), 0});
            }
            const Json& kept = *p.shared.back();
            p.table_members += kept.contains("tableCell");
            p.by_id.emplace(id, &kept);
        }
        if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) break;
    }
}

void CaptureTracker::finish_priming(const ProjectRecord& record) {
    std::unique_ptr<Priming> p = std::move(priming_);
    std::vector<Span> changes = std::move(p->changes);
    if (changes.size() > MAX_SPANS) changes = {{changes.front().first, changes.back().last, 0}};
    by_id_ = std::move(p->by_id);
    table_members_ = p->table_members;
    blocks_ = std::move(p->shared);
    remember(record);
    styles_ = json_member(p->settings, "styles", null_json());
    changes_ = std::move(changes);
    reading_ = {true, int(blocks_.size())};
}

void CaptureTracker::remember(const ProjectRecord& record) {
    const QTextDocument& doc = *doc_;
    revision_ = doc.revision();
    block_count_ = doc.blockCount();
    characters_ = doc.characterCount();
    changes_.clear();
    styles_ = json_member(record.settings, "styles", null_json());
    revision_id_ = json_member(record.manifest, "revisionId", null_json());
    valid_ = true;
}

void CaptureTracker::capture(ProjectRecord& record) {
    if (!doc_) throw Error("The manuscript's document is no longer open.");
    priming_.reset();
    pass_.reset();
    const QScopedValueRollback capturing(capturing_, true);
    if (!can_reuse(record) || !capture_changed(record)) capture_whole(record);
    remember(record);
}

void CaptureTracker::start_capture(const ProjectRecord& record) {
    pass_.reset();
    if (!doc_ || priming_ || !can_reuse(record)) return;
    try {
        pass_ = begin_pass(record, false);
    } catch (const Error&) {
        pass_.reset();  // the next capture reports it
    }
}

bool CaptureTracker::capture_step(ProjectRecord& record, double budget_ms) {
    if (!pass_) return true;
    Pass& p = *pass_;
    if (!doc_ || !holds(record, p.first_block, p.revision_id) || doc_->revision() != p.revision || !can_reuse(record)) {
        pass_.reset();
        return true;
    }
    const QScopedValueRollback capturing(capturing_, true);
    try {
        if (!read_pass(p, budget_ms)) {
            pass_.reset();
            return true;
        }
    } catch (const Error&) {
        pass_.reset();
        return true;
    }
    if (p.range < p.ranges.size()) return false;
    const std::unique_ptr<Pass> finished = std::move(pass_);
    apply_pass(record, *finished);
    remember(record);
    return true;
}

RecordSnapshot CaptureTracker::freeze(const ProjectRecord& record) const {
    if (!cache_matches(record)) return RecordSnapshot(record);
    std::shared_ptr<RecordSnapshot::Parts> parts = RecordSnapshot::parts_except_blocks(record);
    parts->blocks = blocks_;
    return RecordSnapshot(std::shared_ptr<const RecordSnapshot::Parts>(std::move(parts)));
}

}  // namespace evrelle::model
