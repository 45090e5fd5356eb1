#pragma once

#include "common/json.h"
#include "content_checks/lexicon.h"
#include "model/record/project.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The content scan: finds in a manuscript's plain text the passages of each declaration category
// that the lexicon names, interprets every occurrence in its context, merges nearby occurrences
// of one category into findings with stable ids, and reports positions in UTF-16 code units (for
// the editor) and in code points. Local and deterministic: the same text and lexicon give the
// same bytes.
namespace evrelle::content_checks {

inline const QString SAFETY_NOTICE = QStringLiteral(
    "Findings are review indicators, not conclusions or an automatic content rating. A clean scan does not "
    "certify a manuscript as safe for children.");

struct CompiledRule;

// One loaded lexicon and the scan over it. Immutable once built, so one checker serves several
// threads at once.
class ContentChecker {
public:
    // An empty path means default_lexicon_path(). Throws ContentLexiconError.
    explicit ContentChecker(const QString& lexicon_path = {});
    explicit ContentChecker(Lexicon lexicon);
    ~ContentChecker();
    ContentChecker(const ContentChecker&) = delete;
    ContentChecker& operator=(const ContentChecker&) = delete;

    const QString& lexicon_path() const { return lexicon_.path; }
    const OrderedJson& lexicon() const { return lexicon_.data; }
    int context_chars() const { return lexicon_.context_chars; }
    int merge_chars() const { return lexicon_.merge_chars; }
    const QString& version() const { return lexicon_.version; }

    // The scan result; with diagnostics it also lists every occurrence examined.
    OrderedJson scan(const QString& text, bool diagnostics = false) const;
    // The lexicon's own regression cases, scanned with this checker.
    OrderedJson run_regression_tests() const;

private:
    Lexicon lexicon_;
    std::vector<CompiledRule> rules_;  // in lexicon order: categories, concepts, rules
};

// The text Publish scans, from a record: the paragraphs' texts joined by line feeds.
QString manuscript_scan_text(const model::ProjectRecord& project);

// A checker built on first use from the path a function names, at most one build at a time; a
// failed build is not kept, so the next use reads the lexicon again. Once built it stays.
class LazyChecker {
public:
    explicit LazyChecker(std::function<QString()> path) : path_(std::move(path)) {}
    std::shared_ptr<const ContentChecker> get();  // throws ContentLexiconError

private:
    QMutex lock_;
    std::function<QString()> path_;
    std::shared_ptr<const ContentChecker> checker_;
};

// The scan of the default checker (never with diagnostics), and its regression run. The default
// checker is built by the first call, at most one at a time, and then kept for the process; a
// failed build is not remembered, so the next call reads the lexicon again.
OrderedJson scan(const QString& text);
OrderedJson run_regression_tests();

}  // namespace evrelle::content_checks
