#pragma once
// Small manuscripts for the reading-edition tests, read as the program reads the live document.
#include "common/json.h"
#include "model/record/project.h"
#include "publish/engine/reading_blocks.h"
#include "publishing/book.h"

#include <QString>
#include <vector>

namespace evrelle::testing {

// One paragraph: its text, style name ("" for none) and block type.
struct Para {
    QString text;
    QString style;
    QString type = QStringLiteral("paragraph");
};

// A manuscript of these paragraphs, each with an id of its own ("p0", "p1", …).
model::ProjectRecord reading_manuscript(const std::vector<Para>& paragraphs);

// The manuscript installed in a document as a session holds it, and its reading stream.
publish::ReadStream read_stream(const model::ProjectRecord& project, const Json& edition = Json::object(),
                                const std::vector<publishing::Section>& details = {});

// A PNG picture of two colours, `seed` shifting them, as the bytes of a package entry.
QByteArray small_png(int seed = 0);

// A book-details section as the wizard makes it: a heading and one paragraph per body text.
publishing::Section details_section(const QString& kind, const QString& region, const QString& heading,
                                    const QStringList& body);

}  // namespace evrelle::testing
