#pragma once

#include "aids/engine/analysis.h"
#include "aids/engine/author_policy.h"
#include "common/workers.h"
#include "shell/session_analysis.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <optional>
#include <vector>

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::aids {

// The colour of each analysis layer, by name.
QColor layer_color(const QString& layer);

// The intervals of the analysis cycle. Tests shorten them; the program uses the defaults.
struct AnalysisTimings {
    int submit_ms = 300;
    int side_by_side_ms = 500;  // while pages are shown side by side
    int busy_ms = 100;          // retry while the worker is busy
    int collect_ms = 75;
};

// The writing-analysis layers of one editor. It analyses only the visible text and a bounded
// context around it, on a one-thread worker, a quiet moment after every change or scroll; keeps
// the hits that touch the visible range and that the display policy shows; paints them as
// layers and shows their labels as tool tips. A child of its editor; the editor's session resets
// and closes it.
class AnalysisOverlays : public QObject, public shell::SessionAnalysis {
    Q_OBJECT
public:
    static constexpr const char* WORKER = "pagora-analysis";

    explicit AnalysisOverlays(editor::PagedEditor& editor, AuthorPolicy::Store store = {}, const AnalysisTimings& timings = {});
    ~AnalysisOverlays() override;

    editor::PagedEditor& editor() const { return editor_; }
    const QSet<QString>& enabled() const { return enabled_; }
    long long epoch() const { return epoch_; }
    const std::vector<AnalysisHit>& raw_hits() const { return raw_hits_; }
    const std::vector<AnalysisHit>& hits() const { return hits_; }
    std::pair<int, int> visible_range() const { return visible_range_; }
    bool job_pending() const { return pending_.has_value(); }
    AuthorPolicy& policy() { return policy_; }
    const QTimer& submit_timer() const { return submit_timer_; }

    QString sensitivity() const { return policy_.sensitivity(); }
    // Throws Error for a value that names no sensitivity, changing nothing.
    void set_sensitivity(const QString& value);
    void set_enabled(const QString& name, bool enabled);
    void reset() override;

    void schedule();
    void submit();
    void collect();
    // The paragraph samples of the visible text with its context; records `visible_range`.
    std::vector<ParagraphSample> sample();

    // The shown hits covering a position: shortest first, then the most confident.
    std::vector<AnalysisHit> hits_at(int position) const;
    std::optional<AnalysisHit> hit_at(int position) const;
    // The tool tip at a position: each label once, one per line; empty without hits.
    QString tooltip_at(int position) const;

    void ignore_hit(const AnalysisHit& hit);
    bool allow_word(const AnalysisHit& hit);
    bool mute_rule_in_dialogue(const AnalysisHit& hit);
    void reset_learning();
    void close() override;

signals:
    // A result of the worker was accepted and painted.
    void collected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job {
        long long epoch = 0;
        QFuture<std::vector<AnalysisHit>> future;
    };

    void refilter();
    void render();

    editor::PagedEditor& editor_;
    AnalysisTimings timings_;
    QSet<QString> enabled_;
    long long epoch_ = 0;
    std::vector<AnalysisHit> raw_hits_;
    std::vector<AnalysisHit> hits_;
    std::pair<int, int> visible_range_{0, 0};
    std::optional<Job> pending_;
    AuthorPolicy policy_;
    WorkerPool pool_{QString::fromLatin1(WORKER), 1};
    QTimer submit_timer_;
    QTimer collect_timer_;
    bool closed_ = false;
    bool painted_ = false;  // whether the layers on screen hold any hit
};

// The analysis overlays of an editor, or null when the writing aids gave it none.
AnalysisOverlays* analysis_overlays(const editor::PagedEditor& editor);

}  // namespace evrelle::aids
