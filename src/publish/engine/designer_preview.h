#pragma once
// What the Read Edition designer and the Preview step show of a manuscript: the reading HTML with
// its pictures inlined (the full path, for a manuscript with Format data or book-details pages),
// and the light preview over the document's raw paragraphs for one without.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

class QTextDocument;

namespace evrelle::publish {

struct DocumentReading;

inline constexpr const char* NO_PREVIEW_TEXT = "No manuscript text is available to preview.";
inline constexpr const char* PNG_DATA_PREFIX = "data:image/png;base64,";

// One record per paragraph of the document, table cells included: `runs`, `text`, `style`,
// `kind`, `headingLevel`, `breakBefore`, `structuralBarrier`.
Json _read_edition_blocks(const QTextDocument& document, const model::ProjectRecord& record);
// The records of a plain text, one per line, for a window without a document.
Json text_blocks(const QString& text);

// The light preview of raw paragraph records under the Read edition settings.
QString designer_light_html(const Json& blocks, const Json& settings);

// Replaces each image source that names an asset by a PNG data URL of its bytes.
QString inline_assets(QString html, const std::map<QString, QByteArray>& assets);

// A preview's HTML whose pictures name archive entries, with those entries' PNG bytes. A preview
// view takes the bytes by name, so the pictures are neither Base64-encoded into the text nor
// decoded from it again on every change of the settings.
struct PreviewPage {
    QString html;
    std::map<QString, QByteArray> pictures;
    // The HTML with its pictures as PNG data URLs.
    QString inlined() const { return inline_assets(html, pictures); }
};

// The reading HTML of the whole stream (book-details pages included) and its pictures.
// Throws Error with the author's sentence.
PreviewPage publication_page(const DocumentReading& reading, const Json& edition, const Json& settings,
                             const std::vector<publishing::Section>& details);
// The same with its pictures inlined.
QString publication_html(const DocumentReading& reading, const Json& edition, const Json& settings,
                         const std::vector<publishing::Section>& details);

// The designer's full path: publication_page, or one paragraph holding the escaped error.
PreviewPage designer_full_page(const DocumentReading& reading, const Json& edition, const Json& settings,
                               const std::vector<publishing::Section>& details);
QString designer_full_html(const DocumentReading& reading, const Json& edition, const Json& settings,
                           const std::vector<publishing::Section>& details);

}  // namespace evrelle::publish
