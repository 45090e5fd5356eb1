/*
 * Builds test input for the publishing engine: manuscripts, pictures and edition sections small
 * enough to write inside a test. A list of paragraphs becomes a project record, which is loaded
 * into an image document, read back and turned into a reading stream. Sections built by hand can
 * be passed along as details of that stream.
 */
#include "publish_engine/reading_support.h"

#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "fixtures/paragraph_records.h"
#include "publish/engine/document_reading.h"

#include <QBuffer>
#include <QImage>

namespace evrelle::testing {

model::ProjectRecord reading_manuscript(const std::vector<Para>& paragraphs) {
    model::ProjectRecord project = model::new_project();
    for (const Para& paragraph : paragraphs) {
        Json block = paragraph_block(paragraph.text, paragraph.style.isEmpty() ? Json::object()
                                                                                 : Json{{"style", to_std(paragraph.style)}});
        // The count is taken before the block is added, so the third paragraph gets p2.
        block["id"] = "p" + std::to_string(project.blocks.size());
        block["type"] = to_std(paragraph.type);
        // A scene break carries no text: its runs are emptied, whatever text the Para held.
        if (paragraph.type == QLatin1String("sceneBreak")) block["runs"] = Json::array();
        project.blocks.push_back(std::move(block));
    }
    return project;
}

publish::ReadStream read_stream(const model::ProjectRecord& project, const Json& edition,
                                const std::vector<publishing::Section>& details) {
    model::ImageDocument document;
    model::populate(document, project);
    return publish::semantic_blocks(*publish::read_document(document, project), edition, project.settings, details);
}

QByteArray small_png(int seed) {
    QImage image(8, 6, QImage::Format_RGB32);
    // Red is 10 * seed, so seeds 0 to 25 keep it within the 0 to 255 range of a colour; at 25 it
    // is 250.
    image.fill(QColor(10 * seed, 120, 200));
    image.setPixelColor(0, 0, QColor(255, 20 * seed % 256, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

publishing::Section details_section(const QString& kind, const QString& region, const QString& heading,
                                    const QStringList& body) {
    // About the Author becomes book-details:about-the-author, and its first body text gets that id
    // with :0 added. Two sections of one kind share an id.
    const QString id = QStringLiteral("book-details:") + kind.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    publishing::Section section;
    section.id = id;
    section.kind = kind;
    section.region = region;
    section.origin = QStringLiteral("edition");
    section.heading.id = id + QStringLiteral(":heading");
    section.heading.kind = QStringLiteral("ChapterHeading");
    section.heading.text = heading;
    for (int n = 0; n < body.size(); ++n) {
        publishing::Element element;
        element.id = id + QStringLiteral(":%1").arg(n);
        element.kind = QStringLiteral("SectionOpeningParagraph");
        element.text = body[n];
        element.runs = Json::array({{{"text", to_std(body[n])}}});
        section.elements.push_back(std::move(element));
    }
    return section;
}

}  // namespace evrelle::testing
