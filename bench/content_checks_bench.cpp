// The occurrence interpretation on the generated 120,000-word novel with content sentences in about
// one paragraph in ten: interpreting 10,000 occurrences of content terms found in its text (aim:
// 1 s in all), compiling every context family and word set (aim: 50 ms), and a saved-evidence
// interpretation answered from its cache (aim: 5 µs).
#include "content_checks/interpretation.h"
#include "content_checks/sense_rules.h"
#include "fixtures/manuscript.h"

#include <benchmark/benchmark.h>

using namespace evrelle;
using namespace evrelle::content_checks;

namespace {

const QString& novel_text() {
    static const QString text = [] {
        testing::ManuscriptShape shape;
        shape.content_terms = true;
        const model::ProjectRecord project = testing::generate_manuscript(shape);
        QStringList paragraphs;
        for (const Json& block : project.blocks) {
            QString paragraph;
            for (const Json& run : block.value("runs", Json::array()))
                paragraph += QString::fromStdString(run.value("text", std::string()));
            paragraphs << paragraph;
        }
        return paragraphs.join(u'\n');
    }();
    return text;
}

struct Term {
    const char* term;
    const char* category;
    const char* concept_name;
};
const Term TERMS[] = {
    {"stabbed", "violence", "weapons"},      {"kill", "violence", "killing"},
    {"murdered", "violence", "killing"},     {"blood", "violence", "gore"},
    {"tortured", "violence", "torture"},     {"came", "sexual_content", "slang_acts"},
    {"drug", "substances", "drugs"},         {"damn", "strong_language", "mild"},
    {"kill herself", "self_harm", "attempt"}, {"wine", "substances", "alcohol"},
    {"shot", "violence", "weapons"},         {"death", "death_grief", "death"},
    {"killed", "violence", "killing"},       {"bloody", "strong_language", "mild"},
};

// Every occurrence of the terms in the novel, as the scan would find them.
std::vector<Candidate> occurrences(const CodePointText& text) {
    std::vector<Candidate> found;
    for (const Term& term : TERMS) {
        const QRegularExpression pattern(QStringLiteral("\\b%1\\b").arg(QString::fromLatin1(term.term)),
                                         QRegularExpression::CaseInsensitiveOption);
        auto it = pattern.globalMatch(text.text());
        while (it.hasNext()) {
            const auto match = it.next();
            Candidate c;
            c.category = QString::fromLatin1(term.category);
            c.concept_name = QString::fromLatin1(term.concept_name);
            c.term = QString::fromLatin1(term.term);
            c.matched_text = match.captured();
            c.start = text.code_point(match.capturedStart());
            c.end = text.code_point(match.capturedEnd());
            found.push_back(c);
        }
    }
    return found;
}

}  // namespace

static void BM_InterpretTenThousandOccurrences(benchmark::State& state) {
    const CodePointText text(novel_text());
    const std::vector<Candidate> found = occurrences(text);
    const Json item = Json::object();
    for (auto _ : state) {
        int relevant = 0;
        for (int i = 0; i < 10000; ++i)
            relevant += interpret(text, found[std::size_t(i) % found.size()], item).relevant ? 1 : 0;
        benchmark::DoNotOptimize(relevant);
    }
    state.counters["distinct_occurrences"] = double(found.size());
}
BENCHMARK(BM_InterpretTenThousandOccurrences)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_CompileEveryFamilyAndWordSet(benchmark::State& state) {
    std::vector<const char*> notations;
    for (const Family& family : FAMILIES) notations.push_back(family.notation);
    for (const char* set : {PHRASE_OVERRIDE_NAMED_REFERENCE, PHRASE_OVERRIDE_NONALCOHOLIC_COMPOUND,
                            PHRASE_OVERRIDE_FOOD_PREPARATION, ACTION, TARGET_PREFIX, BENIGN_OBJECTS, HUMAN_OBJECTS,
                            REPORTED, HYPOTHETICAL, HISTORICAL, EXERTION, LITERAL_HARM, SUBSTANCE_USE, MEDICAL,
                            DEPICTED_INJURY_DETAIL})
        notations.push_back(set);
    for (const LiteralUse& use : LITERAL_USES) {
        notations.push_back(use.profane);
        notations.push_back(use.literal);
    }
    for (auto _ : state) {
        for (const char* notation : notations)
            benchmark::DoNotOptimize(make_pattern(compile_notation(QString::fromUtf8(notation))).isValid());
    }
    state.counters["patterns"] = double(notations.size());
}
BENCHMARK(BM_CompileEveryFamilyAndWordSet)->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_InterpretSavedFromCache(benchmark::State& state) {
    const Json finding = {{"matchedText", "stabbed"}, {"category", "violence"}, {"concept", "weapons"},
                          {"canonicalTerms", {"stab"}}, {"tags", {"review"}}};
    const QString sentence = QStringLiteral("He stabbed the man twice in the chest");
    interpret_saved(finding, sentence);
    for (auto _ : state) benchmark::DoNotOptimize(interpret_saved(finding, sentence).severity);
}
BENCHMARK(BM_InterpretSavedFromCache)->Unit(benchmark::kMicrosecond);
