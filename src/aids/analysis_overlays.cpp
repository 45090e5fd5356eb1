/*
 * Keeps the analysis highlights in step with the text through two timers. A change or scroll
 * restarts a single-shot timer; when it fires, the visible text is sampled and handed to the
 * worker, and a repeating timer looks for the finished result. Accepted hits are kept raw, and the
 * policy picks from them the ones that are shown, so a policy change needs no new analysis. The
 * epoch ties both halves together: scheduling raises it, and a result that carries an older number
 * is dropped.
 */
#include "aids/analysis_overlays.h"

#include "aids/overlay_layers.h"
#include "aids/paragraph_data.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "shell/command_registry.h"
#include "shell/error_log.h"
#include "editor/overlay_view.h"

#include <QHelpEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <map>

namespace evrelle::aids {

namespace {

// Characters of context taken on either side of the visible text. The caps below limit the whole
// sampled span, counted from its start.
constexpr int CONTEXT = 5000;
constexpr int SIDE_BY_SIDE_CONTEXT = 3000;
constexpr int CAP = 60000;
constexpr int SIDE_BY_SIDE_CAP = 36000;

bool is_layer(const QString& name) {
    return std::any_of(std::begin(LAYER_NAMES), std::end(LAYER_NAMES),
                       [&](const char* layer) { return name == QLatin1String(layer); });
}

}  // namespace

// An unknown name gives an invalid colour. The map is built once, at the first call.
QColor layer_color(const QString& layer) {
    static const std::map<QString, QColor> colors{
        {QStringLiteral("paragraphs"), QColor(0xc9, 0x9d, 0x55)},  {QStringLiteral("rhythm"), QColor(0x6f, 0x8f, 0xc2)},
        {QStringLiteral("openings"), QColor(0x8c, 0x6d, 0xa5)},    {QStringLiteral("repetition"), QColor(0xb5, 0x79, 0x42)},
        {QStringLiteral("adverbs"), QColor(0x4f, 0x86, 0xa5)},     {QStringLiteral("filters"), QColor(0x78, 0x8f, 0x4d)},
        {QStringLiteral("beverbs"), QColor(0x98, 0x72, 0x47)},     {QStringLiteral("progressive"), QColor(0x4f, 0x8f, 0x78)},
        {QStringLiteral("passive"), QColor(0x7e, 0x5f, 0x91)}};
    const auto found = colors.find(layer);
    return found == colors.end() ? QColor() : found->second;
}

// The policy gets a function instead of an id, so the project id can be read from the manifest as
// it stands when the policy asks.
AnalysisOverlays::AnalysisOverlays(editor::PagedEditor& editor, AuthorPolicy::Store store, const AnalysisTimings& timings)
    : QObject(&editor),
      editor_(editor),
      timings_(timings),
      policy_([&editor] { return json_text(editor.core().project().manifest, "projectId"); }, std::move(store)) {
    setObjectName(QStringLiteral("analysisOverlays"));
    submit_timer_.setSingleShot(true);
    connect(&submit_timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AnalysisOverlays::submit));
    // This timer runs until close, even with no job under way; collect then returns at once.
    collect_timer_.setInterval(timings_.collect_ms);
    connect(&collect_timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Author Tools"), this, &AnalysisOverlays::collect));
    collect_timer_.start();
    connect(&editor_, &editor::PagedEditor::changed, this, &AnalysisOverlays::schedule);
    connect(&editor_, &editor::PagedEditor::visibleChanged, this, &AnalysisOverlays::schedule);
    // Tool tip events arrive at the viewport, not at the editor itself, so the filter has to sit
    // there.
    editor_.viewport()->installEventFilter(this);
}

AnalysisOverlays::~AnalysisOverlays() { close(); }

void AnalysisOverlays::set_sensitivity(const QString& value) {
    policy_.set_sensitivity(value);
    refilter();
}

// Switching a layer off removes its hits and colours at once. Switching one on shows nothing until
// the next analysis is collected. Unknown names are ignored.
void AnalysisOverlays::set_enabled(const QString& name, bool enabled) {
    if (!is_layer(name)) return;
    if (enabled) {
        enabled_.insert(name);
    } else {
        enabled_.remove(name);
        auto of_layer = [&](const AnalysisHit& hit) { return hit.layer == name; };
        raw_hits_.erase(std::remove_if(raw_hits_.begin(), raw_hits_.end(), of_layer), raw_hits_.end());
        hits_.erase(std::remove_if(hits_.begin(), hits_.end(), of_layer), hits_.end());
        if (editor::OverlayLayers* layers = editor_.overlay_view().overlays()) layers->set(name, {});
    }
    // Raising the epoch also discards a running analysis that still uses the old set of layers.
    schedule();
}

// The colours go through schedule, which renders empty layers once no layer is enabled.
void AnalysisOverlays::reset() {
    enabled_.clear();
    raw_hits_.clear();
    hits_.clear();
    policy_.reset_session();
    schedule();
}

// Each call starts the wait again, so with a delay of 300 ms and a keystroke every 200 ms the
// analysis begins only after the typing pauses. The epoch rises even with every layer off, so that
// a late result cannot bring highlights back.
void AnalysisOverlays::schedule() {
    if (closed_) return;
    ++epoch_;
    if (enabled_.isEmpty()) {
        raw_hits_.clear();
        hits_.clear();
        submit_timer_.stop();
        render();
        return;
    }
    submit_timer_.start(editor_.multiple_pages() ? timings_.side_by_side_ms : timings_.submit_ms);
}

// One job runs at a time. While one is pending, even an outdated one, this tries again after
// busy_ms and samples the text only when the slot is free.
void AnalysisOverlays::submit() {
    if (closed_ || enabled_.isEmpty()) return;
    if (pending_) {
        submit_timer_.start(timings_.busy_ms);
        return;
    }
    // The worker gets copies only: the samples and the layers as they are now.
    std::vector<ParagraphSample> samples = sample();
    QSet<QString> layers = enabled_;
    pending_ = Job{epoch_, pool_.submit([samples = std::move(samples), layers = std::move(layers)] {
                       return analyze(samples, layers);
                   })};
}

void AnalysisOverlays::collect() {
    if (!pending_ || !pending_->future.isFinished()) return;
    const Job job = *pending_;
    // The slot is freed before the result is read, so a failed analysis does not block later ones.
    pending_.reset();
    std::vector<AnalysisHit> result;
    try {
        result = future_result(job.future);
    } catch (const std::exception& error) {
        // The highlights of the last good analysis stay.
        qWarning().noquote() << "Author Tools analysis failed:"
                             << shell::error_kind(error) + "('" + QString::fromUtf8(error.what()) + "')";
        return;
    }
    // The text, the view or the layers changed after submission, so these positions may no longer
    // fit.
    if (job.epoch != epoch_) return;
    raw_hits_.clear();
    // Both ranges exclude their end. With 100 to 500 visible, a hit from 90 to 100 is dropped and
    // one from 90 to 101 is kept. The range is that of this job's sample, as submit takes no new
    // one while a job is pending.
    for (AnalysisHit& hit : result)
        if (hit.end > visible_range_.first && hit.start < visible_range_.second) raw_hits_.push_back(std::move(hit));
    refilter();
    emit collected();
}

// Without a visible body the result is empty and the recorded range stays as it was.
std::vector<ParagraphSample> AnalysisOverlays::sample() {
    std::vector<ParagraphSample> samples;
    const std::optional<std::pair<double, double>> body = visible_body(editor_);
    if (!body) return samples;
    const auto [top, bottom] = *body;
    const layout::Geometry& geometry = editor_.core().page_layout().geometry();
    // The hit test gives -1 when it finds nothing, hence the lower bound of 0. The next line keeps
    // the range at least one character wide.
    const int low = std::max(0, geometry.hitTest(QPointF(0, top), Qt::FuzzyHit));
    const int high = std::max(low + 1, geometry.hitTest(QPointF(0, bottom), Qt::FuzzyHit));
    visible_range_ = {low, high};

    const bool side_by_side = editor_.multiple_pages();
    const int context = side_by_side ? SIDE_BY_SIDE_CONTEXT : CONTEXT;
    // The character count includes the final paragraph separator, so the last valid cursor
    // position is one less.
    const int last_position = std::max(0, editor_.core().document()->characterCount() - 1);
    const int from = std::max(0, low - context);
    // With one page shown, low 10000 and high 12000 give 5000 to 17000 in a long document. With
    // high at 70000 the context would reach 75000, but the cap ends the span at 65000.
    const int to = std::min(std::min(last_position, high + context), from + (side_by_side ? SIDE_BY_SIDE_CAP : CAP));
    // The first and last blocks may reach beyond the span, so its bounds are passed along with
    // each block.
    for (QTextBlock block = editor_.core().document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        samples.push_back(paragraph_data(block, from, to));
    return samples;
}

std::vector<AnalysisHit> AnalysisOverlays::hits_at(int position) const {
    std::vector<AnalysisHit> found;
    for (const AnalysisHit& hit : hits_)
        if (hit.start <= position && hit.end > position) found.push_back(hit);
    // At position 22 a hit from 20 to 25 comes before one from 10 to 60, so hit_at picks the
    // narrower one. Full ties keep their order in hits_.
    std::stable_sort(found.begin(), found.end(), [](const AnalysisHit& a, const AnalysisHit& b) {
        if (a.end - a.start != b.end - b.start) return a.end - a.start < b.end - b.start;
        return confidence_rank(a.confidence) > confidence_rank(b.confidence);
    });
    return found;
}

std::optional<AnalysisHit> AnalysisOverlays::hit_at(int position) const {
    std::vector<AnalysisHit> found = hits_at(position);
    if (found.empty()) return std::nullopt;
    return found.front();
}

QString AnalysisOverlays::tooltip_at(int position) const {
    QStringList labels;
    for (const AnalysisHit& hit : hits_at(position))
        if (!labels.contains(hit.label)) labels << hit.label;
    return labels.join('\n');
}

void AnalysisOverlays::ignore_hit(const AnalysisHit& hit) {
    policy_.ignore_once(hit);
    refilter();
}

bool AnalysisOverlays::allow_word(const AnalysisHit& hit) {
    const bool changed = policy_.allow_word(hit);
    refilter();
    return changed;
}

bool AnalysisOverlays::mute_rule_in_dialogue(const AnalysisHit& hit) {
    const bool changed = policy_.mute_rule_in_dialogue(hit);
    refilter();
    return changed;
}

void AnalysisOverlays::reset_learning() {
    policy_.reset_project_learning();
    refilter();
}

// The flag makes a second call do nothing, such as the destructor's after the session has already
// closed this.
void AnalysisOverlays::close() {
    if (closed_) return;
    closed_ = true;
    submit_timer_.stop();
    collect_timer_.stop();
    // A running analysis holds only its own copies; its result is never collected.
    pending_.reset();
    pool_.abandon();
}

// Starts from the raw hits each time, so hits hidden by an earlier policy can return when the
// policy loosens.
void AnalysisOverlays::refilter() {
    hits_ = policy_.filter_hits(raw_hits_);
    render();
}

void AnalysisOverlays::render() {
    editor::OverlayLayers* layers = editor_.overlay_view().overlays();
    if (!layers) return;
    std::map<QString, editor::Selections> selections;
    // Every known layer gets an entry, if only an empty one, so that a layer that lost its hits is
    // cleared too.
    for (const char* name : LAYER_NAMES) selections[QString::fromLatin1(name)];
    // Positions of the last analysis may lie past the end of a document that has since shrunk.
    const int last_position = std::max(0, editor_.core().document()->characterCount() - 1);
    for (const AnalysisHit& hit : hits_) {
        if (!enabled_.contains(hit.layer) || !is_layer(hit.layer)) continue;
        QTextCursor cursor(editor_.core().document());
        cursor.setPosition(std::clamp(hit.start, 0, last_position));
        cursor.setPosition(std::clamp(hit.end, 0, last_position), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        // Background only: the editor gives the text its readable colour, by day and at night.
        format.setBackground(layer_color(hit.layer));
        selections[hit.layer].append({cursor, format});
    }
    const bool any = std::any_of(selections.begin(), selections.end(), [](const auto& layer) { return !layer.second.isEmpty(); });
    // Typing with every layer off must not add a repaint of its own.
    if (!any && !painted_) return;
    layers->set_many(selections);
    painted_ = any;
}

bool AnalysisOverlays::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || watched != editor_.viewport()) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = tooltip_at(editor_.hit(help->pos()));
    // Returning false leaves the event to the viewport's own handling.
    if (text.isEmpty()) return false;
    // Labels quote the manuscript's words: shown as plain text, never as markup.
    QStringList lines = text.split('\n');
    // Escaping comes before joining, or the line breaks added below would be escaped as well.
    for (QString& line : lines) line = line.toHtmlEscaped();
    QToolTip::showText(help->globalPos(), QStringLiteral("<p style='white-space:pre'>") + lines.join("<br>") + "</p>",
                       editor_.viewport());
    return true;
}

// Works because the constructor makes the editor the parent. Overlays deeper in the object tree
// are not found.
AnalysisOverlays* analysis_overlays(const editor::PagedEditor& editor) {
    return editor.findChild<AnalysisOverlays*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace evrelle::aids

#include "moc_analysis_overlays.cpp"
