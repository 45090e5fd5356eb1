#pragma once

#include "common/json.h"
#include "common/sequence_matcher.h"
#include "model/record/project.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Comparing two versions of one manuscript paragraph by paragraph and word by word, and the
// three HTML pages that show the result. Plain data in and out: it runs on a worker thread.
namespace evrelle::aids {

inline constexpr const char* OPENING_SECTION = "Opening / unlabelled section";

// One step of a paragraph's change: the earlier and the later text of a run of tokens.
struct ComparePart {
    EditTag tag = EditTag::Equal;
    QString earlier;
    QString later;
    bool operator==(const ComparePart&) const = default;
};

// One aligned paragraph position.
struct CompareRow {
    std::vector<ComparePart> parts;
    std::optional<int> change;  // its number among the changed rows; absent when unchanged
    bool formatting = false;    // the text is equal but the block's formatting changed
    QString chapter;            // the later side's section label, else the earlier side's
    // The image records of each side's pictures, in the order of their runs.
    std::vector<Json> earlier_pictures, later_pictures;
    bool removed = false;  // only the earlier version holds this paragraph
};

// A section (chapter) of either version.
struct SectionRecord {
    QString label;
    int changed = 0;           // changed rows touching it
    qint64 words = 0;          // words on both sides of those rows
    std::optional<int> anchor; // its first row, or the first changed row touching it
};

struct Comparison {
    std::vector<CompareRow> rows;
    qint64 added = 0;
    qint64 removed = 0;
    int changed = 0;
    // The earlier version's labels first, in their order, then those only in the later version.
    std::vector<SectionRecord> chapters;
    qint64 original = 0;  // words of the earlier version
    qint64 current = 0;   // words of the later version
    bool layout = false;  // the page-layout settings differ
    // The stored bytes of every picture the rows show, by image id (the later version's where both
    // hold one); shared with the records, never decoded here.
    std::map<QString, QByteArray> pictures;
};

// "* * *" for a scene break; otherwise the block's run texts joined (pictures and text boxes
// give nothing).
QString block_text(const Json& block);
// Each block's section label: the last chapter, part, prologue or epilogue title at or before it.
QStringList chapters(const Json& blocks);
// Runs of white space, runs of word characters, and single other characters, by code point.
QStringList tokens(const QString& text);

// Compares an earlier and a later version of one manuscript.
Comparison compare(const model::ProjectRecord& older, const model::ProjectRecord& newer);

enum class ComparePage { Inline, Earlier, Later };

// The HTML that shows a picture, given its image record; none: pictures show nothing.
using PictureHtml = std::function<QString(const Json& image)>;

// The inline, earlier or later page, a paragraph per row, under `heading` (plain text, shown as a
// third-level heading) when one is given. Each paragraph carries its row's number as
// `-qt-user-state`, which a QTextDocument keeps as the user state of the row's first block (a row
// with no text may make no block). Only the three colours given are used; each must be a "#rrggbb"
// text, else Error. A row's pictures follow its text: the later side's on the inline page (the
// earlier side's when it has no later one), each side's own on its page.
QString render(const Comparison& result, ComparePage page, const QString& accent, const QString& foreground,
               const QString& background, const QString& heading = {}, const PictureHtml& picture = {});

// The result as plain data: rows with `parts` as [tag, earlier, later], sections as a list.
OrderedJson comparison_json(const Comparison& result);

}  // namespace evrelle::aids
