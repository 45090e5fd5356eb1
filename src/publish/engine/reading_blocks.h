#pragma once
// The reading edition's semantic block stream: one block per paragraph, classified as chapter,
// section opening, part, title, heading, quote, poetry, caption, scene break or body paragraph,
// with its inline runs and pictures; recomposed into the Format content when the manuscript has
// one, with the book-details pages around it. Plain data in and out, any thread.
#include "common/json.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace evrelle::publish {

struct DocumentReading;

struct ReadStream {
    Json blocks = Json::array();
    std::map<QString, QByteArray> assets;  // archive entry name ("assets/<sha256>.png") -> PNG bytes
};

// The stream of a document reading under the Read edition settings (`readEdition`), the
// manuscript settings the reading was taken with and the book-details sections (none when the
// wizard holds no book details). Throws Error with the sentence for the author.
ReadStream semantic_blocks(const DocumentReading& reading, const Json& edition, const Json& settings,
                           const std::vector<publishing::Section>& details = {});

// The book-details pages around a manuscript stream: for each section an opener and its
// paragraphs, front sections before and back sections after, every block renumbered.
Json read_blocks(const std::vector<publishing::Section>& sections, Json manuscript);

// Numbers every block by its position; a block that had a number keeps it as
// `manuscriptSourceIndex`.
void renumber(Json& blocks);

// The manuscript's font: the settings' `font`, "EB Garamond" when they name none.
QString manuscript_font(const Json& settings);

// A text run as the stream keeps it: `font` only when it differs from the manuscript's font,
// `size` only with `keep_size`, never a colour.
Json read_text_run(const Json& run, const std::string& base_font, bool keep_size);

}  // namespace evrelle::publish
