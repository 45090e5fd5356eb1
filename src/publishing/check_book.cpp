/*
 * Builds a small fixed project in memory and takes it through the same steps as a manuscript:
 * heading and text blocks are written with an encoded picture, parse turns the record into a book,
 * and new_edition makes an edition from adjusted default settings. The steps depend on one
 * another, since the edition is tied to the source revision that parsing gives.
 */
#include "publishing/check_book.h"

#include "common/error.h"
#include "common/ids.h"
#include "publishing/edition_record.h"
#include "publishing/preflight.h"

#include <QBuffer>
#include <QImage>

namespace evrelle::publishing {

namespace {

// Each block gets a fresh id, so two calls differ in their ids. Empty properties leave the
// "paragraph" key out altogether.
Json paragraph(const Json& run, const Json& properties = Json::object()) {
    Json block = {{"id", to_std(uid())}, {"type", "paragraph"}, {"runs", Json::array({run})}};
    if (!properties.empty()) block["paragraph"] = properties;
    return block;
}

QByteArray picture() {
    QImage image(900, 600, QImage::Format_RGB888);
    image.fill(QColor(QStringLiteral("#527b72")));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error("The self-check could not encode its picture.");
    return bytes;
}

}  // namespace

CheckBook check_book() {
    CheckBook check{model::new_project(QStringLiteral("book")), {}, {}};
    // A reference into the returned value, so the edits below need no copying back.
    model::ProjectRecord& project = check.project;
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("Introduction"), QStringLiteral("A synthetic opening.")},
        {QStringLiteral("Chapter One"), QStringLiteral("extraordinary typography beside the river. ").repeated(30)},
        {QStringLiteral("Afterword"), QStringLiteral("A synthetic closing.")}};
    for (const auto& [heading, text] : pairs) {
        project.blocks.push_back(paragraph({{"text", to_std(heading)}}, {{"styleId", "heading1"}}));
        project.blocks.push_back(paragraph({{"text", to_std(text)}}));
    }
    const QString image_id = uid();
    project.extra.set(std::string(model::IMAGE_EXTRA_PREFIX) + to_std(image_id), picture());
    // The loop left six blocks, heading and text in turn, so index 4 is the "Afterword" heading
    // and the picture lands just after the chapter's text.
    project.blocks.insert(project.blocks.begin() + 4,
                          paragraph({{"image", {{"id", to_std(image_id)}, {"width", 3000}, {"height", 2000}}}}));

    check.book = parse(project);
    Json setup = default_setup();
    setup.update({{"title", "Packaged Format Check"},
                  {"author", "Evrelle Test"},
                  {"ornament", "flourish"},
                  {"dropCapLines", 3},
                  {"hyphenation", "auto"},
                  {"chapterStarts", "recto"}});
    check.edition = new_edition(setup, Json::array({{{"id", "title"}, {"kind", "Title page"}, {"enabled", true}}}),
                                check.book.source_revision);
    return check;
}

}  // namespace evrelle::publishing
