// Image runs and text-box runs: their names, their formats in the live document and back.
#include "common/error.h"
#include "common/images/pictures.h"
#include "common/json_writer.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"

#include <QPixmap>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace evrelle::model::steps {

namespace {

// image_format and image_run_data both test against this list, so a picture whose layout is
// missing or not listed is handled as inline in both directions.
const QStringList FLOATING_LAYOUTS = {QStringLiteral("front"), QStringLiteral("behind"), QStringLiteral("topbottom"),
                                      QStringLiteral("square")};

// Every key of an image record that a format property carries; the others ride along as they are.
const std::initializer_list<const char*> IMAGE_KEYS = {"id", "width", "height", "altText", "masterSpacer", "layout",
                                                       "x", "y", "page", "anchor", "floatWidth", "floatHeight", "z"};

// A missing, non-numeric, zero or negative value comes back as nullopt, which lets callers chain
// fallbacks with value_or.
std::optional<double> positive(const Json& image, const char* key) {
    const auto value = json_real(json_member(image, key, null_json()));
    return value && *value > 0 ? value : std::nullopt;
}

// The object is static because callers keep a reference to it as a fallback; a temporary would be
// gone by the time they read it.
const Json& empty_record() {
    static const Json value = Json::object();
    return value;
}

}  // namespace

QString image_resource_name(const QString& image_id) { return QLatin1String(IMAGE_RESOURCE_PREFIX) + image_id; }

std::string image_extra_name(const QString& image_id) { return IMAGE_EXTRA_PREFIX + to_std(image_id); }

// Undoes image_resource_name and trims the id. A name with another prefix, or with nothing but
// white space after it, yields nullopt.
std::optional<QString> image_id_from_resource(const QString& name) {
    if (!name.startsWith(QLatin1String(IMAGE_RESOURCE_PREFIX))) return std::nullopt;
    const QString id = name.mid(qsizetype(std::strlen(IMAGE_RESOURCE_PREFIX))).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// The prefix is checked before the document is asked, so a name that is a path or URL never
// reaches the document's own resource loading. The resource may be held as an image, a pixmap or
// still encoded bytes, and each is turned into a QImage.
QImage image_resource(const QTextDocument& doc, const QString& name) {
    if (!name.startsWith(QLatin1String(IMAGE_RESOURCE_PREFIX))) return {};
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(name));
    if (resource.typeId() == QMetaType::QImage) return resource.value<QImage>();
    if (resource.typeId() == QMetaType::QPixmap) return resource.value<QPixmap>().toImage();
    if (resource.typeId() == QMetaType::QByteArray) return QImage::fromData(resource.toByteArray());
    return {};
}

void install_image_resources(QTextDocument& doc, const ProjectRecord& project) {
    auto* lazy = qobject_cast<ImageDocument*>(&doc);
    const std::string_view prefix(IMAGE_EXTRA_PREFIX);
    for (const auto& [name, bytes] : project.extra) {
        // Entries of other kinds share this map. A name shorter than the prefix just compares
        // unequal, and passing this test makes the second substr below valid.
        if (std::string_view(name).substr(0, prefix.size()) != prefix) continue;
        const QString id = to_qstring(std::string_view(name).substr(prefix.size())).trimmed();
        if (id.isEmpty()) continue;
        // The editor's document decodes a picture when it is first drawn; any other decodes now.
        if (lazy) {
            // The result is not needed: bytes that are refused register nothing, just as the other
            // branch skips a picture that does not decode.
            lazy->add_picture(id, bytes);
        } else if (const pictures::Decoded decoded = pictures::decode(bytes); decoded.ok()) {
            doc.addResource(QTextDocument::ImageResource, QUrl(image_resource_name(id)), decoded.image);
        }
    }
}

