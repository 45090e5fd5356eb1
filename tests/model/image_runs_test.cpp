// Image and text-box runs in the live document: names, formats, both conversions, pictures.
#include "common/error.h"
#include "common/ids.h"
#include "common/images/pictures.h"
#include "fixtures/manuscript.h"
#include "fixtures/pictures.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/record/project.h"
#include "model/storage/package.h"
#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::picture_bytes;

namespace {

const std::string IMAGE = "5d0c2f61-8f0a-4d8e-9f1b-6c7a2b3d4e5f";

// Builds a project of one paragraph holding just this run, with a 30 × 20 picture stored under
// IMAGE. Tests that need other bytes overwrite that same entry afterwards.
ProjectRecord record_with_run(const Json& run) {
    ProjectRecord project = new_project();
    project.blocks = Json::array({{{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", Json::object()},
                                   {"runs", Json::array({run})}}});
    project.extra.set("images/" + IMAGE, picture_bytes({30, 20}));
    return project;
}

// The one object fragment of the first paragraph.
QTextCharFormat object_format(const QTextDocument& doc) {
    // The first valid fragment is enough, as these records hold a single run. An empty paragraph
    // yields a default format, which fails the caller's isImageFormat check.
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) return it.fragment().charFormat();
    return {};
}

}  // namespace

TEST(ImageRuns, NamesOfAnEmbeddedImage) {
    EXPECT_EQ(steps::image_resource_name("abc"), "evrelle-image://abc");
    EXPECT_EQ(steps::image_extra_name("abc"), "images/abc");
    EXPECT_EQ(steps::image_id_from_resource("evrelle-image://abc"), QString("abc"));
    // Space around the id is trimmed. An id that is blank after trimming, or a name with another
    // scheme, gives no id at all.
    EXPECT_EQ(steps::image_id_from_resource("evrelle-image:// abc \n"), QString("abc"));
    EXPECT_FALSE(steps::image_id_from_resource("evrelle-image://  "));
    EXPECT_FALSE(steps::image_id_from_resource("evrelle-image://"));
    EXPECT_FALSE(steps::image_id_from_resource("https://example.org/abc"));
}

