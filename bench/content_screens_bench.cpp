// The content-check screens over 2,000 findings of the generated 120,000-word novel: a search
// keystroke in the detailed tools until the panel has repainted (aim: p99 within 16 ms), a mark in
// the passage dialog until the dialog and the review have repainted (aim: 50 ms), opening the
// dialog over 500 passages (aim: 200 ms) and one excerpt over the whole novel (aim: 5 ms).
#include "bench_main.h"
#include "content_checks/passage_review_model.h"
#include "content_checks/priorities.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/passage_review_dialog.h"
#include "content_checks/ui/review_panel.h"
#include "content_checks/verification.h"
#include "fixtures/content_findings.h"
#include "shell/prompts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::content_checks;

namespace {

// Pairs of caption and key. The constructor below makes one combo box for each pair, and the
// review receives this same list, so the boxes and the categories match.
const std::vector<std::pair<QString, QString>> CATEGORIES = {
    {"Violence", "violence"}, {"Sexual content", "sexual_content"}, {"Nudity", "nudity"},
    {"Strong language / profanity", "strong_language"}, {"Alcohol / drug use", "substances"},
    {"Self-harm / suicide", "self_harm"}, {"Abuse", "abuse"}, {"Death / grief", "death_grief"},
    {"Horror / disturbing imagery", "disturbing_content"}, {"Discrimination / hate themes", "discrimination"}};

// A review over the novel's findings, as the Content Declaration step hosts it.
struct Screens {
    shell::Prompts prompts;
    QWidget host;
    std::map<QString, QComboBox*> boxes;
    // Declared after the host, which is its parent widget. Members are destroyed in reverse, so
    // the review goes first and leaves its parent's list of children; in the other order the host
    // would delete it and the pointer would delete it again.
    std::unique_ptr<ContentCheckReview> review;
    Json findings;
    Json statuses = Json::object();

    Screens() {
        for (const auto& [caption, key] : CATEGORIES) {
            // The host owns the boxes as their parent, and the map only holds plain pointers to
            // them.
            auto* box = new QComboBox(&host);
            // Each item shows the capitalised level and carries the lower-case form as its data,
            // for example "Moderate" with "moderate".
            for (const char* level : {"None", "Mild", "Moderate", "Strong"})
                box->addItem(QString::fromLatin1(level), QString::fromLatin1(level).toLower());
            boxes[key] = box;
        }
        const QString& text = testing::content_novel_text();
        findings = testing::generate_content_findings(text, 2000, true);
        enrich(findings, text);
        review = std::make_unique<ContentCheckReview>(CATEGORIES, boxes, prompts, &host);
        // The lambda refers to the novel and does not hold a copy, so the text has to outlive the
        // review.
        review->excerpt_source = [&text] { return text; };
        review->configure_context(Json{{"ageRange", "young_adult"}, {"genre", "Mystery"}}, word_count(text));
        review->set_findings(findings, statuses);
        review->resize(1100, 900);
        review->show();
    }
};

// Built on first use and shared by the benchmarks that need the review. It is deleted through the
// hook because widgets must go while the application still exists, and a plain static object would
// be destroyed only after main has ended.
Screens& screens() {
    static Screens* made = [] {
        auto* s = new Screens;
        bench::before_application_ends([s] { delete s; });
        return s;
    }();
    return *made;
}

// Takes the times by value, so sorting leaves the caller's list in order. With 200 samples p50 is
// index 100 and p99 index 198, the second largest. With 50 samples p99 is index 49, the largest.
void percentiles(benchmark::State& state, std::vector<double> ms) {
    // An empty list has no element to read, and its size minus one would wrap round to a huge
    // number.
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

}  // namespace

static void BM_SearchKeystrokeUntilRepaint(benchmark::State& state) {
    Screens& s = screens();
    QWidget* panel = s.review->panel().root;
    panel->show();
    // Types the word and deletes it again. Neighbouring entries differ, also from the last back to
    // the first, so each setText really changes the field; setting the same text would signal
    // nothing. The 200 iterations make 20 rounds.
    const QStringList typed = {"b", "bl", "blo", "bloo", "blood", "bloo", "blo", "bl", "b", ""};
    std::vector<double> ms;
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.review->panel().search->setText(typed[at++ % typed.size()]);
        // repaint() paints before it returns, whereas update() would only schedule the painting
        // and leave it out of the time.
        panel->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    percentiles(state, ms);
}
BENCHMARK(BM_SearchKeystrokeUntilRepaint)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

static void BM_MarkInDialogUntilBothRepaint(benchmark::State& state) {
    Screens& s = screens();
    std::vector<Json*> all;
    // These pointers lead into the shared findings array, which must not grow or be replaced while
    // the dialog uses them.
    for (Json& f : s.findings) all.push_back(&f);
    PassageReviewDialog dialog(*s.review, all, "All");
    dialog.show();
    std::vector<double> ms;
    int at = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Marks alternate, beginning with "dismissed", and each goes to whichever passage is
        // current at that moment.
        dialog.mark(dialog.current(), at++ % 2 ? "relevant" : "dismissed");
        dialog.repaint();
        s.review->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    percentiles(state, ms);
}
BENCHMARK(BM_MarkInDialogUntilBothRepaint)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

static void BM_OpenDialogOverFiveHundredPassages(benchmark::State& state) {
    Screens& s = screens();
    std::vector<Json*> some;
    // Stops at the end of the findings if there are fewer than 500.
    for (std::size_t i = 0; i < 500 && i < s.findings.size(); ++i) some.push_back(&s.findings[i]);
    for (auto _ : state) {
        // The dialog is local to the round, so its destruction is timed along with building and
        // painting it.
        PassageReviewDialog dialog(*s.review, some, "Passages");
        dialog.show();
        dialog.repaint();
    }
}
BENCHMARK(BM_OpenDialogOverFiveHundredPassages)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

static void BM_ExcerptOverTheWholeNovel(benchmark::State& state) {
    const QString& text = testing::content_novel_text();
    const Json findings = testing::generate_content_findings(text, 50, true);
    // The finding is picked before the loop, so only making the excerpt is timed. It is a
    // reference into the findings, which have to stay alive.
    const Json& last = findings.back();
    for (auto _ : state) benchmark::DoNotOptimize(excerpt(last, text).ranges.size());
}
BENCHMARK(BM_ExcerptOverTheWholeNovel)->Unit(benchmark::kMillisecond);
