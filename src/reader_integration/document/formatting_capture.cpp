#include "reader_integration/document/formatting_capture.h"

#include "common/error.h"
#include "common/images/image_bytes.h"
#include "common/workers.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QThread>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::reader {

namespace {

// The character keys a run may carry, in the order they are written.
const char* const CHARACTER_KEYS[] = {"bold", "italic", "underline", "strike", "font", "vertical"};

double clamped_em(double value, double em) { return std::clamp(value / em, 0.0, 8.0); }

double em_of(const QTextDocument& document) {
    const QFont font = document.defaultFont();
    if (font.pixelSize() > 0) return font.pixelSize();
    const double pixels = font.pointSizeF() * 96.0 / 72.0;
    return pixels > 0 ? pixels : 16.0;
}

QString alignment_of(Qt::Alignment alignment) {
    if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
    if (alignment & Qt::AlignRight) return QStringLiteral("right");
    if (alignment & Qt::AlignJustify) return QStringLiteral("justify");
    return QStringLiteral("left");
}

QString kind_of(const QTextBlockFormat& format) {
    QString kind = format.stringProperty(model::slot::BLOCK_KIND);
    if (kind.isEmpty()) kind = QStringLiteral("paragraph");
    if (format.headingLevel() > 0) return QStringLiteral("heading");
    if (format.stringProperty(model::slot::PARAGRAPH_STYLE).contains(QLatin1String("quote"), Qt::CaseInsensitive))
        return QStringLiteral("quote");
    return kind;
}

bool kept(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return !value.is_null();
}

// An inline picture: the bytes the session's document keeps for it, or else its decoded resource.
struct Picture {
    QByteArray stored;
    QImage image;
};

// The document's inline pictures by resource name; neither bytes nor picture for a name the
// document cannot resolve. Only bytes are taken from the session's document: decoding them here
// would cost the interface thread a photo's decoding each. `uses` counts the runs of each name.
QHash<QString, Picture> inline_pictures(const QTextDocument& document, QHash<QString, int>& uses) {
    const auto* sessions_pictures = qobject_cast<const model::ImageDocument*>(&document);
    QHash<QString, Picture> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!it.fragment().isValid() || !format.isImageFormat()) continue;
            const QString name = format.toImageFormat().name();
            uses[name] += it.fragment().length();
            if (found.contains(name)) continue;
            Picture picture;
            if (sessions_pictures && model::steps::image_id_from_resource(name))
                picture.stored = sessions_pictures->picture_bytes(name);
            if (picture.stored.isEmpty()) picture.image = model::steps::image_resource(document, name);
            found.insert(name, std::move(picture));
        }
    return found;
}

// The Base64 text of a picture's PNG bytes; nothing when it is unavailable.
std::optional<QByteArray> base64_of(const Picture& picture) {
    if (!picture.stored.isEmpty()) return pictures::stored_image_base64(picture.stored);
    if (picture.image.isNull()) return std::nullopt;
    return pictures::image_bytes(picture.image).toBase64();
}

// A picture's Base64 text as the runs will hold it, and how many runs still want it: the last one
// takes the text itself, the others a copy.
struct PictureText {
    std::optional<std::string> base64;  // nothing when the picture is unavailable
    std::exception_ptr failure;         // set when it could not be encoded
    int uses = 0;
};

