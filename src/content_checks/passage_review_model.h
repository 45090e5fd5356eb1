#pragma once

#include "common/json.h"
#include "content_checks/notation.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What the passage review shows for one content-check finding: a readable excerpt of the
// manuscript around the match with the matched words highlighted, and the finding's presentation
// (category help, declaration, severity, state, meaning, reasons). Presentation only: offsets and
// evidence are never changed. Pure; any thread.
namespace evrelle::content_checks {

struct Excerpt {
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;  // code points of `text`, ascending, apart
    bool limited = false;  // cut from the finding's saved context, not the whole manuscript

    // The excerpt as HTML for a label: every character escaped, the ranges highlighted, a line
    // feed as a line break. The only rich text the review screens show.
    QString rich_text() const;
    OrderedJson to_json() const;
};

// A manuscript text prepared once for many excerpts: the code-point index and the sentence
// boundaries are built on first use and kept, so no excerpt decodes the text from its start.
class ExcerptSource {
public:
    ExcerptSource() = default;
    explicit ExcerptSource(QString text);
    ExcerptSource(const ExcerptSource&) = delete;
    ExcerptSource& operator=(const ExcerptSource&) = delete;

    bool empty() const { return text_.text().isEmpty(); }
    const CodePointText& text() const { return text_; }
    const std::u32string& code_points() const;
    // Ascending: 0, the end of every sentence break, the length.
    const std::vector<qsizetype>& boundaries() const;

private:
    CodePointText text_{QString()};
    mutable std::optional<std::u32string> code_points_;
    mutable std::optional<std::vector<qsizetype>> boundaries_;
};

// The code-point position of a UTF-16 offset of `text`: a negative offset counts as 0, a half
// surrogate pair at the cut is not counted, an offset past the end gives the length.
qsizetype code_point_offset(const QString& text, qsizetype offset);
qsizetype code_point_offset(const CodePointText& text, qsizetype offset);

// The excerpt of a finding over the whole current manuscript, or over its saved context when the
// manuscript is empty or no longer holds the finding's hits.
Excerpt excerpt(const Json& finding, const QString& source);
Excerpt excerpt(const Json& finding, const ExcerptSource& source);

struct CategoryHelp {
    QString key;
    QString name;
    QString icon;
    QString description;
    QStringList indicators;
};
extern const std::vector<CategoryHelp> CATEGORY_HELP;
// The row of a category; the "Content Review" row (no description, no indicators) for others.
const CategoryHelp& category_help(const QString& category);
// Interpretation meaning code to label; "Context review" for any other code.
extern const std::vector<std::pair<QString, QString>> MEANINGS;
QString meaning_label(const QString& code);
// Review status to label.
extern const std::vector<std::pair<QString, QString>> STATE_LABELS;

struct PassagePresentation {
    QString category;
    QString category_name;
    QString icon;
    QString declared;
    QString category_status;
    QString location;
    QString severity;
    QString state;
    QString meaning;
    bool mismatch = false;
    QStringList reasons;
    Excerpt excerpt;
    bool can_expect = false;

    OrderedJson to_json() const;
};

// What the review widget gives `present`, as plain data: category key to declaration value, the
// status map, and category key to its diagnostics (of which `comparison` is read).
struct PresentationContext {
    const Json& ratings;
    const Json& statuses;
    const Json& diagnostics;
};

PassagePresentation present(const Json& finding, const PresentationContext& controller, const ExcerptSource& source);
PassagePresentation present(const Json& finding, const PresentationContext& controller, const QString& source);

}  // namespace evrelle::content_checks
