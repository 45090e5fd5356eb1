// Pictures and VML text boxes of a Word run, as image and text-box runs.
#include "word/docx_import.h"

#include "common/ids.h"
#include "common/images/pictures.h"
#include "model/mapping/document_format.h"
#include "model/record/links.h"
#include "model/record/project.h"

#include <QBuffer>
#include <QLocale>
#include <QSizeF>
#include <algorithm>
#include <cmath>

namespace evrelle::word {

namespace {

// None for an empty text, a fraction such as "12.5", a number with a unit, or one beyond 64 bits;
// spaces around the number are allowed.
std::optional<long long> whole_text(const QString& text) {
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

// The formats the program stores as they come; anything else Qt can decode is kept as PNG.
bool stored_as_is(const QByteArray& bytes) {
    // Judged by the leading bytes, whatever name or type the Word file gives. In a RIFF file the
    // four bytes before "WEBP" hold the size and are passed over.
    return bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith(QByteArray("\xff\xd8\xff", 3)) ||
           (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
}

// None when the bytes cannot be decoded or written as PNG; image_runs then marks the place in the
// text.
std::optional<QByteArray> storable(const QByteArray& bytes) {
    if (stored_as_is(bytes)) return bytes;
    const pictures::Decoded decoded = pictures::decode(bytes);
    if (!decoded.ok()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!decoded.image.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

// A picture over the size limits, scaled down to the largest size within them; kept as JPEG when it
// came as one, else as PNG. None when it cannot be read at that size.
std::optional<QByteArray> scaled_down(const QByteArray& bytes, const QByteArray& format) {
    const pictures::Decoded decoded = pictures::decode_within_limits(bytes);
    if (!decoded.ok()) return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is written at quality 90; -1 leaves PNG at Qt's default. Formats other than JPEG go to
    // PNG, which loses no detail and can hold transparency.
    const bool photo = format == "jpeg";
    if (!decoded.image.save(&buffer, photo ? "JPEG" : "PNG", photo ? 90 : -1)) return std::nullopt;
    return encoded;
}

// Scales a pair of sizes down, proportions kept, so that neither passes `limit`.
bool fit(double& width, double& height, double limit) {
    // Taken before either size changes, as both are scaled by the same ratio: 12000 by 3000 with a
    // limit of 9600 becomes 9600 by 2400. The short side of a very thin picture would round down
    // to 0, so each side stays at least 1.
    const double larger = std::max(width, height);
    if (larger <= limit) return false;
    width = std::max(1.0, std::floor(width * limit / larger));
    height = std::max(1.0, std::floor(height * limit / larger));
    return true;
}

}  // namespace

// Appends one run for each drawing it keeps or marks with a placeholder, in document order. The
// run holds the picture's id and layout, while its bytes go to project_.extra.
void WordReader::image_runs(const XmlElement& run, Json& block) {
    std::vector<const XmlElement*> drawings;
    run.find_all(u"drawing", drawings);
    for (const XmlElement* drawing : drawings) {
        const XmlElement* blip = drawing->find(u"blip");
        const QString embed = blip ? blip->attribute(u"embed") : QString();
        // A picture linked from a file or the web is never fetched: it is left out, and said so.
        if (blip && (embed.isEmpty() ? !blip->attribute(u"link").isEmpty() : document_.is_external(embed))) {
            warn("images");
            ++external_pictures_;
            continue;
        }
        // Reached with neither an embedded nor a linked picture, as when the drawing is a shape or
        // a chart: nothing is added and no warning is given.
        if (embed.isEmpty()) continue;
        const std::optional<QByteArray> bytes = document_.related(embed);
        if (!bytes || bytes->isEmpty()) {
            warn("images");
            continue;
        }
        // Never stored under a type it does not have; one larger than the program keeps is scaled
        // down to that size, and where it cannot be read even so, the place is marked in the text.
        const pictures::Probe probe = pictures::probe(*bytes);
        // The size is tested first because an oversized picture has to be scaled even when its
        // format could be stored as it came.
        const bool oversized = probe.problem == pictures::Problem::too_large;
        const std::optional<QByteArray> kept = oversized ? scaled_down(*bytes, probe.format) : storable(*bytes);
        if (oversized && kept) ++scaled_pictures_;
        if (!kept) {
            if (oversized) {
                warn("images");
                ++oversized_pictures_;
            } else {
                warn("pictures Evrelle cannot show");
                ++unshowable_pictures_;
            }
            block["runs"].push_back(Json{{"text", "[picture]"}});
            continue;
        }
        const QString ident = uid();
        // The image record carries the same id, which is how the stored bytes are found again.
        project_.extra.set("images/" + to_std(ident), *kept);
        const XmlElement* container = drawing->find(u"inline");
        // Also true when the drawing has neither form, which is why the floating branch below
        // tests the container again.
        const bool floating = !container;
        if (!container) container = drawing->find(u"anchor");
        Json image = {{"id", to_std(ident)}};
        std::optional<double> width, height;
        if (const XmlElement* extent = container ? container->child(u"extent") : nullptr) {
            const std::optional<long long> cx = whole_text(extent->attribute(u"cx"));
            const std::optional<long long> cy = whole_text(extent->attribute(u"cy"));
            if (cx && cy) {
                // Word gives sizes in EMU, 914400 to the inch, and the record uses twips, 1440 to
                // the inch, so 635 EMU make one twip: 1828800 becomes 2880. Zero or negative sizes
                // become 1.
                width = std::max(1.0, std::nearbyint(double(*cx) / 635));
                height = std::max(1.0, std::nearbyint(double(*cy) / 635));
                if (fit(*width, *height, model::MAX_IMAGE_TWIPS)) warn("unusual formatting");
                image["width"] = static_cast<long long>(*width);
                image["height"] = static_cast<long long>(*height);
                // Sizes after the limit was applied, gathered for picture_outcomes; floating
                // pictures are not measured against the text area.
                if (!floating) inline_picture_twips_.emplace_back(*width, *height);
            } else {
                warn("image dimensions");
            }
        }
        // A link on the picture: its own (Word's), else that of the link around its run (pandoc's).
        QString link = link_;
        if (const XmlElement* properties = container ? container->child(u"docPr") : nullptr) {
            const QString alt = properties->attribute(u"descr", properties->attribute(u"title"));
            if (!alt.isEmpty()) image["altText"] = to_std(alt);
            if (const XmlElement* click = properties->child(u"hlinkClick")) {
                // An address that is missing or empty leaves the link of the surrounding run in
                // place.
                const std::optional<QString> address = document_.external_link(click->attribute(u"id"));
                if (address && !address->isEmpty()) link = *address;
            }
        }
        if (floating && container) {
            const bool behind = QStringList{"1", "true", "on"}.contains(container->attribute(u"behindDoc").toLower());
            // behindDoc wins over the wrap elements. `layout` is given just behind or front, so
            // square and top-and-bottom wrapping become front, with Word's own choice kept in
            // wordLayout.
            const QString wrap = behind                                  ? QStringLiteral("behind")
                                 : container->child(u"wrapSquare")       ? QStringLiteral("square")
                                 : container->child(u"wrapTopAndBottom") ? QStringLiteral("topbottom")
                                                                         : QStringLiteral("front");
            image["layout"] = behind ? "behind" : "front";
            Json anchor = {{"source", "docx"}, {"blockId", block["id"]}, {"wordLayout", to_std(wrap)}};
            for (const auto& [axis, key, relative, align] :
                 {std::tuple{u"positionH", "x", "hRelative", "hAlign"}, std::tuple{u"positionV", "y", "vRelative", "vAlign"}}) {
                // Stays 0 when Word gives an alignment in place of an offset; the alignment itself
                // is kept in the anchor.
                double offset = 0;
                if (const XmlElement* position = container->child(axis)) {
                    if (position->has_attribute(u"relativeFrom")) anchor[relative] = to_std(position->attribute(u"relativeFrom"));
                    if (const XmlElement* aligned = position->child(u"align")) anchor[align] = to_std(aligned->text.trimmed());
                    if (const XmlElement* given = position->child(u"posOffset")) {
                        // 9525 EMU make one pixel at 96 to the inch, so 457200 becomes 48.
                        // Positions are thus in pixels, while the sizes above are in twips.
                        if (const std::optional<long long> value = whole_text(given->text)) offset = double(*value) / 9525;
                        else warn("image position");
                    }
                }
                image[key] = offset;
            }
            image["anchor"] = anchor;
            const std::optional<long long> height_order = whole_text(container->attribute(u"relativeHeight"));
            // Shifts relativeHeight to count from 0, so 5 becomes 4. A missing or unreadable value
            // counts as 1 and gives 0, and the lower bound keeps a value of 0 from going negative.
            image["z"] = std::max(0LL, height_order.value_or(1) - 1);
            // A floating picture without a readable extent gets sides of 1440 twips, one inch.
            image["floatWidth"] = static_cast<long long>(width.value_or(1440));
            image["floatHeight"] = static_cast<long long>(height.value_or(1440));
        }
        Json picture{{"image", std::move(image)}};
        if (!link.isEmpty()) picture[model::links::KEY] = to_std(link);
        block["runs"].push_back(std::move(picture));
    }
}

void WordReader::picture_outcomes(QStringList& outcomes) const {
    const auto pictures = [](int count) {
        return count == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(count);
    };
    const auto were = [](int count) { return count == 1 ? QStringLiteral("was") : QStringLiteral("were"); };
    if (external_pictures_ > 0)
        outcomes << QStringLiteral("%1 linked from outside the Word file %2 left out: Evrelle keeps only the pictures a "
                                   "document holds.")
                        .arg(pictures(external_pictures_), were(external_pictures_));
    // Each arg call fills the lowest-numbered placeholder still open, so the order of the calls
    // matters: the count, the pixels, then the side length and the verb together.
    if (scaled_pictures_ > 0)
        outcomes << QStringLiteral("%1 over %2 million pixels or %3 pixels a side %4 scaled down to that size, "
                                   "proportions kept.")
                        .arg(pictures(scaled_pictures_))
                        .arg(pictures::MAX_PIXELS / 1'000'000)
                        .arg(QLocale(QLocale::English).toString(pictures::MAX_SIDE), were(scaled_pictures_));
    if (oversized_pictures_ > 0)
        outcomes << QStringLiteral("%1 %2 left out as too large to show (over %3 million pixels or %4 pixels a side); "
                                   "\"[picture]\" marks each place.")
                        .arg(pictures(oversized_pictures_), were(oversized_pictures_))
                        .arg(pictures::MAX_PIXELS / 1'000'000)
                        .arg(QLocale(QLocale::English).toString(pictures::MAX_SIDE));
    // Measured against the page the import ends with, as the editor will show them.
    const QSizeF bound = model::picture_bound(project_.settings);
    // The height bound passed is the picture's own height, so at first only the width of the text
    // area can shrink it. What is then still too tall is counted; a picture that fits once
    // narrowed is not.
    const auto tall = std::count_if(inline_picture_twips_.begin(), inline_picture_twips_.end(), [&](const auto& twips) {
        const QSizeF size(model::units(twips.first), model::units(twips.second));
        return model::fitted_picture_size(size, {bound.width(), size.height()}).height() > bound.height();
    });
    if (tall > 0)
        outcomes << QStringLiteral("%1 taller than the page's text area %2 shown scaled down to fit it whole.")
                        .arg(pictures(int(tall)), tall == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (unshowable_pictures_ > 0)
        outcomes << QStringLiteral("%1 in a format Evrelle cannot show %2 left out; \"[picture]\" marks each place.")
                        .arg(pictures(unshowable_pictures_), were(unshowable_pictures_));
}

// One run can hold several boxes: each shape with a textbox element becomes its own textBox run,
// and shapes without one are passed over.
bool WordReader::text_box_runs(const XmlElement& run, Json& block) {
    std::vector<const XmlElement*> pictures;
    run.find_all(u"pict", pictures);
    bool found = false;
    for (const XmlElement* picture : pictures) {
        std::vector<const XmlElement*> shapes;
        picture->find_all(u"shape", shapes);
        for (const XmlElement* shape : shapes) {
            const XmlElement* box = shape->find(u"textbox");
            if (!box) continue;
            std::vector<const XmlElement*> texts;
            box->find_all(u"t", texts);
            QString text;
            for (const XmlElement* piece : texts) text += piece->text;
            std::map<QString, QString> style;
            // The style reads like CSS, as in "width:72pt;height:36pt". Names and values are
            // lowered for the lookups below, items without a colon or a name are dropped, and a
            // repeated name keeps its last value.
            for (const QString& item : shape->attribute(u"style").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const qsizetype colon = item.indexOf(QLatin1Char(':'));
                if (colon > 0) style[item.left(colon).trimmed().toLower()] = item.mid(colon + 1).trimmed().toLower();
            }
            auto pixels = [&](const char* name, double fallback) {
                const QString value = style[QString::fromLatin1(name)];
                // Only points are converted, at 96 pixels to 72 points, so "36pt" becomes 48. A
                // missing name reads as an empty text and, like other units, gives the fallback.
                if (!value.endsWith(QLatin1String("pt"))) return fallback;
                bool ok = false;
                const double points = value.chopped(2).toDouble(&ok);
                return ok && std::isfinite(points) ? points * 96 / 72 : fallback;
            };
            // The lower bound is applied here and again in the record, because scaling the longer
            // side can push the other below it: 19200 by 30 becomes 9600 by 15, stored as 9600 by
            // 24.
            double width = std::max(24.0, pixels("width", 288)), height = std::max(24.0, pixels("height", 144));
            if (fit(width, height, 9600)) warn("unusual formatting");
            // A negative z-index is kept as it is; a missing or non-numeric one gives 0.
            const std::optional<long long> z = whole_text(style[QStringLiteral("z-index")]);
            Json record = {{"id", to_std(uid())},
                           {"page", 0},
                           {"x", pixels("margin-left", 24)},
                           {"y", pixels("margin-top", 24)},
                           {"width", std::max(24.0, width)},
                           {"height", std::max(24.0, height)},
                           {"z", z.value_or(0)},
                           {"layout", "front"},
                           {"borderColor", to_std(shape->attribute(u"strokecolor", QStringLiteral("#4d5559")))},
                           {"borderWidth", shape->attribute(u"stroked") == QLatin1String("f") ? 0 : 1},
                           {"padding", 8},
                           {"text", to_std(text)}};
            // A null colour means no fill, which differs from an absent fillcolor: that one gives
            // white.
            record["fillColor"] = shape->attribute(u"filled") == QLatin1String("f")
                                      ? Json(nullptr)
                                      : Json(to_std(shape->attribute(u"fillcolor", QStringLiteral("#ffffff"))));
            block["runs"].push_back(Json{{"textBox", std::move(record)}});
            found = true;
        }
    }
    // Just the plain text of a box is kept, not its fonts or styles, so a single label covers the
    // boxes of the run.
    if (found) warn("text box rich formatting simplified");
    return found;
}

}  // namespace evrelle::word
