#include "editor/core/merge_commands.h"

#include "editor/core/editing_core.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/safe_document.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <algorithm>
#include <climits>
#include <cmath>

namespace evrelle::editor {

namespace {

// A step of preparing merged files stays well inside the time the window may stand still.
constexpr double PREPARATION_STEP_MS = 30;

void run(const MergeCommands::StepRunner& runner, MergeCommands::Stage stage, const std::function<bool()>& step) {
    if (step()) return;
    if (runner)
        runner(stage, step);
    else
        while (!step()) {
        }
}

// The prepared files put into the live document a stretch at a time. Each stretch is copied from
// the end of the paragraph the last one ended with, so it starts with the paragraph mark that
// carries its first paragraph's format, exactly as one copy of the whole would put it there. A
// stretch ends only between two paragraphs outside tables and outside any list still going on,
// since every copy makes its own tables and lists.
class Insertion {
public:
    Insertion(QTextDocument& source, QTextDocument& target, int position, double step_ms)
        : source_(source),
          editing_(&target),
          next_(source.begin()),
          // The first stretch is one paragraph; each later one is sized from the pace of the one
          // before, growing at most twofold.
          batch_(std::isfinite(step_ms) ? 1 : INT_MAX),
          step_ms_(step_ms) {
        const int end = target.characterCount() - 1;
        at_end_ = position == end && position != 0;
        suffix_ = position < end;
        editing_.setPosition(position);
        follower_format_ = editing_.blockFormat();
        follower_char_format_ = editing_.blockCharFormat();
        first_format_ = source.begin().blockFormat();
    }

    // Inserts the next stretch; true once the files are in.
    bool step() {
        QElapsedTimer clock;
        clock.start();
        if (!started_) {
            editing_.beginEditBlock();
            if (at_end_) editing_.insertBlock();
            start_ = editing_.position();
            started_ = true;
        } else {
            // The stretches before are the undo step this one joins: input is held meanwhile.
            editing_.joinPreviousEditBlock();
        }
        int taken = 0;
        const QTextBlock last = stretch_end(taken);
        const int to = last.isValid() ? last.position() + last.length() - 1 : source_.characterCount() - 1;
        if (to > from_) {
            QTextCursor piece(&source_);
            piece.setPosition(from_);
            piece.setPosition(to, QTextCursor::KeepAnchor);
            editing_.insertFragment(QTextDocumentFragment(piece));
        }
        const int after = editing_.position();
        if (from_ == 0) {
            // The first paragraph is whole once the first stretch is in, and nothing later touches
            // it; set at the end, it would make the last edit span every stretch, which the toolkit
            // then lays out again in one go.
            editing_.setPosition(start_);
            editing_.setBlockFormat(first_format_);
            editing_.setPosition(after);
        }
        from_ = to;
        const bool done = !last.isValid();
        if (done && suffix_) editing_.insertBlock(follower_format_, follower_char_format_);
        editing_.endEditBlock();
        if (!done && std::isfinite(step_ms_)) {
            // Paragraphs in tables or beside pictures cost several times what plain ones do.
            const double per_paragraph = std::max(0.001, double(clock.nsecsElapsed()) / 1e6 / std::max(1, taken));
            batch_ = std::clamp(int(std::min(step_ms_ / per_paragraph, 1e6)), 1, std::min(2 * batch_, 100000));
        }
        return done;
    }

    int start() const { return start_; }

private:
    // The last paragraph of the next stretch, about `batch_` paragraphs on; invalid when the stretch
    // runs to the end. `taken` receives its paragraphs.
    QTextBlock stretch_end(int& taken) {
        const QTextFrame* root = source_.rootFrame();
        for (QTextBlock block = next_; block.isValid(); block = block.next()) {
            ++taken;
            const int number = block.blockNumber();
            if (const QTextList* list = block.textList(); list && list->count() > 0)
                lists_until_ = std::max(lists_until_, list->item(list->count() - 1).blockNumber());
            const QTextBlock following = block.next();
            // Never after the first paragraph: the stretch after it would start at the document's start.
            if (taken < batch_ || number < 1 || !following.isValid() || number < lists_until_) continue;
            if (source_.frameAt(block.position()) != root || source_.frameAt(following.position()) != root) continue;
            next_ = following;
            return block;
        }
        next_ = QTextBlock();
        return {};
    }

    QTextDocument& source_;
    QTextCursor editing_;
    QTextBlock next_;
    int from_ = 0;
    int lists_until_ = -1;
    int batch_;
    const double step_ms_;
    bool started_ = false;
    bool at_end_ = false;
    bool suffix_ = false;
    int start_ = 0;
    QTextBlockFormat first_format_;
    QTextBlockFormat follower_format_;
    QTextCharFormat follower_char_format_;
};

}  // namespace

bool MergeCommands::insertable(int position) const {
    const QTextDocument& document = *core_.document();
    const int end = document.characterCount() - 1;
    if (position < 0 || position > end) return false;
    const QTextBlock block = document.findBlock(position);
    if (position != end && block.position() != position) return false;
    // Paragraphs put into a table cell would make a nested table, which no save accepts.
    return QTextCursor(block).currentTable() == nullptr;
}

bool MergeCommands::insert_project(const model::ProjectRecord& incoming, int position, const StepRunner& run_steps,
                                   double step_ms) {
    core_.end_typing_undo_group();
    if (core_.read_only() || !insertable(position)) return false;

    model::SafeDocument scratch;
    // Only copied from, never shown: laid out, the toolkit would go on laying it out in steps of
    // its own between events, up to 200,000 characters a step.
    scratch.setLayoutEnabled(false);
    {
        // Poured in steps: a whole book poured at once held the window. The book fits the tables
        // to their content once they are in (fitted here too, each would be measured twice).
        model::Population population(scratch, incoming, model::ColumnFit::as_given);
        run(run_steps, Stage::preparing, [&population] { return population.step(PREPARATION_STEP_MS); });
    }
    // Nothing edits the manuscript while input is held, but the place is checked again all the same.
    if (core_.read_only() || !insertable(position)) return false;

    for (const auto& [name, bytes] : incoming.extra)
        if (name.rfind(model::IMAGE_EXTRA_PREFIX, 0) == 0) core_.project().extra.set(name, bytes);
    QTextDocument& document = *core_.document();
    model::steps::install_image_resources(document, core_.project());

    // Inserted at once, a whole book held the window for seconds.
    Insertion insertion(scratch, document, position, step_ms);
    run(run_steps, Stage::inserting, [&insertion] { return insertion.step(); });

    QTextCursor caret(&document);
    caret.setPosition(position);
    core_.set_cursor(caret);
    core_.cursor_updated();
    return true;
}

}  // namespace evrelle::editor