TEST(ImageRuns, RunsShowAndCaptureByTheirKeys) {
    // Records count in twips and the document in pixels, 15 twips to a pixel: a width of 2880
    // becomes 192 and comes back as 2880. A floating image is only 0.1 × 0.1 in the text line and
    // keeps its real size in separate properties.
    struct Case {
        const char* name;
        Json image;     // the populated record
        QSizeF format;  // the format's size in the document (0: none set)
        // This differs from the input where capture normalises. A floating image gets x, y and z
        // of 0 when they are absent, and its size under both pairs of keys, with 1440 for a
        // missing side. An anchor drops the page, an unknown layout drops its position, and a
        // width that is no number or an empty alt text disappears.
        Json captured;  // the record captured back
        // The floating width in pixels, set only for floating cases; 0 skips the check.
        double float_width = 0;
    } cases[] = {
        {"inline with a size", {{"width", 2880}, {"height", 1440}}, {192, 96}, {{"width", 2880}, {"height", 1440}}},
        {"inline without a size", Json::object(), {0, 0}, Json::object()},
        {"size that is no number", {{"width", "wide"}, {"height", 1440}}, {0, 96}, {{"height", 1440}}},
        {"floating",
         {{"layout", "square"}, {"x", 120.5}, {"y", 300}, {"page", 2}, {"floatWidth", 2880}, {"floatHeight", 2160}, {"z", 3}},
         {0.1, 0.1},
         {{"layout", "square"}, {"x", 120.5}, {"y", 300.0}, {"page", 2}, {"floatWidth", 2880}, {"floatHeight", 2160},
          {"width", 2880}, {"height", 2160}, {"z", 3}},
         192},
        {"floating size from the width", {{"layout", "front"}, {"width", 2880}}, {0.1, 0.1},
         {{"layout", "front"}, {"x", 0.0}, {"y", 0.0}, {"floatWidth", 2880}, {"width", 2880}, {"floatHeight", 1440},
          {"height", 1440}, {"z", 0}},
         192},
        {"floating without any size", {{"layout", "behind"}}, {0.1, 0.1},
         {{"layout", "behind"}, {"x", 0.0}, {"y", 0.0}, {"floatWidth", 1440}, {"width", 1440}, {"floatHeight", 1440},
          {"height", 1440}, {"z", 0}},
         96},
        {"anchor kept, page dropped",
         {{"layout", "topbottom"}, {"page", 4}, {"anchor", {{"hRelative", "margin"}, {"vRelative", "paragraph"}}},
          {"floatWidth", 1440}, {"floatHeight", 1440}},
         {0.1, 0.1},
         {{"layout", "topbottom"}, {"x", 0.0}, {"y", 0.0}, {"anchor", {{"hRelative", "margin"}, {"vRelative", "paragraph"}}},
          {"floatWidth", 1440}, {"width", 1440}, {"floatHeight", 1440}, {"height", 1440}, {"z", 0}},
         96},
        {"layout inline", {{"layout", "inline"}, {"width", 1500}}, {100, 0}, {{"width", 1500}}},
        {"unknown layout", {{"layout", "tight"}, {"x", 5}}, {0, 0}, Json::object()},
        {"empty alt text", {{"altText", ""}, {"width", 30}}, {2, 0}, {{"width", 30}}},
        {"alt text and spacer", {{"altText", "Harbour map"}, {"masterSpacer", true}}, {0, 0},
         {{"altText", "Harbour map"}, {"masterSpacer", true}}},
        {"unnamed keys ride along", {{"caption", "kept"}, {"crop", {{"left", 2}}}, {"width", 1500}}, {100, 0},
         {{"caption", "kept"}, {"crop", {{"left", 2}}}, {"width", 1500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json image = c.image;
        // The id is the same in each case, so it is added to both the input and the expected
        // record here instead of in every row.
        image["id"] = IMAGE;
        Json expected = c.captured;
        expected["id"] = IMAGE;
        const ProjectRecord project = record_with_run({{"image", image}});
        QTextDocument doc;
        populate(doc, project);
        const QTextCharFormat format = object_format(doc);
        ASSERT_TRUE(format.isImageFormat());
        EXPECT_DOUBLE_EQ(format.toImageFormat().width(), c.format.width());
        EXPECT_DOUBLE_EQ(format.toImageFormat().height(), c.format.height());
        if (c.float_width > 0) {
            EXPECT_DOUBLE_EQ(format.doubleProperty(slot::IMAGE_FLOAT_WIDTH), c.float_width);
        }
        const ProjectRecord captured = capture(doc, project);
        EXPECT_EQ(captured.blocks[0]["runs"][0], Json({{"image", expected}}));
        // Capturing again with the first result as the base must change nothing. Otherwise each
        // save would alter the defaults and sizes a little further.
        EXPECT_EQ(capture(doc, captured).blocks[0]["runs"], captured.blocks[0]["runs"]);
    }
}

TEST(ImageRuns, InlineImagesShowAtTheirSizeOrTheirPicturesSize) {
    Json sized = {{"image", {{"id", IMAGE}, {"width", 2880}, {"height", 1440}}}};
    Json natural = {{"image", {{"id", IMAGE}}}};
    // Both kinds of document have to agree: the plain one, and the editor's own, which decodes
    // pictures on demand.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy);
        // With a size in the record, 2880 × 1440 twips shows as 192 × 96 px. Without one, the
        // stored picture's own 30 × 20 px decides.
        for (const auto& [run, size] : {std::pair{sized, QSizeF(192, 96)}, std::pair{natural, QSizeF(30, 20)}}) {
            ImageDocument editor_document;
            QTextDocument plain_document;
            QTextDocument& doc = lazy ? editor_document : plain_document;
            populate(doc, record_with_run(run));
            doc.setTextWidth(600);
            doc.size();  // lays the document out
            ASSERT_GT(doc.begin().layout()->lineCount(), 0);
            const QTextLine line = doc.begin().layout()->lineAt(0);
            EXPECT_NEAR(line.naturalTextWidth(), size.width(), 0.01);
            // The height is only a lower bound, since the line's font can add room around the
            // image.
            EXPECT_GE(line.height(), size.height());
        }
    }
}

TEST(ImageRuns, TextBoxRunsRoundTripAsOneTinyCharacter) {
    const Json box = {{"id", to_std(uid())}, {"x", 10.5}, {"y", 20}, {"width", 200}, {"height", 100}, {"page", 1},
                      {"html", "<p>Box</p>"}, {"layout", "square"}};
    const ProjectRecord project = record_with_run({{"textBox", box}});
    QTextDocument doc;
    populate(doc, project);
    const QTextCharFormat format = object_format(doc);
    // The whole box stands in the text as one U+2060, a word joiner without width. At a font size
    // of one pixel it hardly affects the line.
    EXPECT_EQ(doc.begin().text(), QString(QChar(0x2060)));
    EXPECT_EQ(format.property(QTextFormat::FontPixelSize).toDouble(), 1.0);
    // The box's data travels inside the character format, so keys such as html and layout come
    // back unchanged through capture.
    EXPECT_EQ(text_box_data(format), box);
    EXPECT_EQ(capture(doc, project).blocks[0]["runs"][0], Json({{"textBox", box}}));
    EXPECT_EQ(steps::text_box_format(Json::object()).stringProperty(slot::TEXT_BOX_DATA), "{}");
}

TEST(ImageRuns, PicturesInstallOnlyFromDecodableEntries) {
    ProjectRecord project = record_with_run({{"image", {{"id", IMAGE}, {"width", 450}, {"height", 300}}}});
    const std::string bad = to_std(uid());
    // The bytes begin with a real PNG signature but hold no picture, so a look at the signature
    // alone would accept them. The length is given explicitly: 8 signature bytes and 11 of text
    // make 19.
    project.extra.set("images/" + bad, QByteArray("\x89PNG\r\n\x1a\n not really", 19));
    // This entry has a blank id and the next lies outside images/. Populating must cope with both.
    project.extra.set("images/  ", picture_bytes({4, 4}));
    project.extra.set("covers/front.png", picture_bytes({4, 4}));

    QTextDocument doc;
    populate(doc, project);
    auto resource = [&](const std::string& id) {
        return doc.resource(QTextDocument::ImageResource, QUrl(steps::image_resource_name(to_qstring(id))));
    };
    EXPECT_EQ(resource(IMAGE).value<QImage>().size(), QSize(30, 20));
    EXPECT_FALSE(resource(bad).isValid());

    // The editor's document decodes when asked, and resolves nothing but its own pictures.
    ImageDocument lazy;
    populate(lazy, project);
    EXPECT_TRUE(lazy.has_picture(steps::image_resource_name(to_qstring(IMAGE))));
    // The entry is stored in the record, yet it does not count as a picture because it cannot be
    // decoded.
    EXPECT_FALSE(lazy.has_picture(steps::image_resource_name(to_qstring(bad))));
    EXPECT_EQ(lazy.natural_size(steps::image_resource_name(to_qstring(IMAGE))), QSize(30, 20));
    EXPECT_EQ(lazy.resource(QTextDocument::ImageResource, QUrl(steps::image_resource_name(to_qstring(IMAGE))))
                  .value<QImage>()
                  .size(),
              QSize(30, 20));
    QTemporaryDir folder;
    // A real, readable picture is put on disk, so the refusal below is due to its name and not its
    // bytes. QTextDocument can load local files by itself, and a manuscript must not be able to
    // pull them in, by path or by file URL.
    const QString path = folder.filePath("secret.png");
    evrelle::testing::write_bytes(path, picture_bytes({5, 5}));
    for (const QString& name : {path, QUrl::fromLocalFile(path).toString()})
        EXPECT_FALSE(lazy.resource(QTextDocument::ImageResource, QUrl(name)).isValid()) << name.toStdString();
    EXPECT_EQ(lazy.scaled_picture(steps::image_resource_name(to_qstring(IMAGE)), {15, 10}).size(), QSize(15, 10));
}

TEST(ImageRuns, AnUndecodableEntryStillOpensAndRoundTrips) {
    ProjectRecord project = record_with_run({{"image", {{"id", IMAGE}, {"width", 450}, {"height", 300}}}});
    // This replaces the good picture under the same name, so the run still points to an entry that
    // exists but cannot be decoded.
    project.extra.set("images/" + IMAGE, QByteArray("damaged picture bytes"));
    QTemporaryDir folder;
    const QString path = folder.filePath("book.pmq");
    safe_save(path, project);
    const ProjectRecord loaded = load(path);
    ImageDocument doc;
    populate(doc, loaded);
    const ProjectRecord captured = capture(doc, loaded);
    EXPECT_EQ(captured.blocks[0]["runs"], project.blocks[0]["runs"]);
    // The undecodable bytes are carried through unchanged, so opening and saving a book does not
    // lose what was stored in it.
    EXPECT_EQ(captured.extra, project.extra);
    EXPECT_NO_THROW(safe_save(path, captured));
}

TEST(ImageRuns, ThePackageLimitIsTheReadersLimit) {
    // With equal limits, a package cannot be accepted for writing at a size the reader would then
    // refuse.
    EXPECT_EQ(quint64(MAX_PACKAGE_BYTES), MAX_ARCHIVE_BYTES);
    EXPECT_DOUBLE_EQ(MAX_IMAGE_PIXELS, 2184.0);
    // At 15 twips to a pixel, 2184 px is 32760 twips. The pixel limit and the twip limit must name
    // the same size, or an image allowed on one side would be out of range on the other.
    EXPECT_EQ(twips(MAX_IMAGE_PIXELS), MAX_IMAGE_TWIPS);
}

TEST(ImageRuns, TheGeneratedBookCanCarryPhotos) {
    evrelle::testing::ManuscriptShape shape;
    shape.chapters = 2;
    shape.words = 3000;
    shape.images = 1;
    const ProjectRecord project = evrelle::testing::generate_manuscript(shape);
    EXPECT_EQ(project.extra.size(), 1u);
    EXPECT_NO_THROW(validate(project));
    // The size check makes sure the fixture weighs as much as a photo and is not a tiny
    // placeholder.
    for (const auto& [name, bytes] : project.extra) EXPECT_GT(bytes.size(), 1000000) << name;
}

TEST(ImageRuns, MasterSpacersKeepTheirRoomButDrawNothing) {
    // Paints the document on white and returns the number of pixels that are not white, with the
    // height of the paragraph. The paragraph has no other content, so any ink comes from the
    // picture.
    const auto painted = [](bool spacer) {
        Json image = {{"id", IMAGE}, {"width", 450}, {"height", 300}};
        if (spacer) image["masterSpacer"] = true;
        ImageDocument doc;
        populate(doc, record_with_run({{"image", image}}));
        // Asking for the size makes the layout complete before the drawing and the measurement
        // below.
        doc.documentLayout()->documentSize();
        QImage canvas(200, 200, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        doc.drawContents(&painter);
        painter.end();
        int ink = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) ink += canvas.pixel(x, y) != qRgb(255, 255, 255);
        return std::pair(ink, doc.documentLayout()->blockBoundingRect(doc.begin()).height());
    };
    const auto [picture_ink, picture_height] = painted(false);
    const auto [spacer_ink, spacer_height] = painted(true);
    EXPECT_GT(picture_ink, 0);
    EXPECT_EQ(spacer_ink, 0);
    // Equal heights show that the spacer takes the same room as the picture, so the text after it
    // would not move.
    EXPECT_EQ(spacer_height, picture_height);
}

// A picture is held once: the document shares the record's stored bytes, decodes nothing until it
// is drawn, decodes it once for the size it is shown at (a large JPEG at a fraction of its pixels)
// and draws it again from that copy; printing decodes it once at full size.
TEST(ImageRuns, APictureIsDecodedOnceAtTheSizeItIsShown) {
    // The record's 1500 × 1125 twips show as 100 × 75 px, far below the stored 1600 × 1200. That
    // gap lets the test tell a decode for display from one at full size.
    for (const char* format : {"JPEG", "PNG"}) {
        SCOPED_TRACE(format);
        ProjectRecord project = record_with_run({{"image", {{"id", IMAGE}, {"width", 1500}, {"height", 1125}}}});
        project.extra.set("images/" + IMAGE, picture_bytes({1600, 1200}, format));
        ImageDocument doc;
        populate(doc, project);
        const QString name = steps::image_resource_name(to_qstring(IMAGE));
        // Comparing the pointers, not the contents, proves that the document shares the record's
        // buffer; a copy would have equal bytes at another address.
        EXPECT_EQ(doc.picture_bytes(name).constData(), project.extra.get("images/" + IMAGE)->constData());
        EXPECT_EQ(doc.decodes(), 0);

        QImage page(400, 300, QImage::Format_ARGB32_Premultiplied);
        doc.setTextWidth(400);
        for (int paint = 0; paint < 3; ++paint) {
            QPainter painter(&page);
            doc.drawContents(&painter);
        }
        EXPECT_EQ(doc.decodes(), 1);
        const QImage shown = doc.scaled_picture(name, {100, 75});
        EXPECT_EQ(shown.size(), QSize(100, 75));
        // An equal cacheKey means the same image data is handed out again and not an equal picture
        // scaled anew.
        EXPECT_EQ(doc.scaled_picture(name, {100, 75}).cacheKey(), shown.cacheKey());
        EXPECT_EQ(doc.decodes(), 1);

        EXPECT_EQ(doc.picture(name).size(), QSize(1600, 1200));
        EXPECT_EQ(doc.picture(name).size(), QSize(1600, 1200));
        // The full-size picture adds one decode to the earlier one for display, and asking for it
        // a second time adds none.
        EXPECT_EQ(doc.decodes(), 2);
    }
    // A JPEG shown at a quarter of its size or less is decoded at a fraction of its pixels.
    EXPECT_EQ(pictures::decode(picture_bytes({1600, 1200}, "JPEG"), {350, 250}).image.size(), QSize(400, 300));
    // PNG is decoded whole whatever size is asked for. The JPEG above comes back at a quarter, 400
    // × 300, which still covers 350 × 250; an eighth, 200 × 150, would be too small.
    EXPECT_EQ(pictures::decode(picture_bytes({1600, 1200}, "PNG"), {350, 250}).image.size(), QSize(1600, 1200));
}

// The window's paint does not wait for a large picture: it stands as a placeholder while a worker
// decodes it at the size shown, the document says when it is ready, and the next paint shows it
// from that one decode. Every other paint draws it whole at once.
TEST(ImageRuns, TheWindowPaintsALargePictureOnceItIsDecodedOnAWorker) {
    // Shown 300 × 225 px (the record gives twips).
    ProjectRecord project = record_with_run({{"image", {{"id", IMAGE}, {"width", 4500}, {"height", 3375}}}});
    project.extra.set("images/" + IMAGE, picture_bytes({1600, 1200}));
    ImageDocument doc;
    populate(doc, project);
    doc.setTextWidth(400);
    QImage page(400, 300, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&](bool window) {
        page.fill(Qt::white);
        QPainter painter(&page);
        // Pictures are deferred only while this object lives, so it has to exist until
        // drawContents returns. Left empty, it gives the ordinary paint that draws everything at
        // once.
        std::optional<ImageDocument::DeferredPictures> deferred;
        if (window) deferred.emplace(doc);
        doc.drawContents(&painter);
        return QColor(page.pixel(50, 100));  // in the picture's red half
    };
    int ready = 0;
    // Connected before the first paint, so the signal for the only decode cannot be missed.
    QObject::connect(&doc, &ImageDocument::picture_ready, [&] { ++ready; });

    // Red and green are both high in the pale placeholder, while the picture's red half has hardly
    // any green. Green is therefore the channel that tells the two apart.
    const QColor placeholder = paint(true);
    EXPECT_GT(placeholder.red(), 200);
    EXPECT_GT(placeholder.green(), 200) << "not the picture yet";
    // The second paint asks for the same picture again before the wait below, and must not start
    // another decode.
    paint(true);
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return !doc.decoding(); }));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(doc.decodes(), 1) << "asked for twice, decoded once";
    // Once decoded, the picture is drawn by both kinds of paint from the same copy, which is why
    // the count below stays at 1.
    for (const bool window : {true, false}) {
        const QColor shown = paint(window);
        EXPECT_GT(shown.red(), 200);
        EXPECT_LT(shown.green(), 50);
    }
    EXPECT_EQ(doc.decodes(), 1);

    // Outside the window's paint a picture never waits.
    ImageDocument other;
    // A fresh document has no decoded copy to fall back on, so this paint has to decode the
    // picture itself.
    populate(other, project);
    other.setTextWidth(400);
    page.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixel is read.
        QPainter painter(&page);
        other.drawContents(&painter);
    }
    EXPECT_LT(QColor(page.pixel(50, 100)).green(), 50);
    // No decode is left running on a worker, so the picture was drawn within the paint itself.
    EXPECT_FALSE(other.decoding());
}