// The Base64 texts of the pictures by resource name. Each costs a photo's worth of decoding, zlib
// and Base64 the first time, so they are taken on workers side by side (a kept one costs a
// look-up), and held here: the shared cache may let one go before the capture reaches it. The
// workers also copy each text into the string the run will own: for photos that is megabytes of
// freshly touched memory, which would otherwise cost the interface thread more than the rest of
// the capture. A failure is kept for the run that needs the picture to report.
QHash<QString, PictureText> base64_texts(const QHash<QString, Picture>& images, const QHash<QString, int>& uses) {
    QHash<QString, PictureText> texts;
    if (images.isEmpty()) return texts;
    WorkerPool pool(QStringLiteral("reader-pictures"), std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    std::vector<std::pair<QString, QFuture<std::optional<std::string>>>> encodings;
    for (auto it = images.begin(); it != images.end(); ++it)
        encodings.emplace_back(it.key(), pool.submit([picture = it.value()]() -> std::optional<std::string> {
                                   const std::optional<QByteArray> text = base64_of(picture);
                                   if (!text) return std::nullopt;
                                   return text->toStdString();
                               }));
    for (auto& [name, encoding] : encodings) {
        PictureText text;
        text.uses = uses.value(name);
        try {
            text.base64 = encoding.takeResult();
        } catch (const Error&) {
            text.failure = std::current_exception();
        }
        texts.emplace(name, std::move(text));
    }
    return texts;
}

using Members = std::vector<std::pair<const char*, OrderedJson>>;

// What a run takes from its character format. Fragments share their formats, so a document of
// thousands of fragments has a few dozen of these.
struct CharacterKeys {
    Members members;
    bool image = false;
    QString image_name;
    std::string alt;
};

CharacterKeys character_keys(const QTextCharFormat& format, const std::string& base_font) {
    CharacterKeys keys;
    const Json data = model::text_run_data(format, QString());
    for (const char* key : CHARACTER_KEYS) {
        const auto found = data.find(key);
        if (found == data.end() || !kept(*found)) continue;
        if (std::string_view(key) == "font" && found->is_string() && found->get_ref<const std::string&>() == base_font)
            continue;
        keys.members.emplace_back(key, to_ordered(*found));
    }
    if (format.isImageFormat()) {
        keys.image = true;
        keys.image_name = format.toImageFormat().name();
        keys.alt = format.stringProperty(model::slot::IMAGE_ALT_TEXT).toStdString();
    }
    return keys;
}

// The values a paragraph's first run carries.
Members paragraph_keys(const QTextBlockFormat& paragraph, double em) {
    OrderedJson style = OrderedJson::object();
    append_member(style, "kind", kind_of(paragraph).toStdString());
    append_member(style, "alignment", alignment_of(paragraph.alignment()).toStdString());
    append_member(style, "leftIndentEm", clamped_em(paragraph.leftMargin(), em));
    append_member(style, "rightIndentEm", clamped_em(paragraph.rightMargin(), em));
    Members members;
    members.emplace_back("firstLineIndentEm", clamped_em(paragraph.textIndent(), em));
    members.emplace_back("paragraphStyle", std::move(style));
    return members;
}

// The run's members in their written order. Room for all of them is made first: an ordered
// object that grows copies its members, a picture's megabytes of text among them.
OrderedJson run_of(int start, int end, const Members& characters, std::optional<OrderedJson> image,
                   const std::string* alt, const Members* paragraph) {
    OrderedJson run = OrderedJson::object();
    auto& members = static_cast<OrderedJson::object_t::Container&>(run.get_ref<OrderedJson::object_t&>());
    members.reserve(2 + characters.size() + (image ? 2 : 0) + (paragraph ? paragraph->size() : 0));
    append_member(run, "start", start);
    append_member(run, "end", end);
    for (const auto& [key, value] : characters) append_member(run, key, value);
    if (image) {
        append_member(run, "image", std::move(*image));
        append_member(run, "alt", *alt);
    }
    if (paragraph)
        for (const auto& [key, value] : *paragraph) append_member(run, key, value);
    return run;
}

}  // namespace

OrderedJson capture_runs(const QTextDocument& document, const QString& base_font) {
    QHash<QString, int> uses;
    const QHash<QString, Picture> images = inline_pictures(document, uses);
    QHash<QString, PictureText> texts = base64_texts(images, uses);
    const double em = em_of(document);
    const std::string base = base_font.toStdString();
    QHash<int, CharacterKeys> formats;  // by the document's character format index
    QHash<int, Members> paragraphs;     // by its block format index
    OrderedJson runs = OrderedJson::array();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        bool first = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            auto format = formats.constFind(fragment.charFormatIndex());
            if (format == formats.constEnd())
                format = formats.insert(fragment.charFormatIndex(), character_keys(fragment.charFormat(), base));
            const Members* paragraph = nullptr;
            if (first) {
                first = false;
                auto values = paragraphs.constFind(block.blockFormatIndex());
                if (values == paragraphs.constEnd())
                    values = paragraphs.insert(block.blockFormatIndex(), paragraph_keys(block.blockFormat(), em));
                paragraph = &*values;
            }
            const int start = fragment.position();
            if (!format->image) {
                if (format->members.empty() && !paragraph) continue;
                runs.push_back(run_of(start, start + fragment.length(), format->members, std::nullopt, nullptr, paragraph));
                continue;
            }
            // A picture is one character; the same picture placed side by side shares one fragment.
            PictureText& text = texts[format->image_name];
            for (int at = start; at < start + fragment.length(); ++at) {
                if (text.failure) std::rethrow_exception(text.failure);
                if (!text.base64) throw Error("A beta manuscript image is unavailable. Reopen it before sending.");
                OrderedJson image = --text.uses > 0 ? OrderedJson(*text.base64) : OrderedJson(std::move(*text.base64));
                runs.push_back(run_of(at, at + 1, format->members, std::move(image), &format->alt,
                                      at == start ? paragraph : nullptr));
            }
        }
    }
    return runs;
}

}  // namespace evrelle::reader
