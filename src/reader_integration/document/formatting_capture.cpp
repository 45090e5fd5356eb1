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
#include <optional>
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
// would cost the interface thread a photo's decoding each.
QHash<QString, Picture> inline_pictures(const QTextDocument& document) {
    const auto* sessions_pictures = qobject_cast<const model::ImageDocument*>(&document);
    QHash<QString, Picture> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!it.fragment().isValid() || !format.isImageFormat()) continue;
            const QString name = format.toImageFormat().name();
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

// The Base64 text of the pictures' PNG bytes by resource name, nothing for one that is
// unavailable. Each costs a photo's worth of decoding, zlib and Base64 the first time, so they are
// taken on workers side by side (a kept one costs a look-up), and held here: the shared cache may
// let one go before the capture reaches it. A picture that fails to encode is left out, for the
// capture to report.
QHash<QString, std::optional<QByteArray>> base64_texts(const QHash<QString, Picture>& images) {
    using Attempt = std::optional<std::optional<QByteArray>>;  // nothing when the encoding failed
    QHash<QString, std::optional<QByteArray>> texts;
    if (images.isEmpty()) return texts;
    WorkerPool pool(QStringLiteral("reader-pictures"), std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    std::vector<std::pair<QString, QFuture<Attempt>>> encodings;
    for (auto it = images.begin(); it != images.end(); ++it)
        encodings.emplace_back(it.key(), pool.submit([picture = it.value()]() -> Attempt {
                                   try {
                                       return base64_of(picture);
                                   } catch (const Error&) {
                                       return std::nullopt;
                                   }
                               }));
    for (auto& [name, encoding] : encodings)
        if (Attempt text = encoding.result()) texts.insert(name, std::move(*text));
    return texts;
}

}  // namespace

OrderedJson capture_runs(const QTextDocument& document, const QString& base_font) {
    const QHash<QString, Picture> images = inline_pictures(document);
    const QHash<QString, std::optional<QByteArray>> texts = base64_texts(images);
    const double em = em_of(document);
    const std::string base = base_font.toStdString();
    OrderedJson runs = OrderedJson::array();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        bool first = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            const Json data = model::text_run_data(format, QString());
            OrderedJson run = OrderedJson::object();
            for (const char* key : CHARACTER_KEYS) {
                const auto found = data.find(key);
                if (found == data.end() || !kept(*found)) continue;
                if (std::string_view(key) == "font" && found->is_string() && found->get_ref<const std::string&>() == base)
                    continue;
                append_member(run, key, to_ordered(*found));
            }
            if (format.isImageFormat()) {
                const QString name = format.toImageFormat().name();
                const auto ready = texts.constFind(name);
                const std::optional<QByteArray> text = ready != texts.constEnd() ? *ready : base64_of(images.value(name));
                if (!text) throw Error("A beta manuscript image is unavailable. Reopen it before sending.");
                append_member(run, "image", text->toStdString());
                append_member(run, "alt", format.stringProperty(model::slot::IMAGE_ALT_TEXT).toStdString());
            }
            if (first) {
                first = false;
                const QTextBlockFormat paragraph = block.blockFormat();
                append_member(run, "firstLineIndentEm", clamped_em(paragraph.textIndent(), em));
                OrderedJson style = OrderedJson::object();
                append_member(style, "kind", kind_of(paragraph).toStdString());
                append_member(style, "alignment", alignment_of(paragraph.alignment()).toStdString());
                append_member(style, "leftIndentEm", clamped_em(paragraph.leftMargin(), em));
                append_member(style, "rightIndentEm", clamped_em(paragraph.rightMargin(), em));
                append_member(run, "paragraphStyle", std::move(style));
            }
            if (run.empty()) continue;
            OrderedJson placed = OrderedJson::object();
            append_member(placed, "start", fragment.position());
            append_member(placed, "end", fragment.position() + fragment.length());
            for (auto& [key, value] : run.items()) append_member(placed, key, std::move(value));
            runs.push_back(std::move(placed));
        }
    }
    return runs;
}

}  // namespace evrelle::reader