// Turns an image run into the format of its object character; image_run_data is the way back. An
// image without an id throws, since the resource name is built from it.
QTextImageFormat image_format(const Json& run) {
    const Json& image = json_member(run, "image", empty_record());
    const Json& id = json_member(image, "id", null_json());
    if (id.is_null()) throw Error("Image run is missing its image identifier");

    QTextImageFormat format;
    // An id that is not a string is named by its JSON text, so the number 7 gives the prefix
    // followed by 7 and returns from image_run_data as the string "7".
    format.setName(image_resource_name(id.is_string() ? json_text(id) : to_qstring(write_json(id))));
    if (json_member(image, "masterSpacer", null_json()) == true) format.setProperty(model::slot::IMAGE_MASTER_SPACER, true);
    const std::optional<double> width = positive(image, "width");
    const std::optional<double> height = positive(image, "height");
    // A side the record lacks stays unset, and ImageDocument::shown_size derives it from the
    // natural ratio: width 200 for a picture of 400 by 300 pixels gives height 150.
    if (width) format.setWidth(units(*width));
    if (height) format.setHeight(units(*height));
    if (const QString alt = values::member_text(image, "altText"); !alt.isEmpty())
        format.setProperty(model::slot::IMAGE_ALT_TEXT, alt);

    const QString layout = values::member_text(image, "layout");
    if (FLOATING_LAYOUTS.contains(layout)) {
        format.setProperty(model::slot::IMAGE_LAYOUT, layout);
        // Offsets are stored as they stand in the record, without the conversion that sizes get,
        // and image_run_data returns them unconverted too.
        format.setProperty(model::slot::IMAGE_FLOAT_X, json_real(json_member(image, "x", null_json())).value_or(0));
        format.setProperty(model::slot::IMAGE_FLOAT_Y, json_real(json_member(image, "y", null_json())).value_or(0));
        if (image.contains("page"))
            format.setProperty(model::slot::IMAGE_FLOAT_PAGE,
                               int(values::whole_number(json_member(image, "page", null_json())).value_or(0)));
        const Json& anchor = json_member(image, "anchor", null_json());
        if (anchor.is_object() && !anchor.empty())
            format.setProperty(model::slot::IMAGE_ANCHOR_DATA, QString::fromUtf8(encoded(anchor)));
        // The floating size falls back to the inline size and then to 1440 twips, one inch. It
        // needs its own property because the format's width and height are overwritten below.
        format.setProperty(model::slot::IMAGE_FLOAT_WIDTH,
                           units(positive(image, "floatWidth").value_or(width.value_or(1440))));
        format.setProperty(model::slot::IMAGE_FLOAT_HEIGHT,
                           units(positive(image, "floatHeight").value_or(height.value_or(1440))));
        format.setProperty(model::slot::IMAGE_Z, int(values::whole_number(json_member(image, "z", null_json())).value_or(0)));
        // A placeholder that takes no room in its line; the page draws the picture.
        format.setWidth(0.1);
        // Both sides must be replaced, and only after the sizes above were set: with one side
        // alone, shown_size would compute the other from the picture's ratio.
        format.setHeight(0.1);
    }

    Json unnamed = Json::object();
    if (image.is_object())
        for (const auto& item : image.items()) {
            const std::string& key = item.key();
            // Compares a std::string with each literal, so the match is by content and not by
            // pointer.
            if (std::find_if(IMAGE_KEYS.begin(), IMAGE_KEYS.end(), [&](const char* k) { return key == k; }) ==
                IMAGE_KEYS.end())
                unnamed[key] = item.value();
        }
    if (!unnamed.empty()) format.setProperty(slot::IMAGE_EXTRA_KEYS, QString::fromUtf8(encoded(unnamed)));
    return format;
}

// Builds the record in layers: inline values first, then the floating ones over them, then the
// unnamed keys where nothing is set yet.
Json image_run_data(const QTextImageFormat& format) {
    Json image = {{"id", to_std(image_id_from_resource(format.name()).value_or(QString()))}};
    if (format.boolProperty(model::slot::IMAGE_MASTER_SPACER)) image["masterSpacer"] = true;
    // An unset side reads as 0 and is left out. For a floating picture this writes the 0.1
    // placeholder, which the floating size replaces further down.
    if (format.width() > 0) image["width"] = twips(format.width());
    if (format.height() > 0) image["height"] = twips(format.height());
    if (const QString alt = format.stringProperty(model::slot::IMAGE_ALT_TEXT); !alt.isEmpty())
        image["altText"] = to_std(alt);

    const QString layout = format.stringProperty(model::slot::IMAGE_LAYOUT);
    if (FLOATING_LAYOUTS.contains(layout)) {
        auto real = [&](int property) { return format.hasProperty(property) ? format.property(property).toDouble() : 0.0; };
        image["layout"] = to_std(layout);
        image["x"] = real(model::slot::IMAGE_FLOAT_X);
        image["y"] = real(model::slot::IMAGE_FLOAT_Y);
        // A non-empty anchor takes precedence, and the page is written only without one.
        if (auto anchor = image_anchor_data(format); anchor && !anchor->empty())
            image["anchor"] = std::move(*anchor);
        else if (format.hasProperty(model::slot::IMAGE_FLOAT_PAGE))
            image["page"] = values::whole_number(format.property(model::slot::IMAGE_FLOAT_PAGE)).value_or(0);
        // Both keys receive the floating size, so a floating record that had only width 2880 comes
        // back with floatWidth 2880 as well.
        if (const double width = real(model::slot::IMAGE_FLOAT_WIDTH); width > 0)
            image["floatWidth"] = image["width"] = twips(width);
        if (const double height = real(model::slot::IMAGE_FLOAT_HEIGHT); height > 0)
            image["floatHeight"] = image["height"] = twips(height);
        image["z"] = values::whole_number(format.property(model::slot::IMAGE_Z)).value_or(0);
    }
    // Keys already written win, so a carried key can't override a value read from the format's
    // properties.
    if (auto unnamed = parse_json_object(format.stringProperty(slot::IMAGE_EXTRA_KEYS)))
        for (auto& [key, value] : unnamed->items())
            if (!image.contains(key)) image[key] = std::move(value);
    return Json{{"image", std::move(image)}};
}

// The whole record travels as JSON text in one property. A textBox that is not an object is stored
// as an empty one, so the property that marks the character is set in either case.
QTextCharFormat text_box_format(const Json& run) {
    const Json& record = json_member(run, "textBox", empty_record());
    QTextCharFormat format;
    format.setProperty(model::slot::TEXT_BOX_DATA,
                       QString::fromUtf8(encoded(record.is_object() ? record : empty_record())));
    // The anchor character must add no height to its line.
    format.setProperty(QTextFormat::FontPixelSize, 1.0);
    return format;
}

}  // namespace evrelle::model::steps
