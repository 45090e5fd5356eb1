// Pictures coming into the manuscript (a file, a copied image) and going out (the clipboard),
// and the properties of a selected image.
#include "common/error.h"
#include "common/ids.h"
#include "common/images/pictures.h"
#include "common/json_writer.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/core/typing_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/record/project.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace evrelle::editor {

namespace slot = model::slot;

namespace {

// Brings pictures into the manuscript from a file or the clipboard, hands the selected image to
// the clipboard, and reads and writes its size and alternative text. Both ways in follow one path:
// decode, check the package limit, store the bytes in the project's extra entries, then insert an
// image character that names the entry by its id, followed by a new paragraph. Failing input is
// turned away before the first write, so a refusal leaves project and manuscript text as they
// were. Document edits run inside an edit block, and the pages are refreshed after it closes.
constexpr const char* UNREADABLE = "The selected file could not be read as an image.";
constexpr const char* TOO_LARGE = "The selected image is too large to embed. Choose an image of at most 40 megapixels.";
// No picture file this large can be embedded; it is not read into memory at all.
constexpr qint64 MAX_PICTURE_FILE_BYTES = 2 * model::MAX_PACKAGE_BYTES;

// Does not return, so the code after a call can rely on a decoded picture. Problems other than
// too_large share the unreadable sentence.
void refuse(pictures::Problem problem) {
    throw Error(problem == pictures::Problem::too_large ? TOO_LARGE : UNREADABLE);
}

// An image paragraph: no indents, no spacing.
QTextBlockFormat bare_paragraph() {
    QTextBlockFormat format = fresh_block_format(QStringLiteral("paragraph"));
    format.setTextIndent(0);
    format.setLeftMargin(0);
    format.setRightMargin(0);
    format.setTopMargin(0);
    format.setBottomMargin(0);
    format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    return format;
}

// The paragraph defaults of a record holding only a new id and the type "paragraph".
QTextBlockFormat default_paragraph() { return model::block_format(Json{{"id", to_std(uid())}, {"type", "paragraph"}}); }

// Makes the caret's paragraph the image paragraph; it keeps its identity when it has one.
void make_image_paragraph(QTextCursor& cursor, std::optional<Qt::Alignment> alignment) {
    // Works on the present format, so side margins and line height stay as they are. Setting the
    // kind turns a paragraph of another kind into a plain one, and without an alignment the
    // paragraph keeps its own.
    QTextBlockFormat format = cursor.blockFormat();
    if (format.stringProperty(slot::BLOCK_ID).isEmpty()) format.setProperty(slot::BLOCK_ID, uid());
    format.setProperty(slot::BLOCK_KIND, QStringLiteral("paragraph"));
    if (alignment) format.setAlignment(*alignment);
    format.setTextIndent(0);
    format.setTopMargin(0);
    format.setBottomMargin(0);
    cursor.setBlockFormat(format);
}

}  // namespace

QSizeF allowed_image_size(QSizeF size) {
    const double largest = std::max(size.width(), size.height());
    // Both sides shrink by one factor, so a picture whose longer side is twice the limit is
    // halved. The floor of 1 comes afterwards and can bend the ratio of a very thin picture.
    if (largest > model::MAX_IMAGE_PIXELS) size *= model::MAX_IMAGE_PIXELS / largest;
    return {std::max(1.0, size.width()), std::max(1.0, size.height())};
}

QString package_limit_message() {
    // The figure is part of the text and has to be changed together with model::MAX_PACKAGE_BYTES.
    return QStringLiteral("This image would make the manuscript larger than the 256 MB a manuscript file can hold. "
                          "Choose a smaller image.");
}

bool fits_in_package(const EditingCore& core, qint64 added) {
    qint64 total = added;
    for (const auto& [name, bytes] : core.project().extra) total += qint64(name.size()) + bytes.size();
    // The records: generously a kilobyte a paragraph besides its text.
    const QTextDocument& document = *core.document();
    // For 1000 paragraphs and 500,000 characters this adds 1,024,000 + 2,000,000 bytes. The counts
    // are widened to 64 bits before multiplying, because int could overflow in a very long
    // manuscript.
    total += qint64(document.blockCount()) * 1024 + qint64(document.characterCount()) * 4;
    return total <= model::MAX_PACKAGE_BYTES;
}

QString ImageCommands::store_picture(const QByteArray& bytes, const QImage& decoded) {
    model::ProjectRecord& project = core_.project();
    const std::string_view prefix(model::steps::IMAGE_EXTRA_PREFIX);
    QString id;
    // The same picture is stored once.
    for (const auto& [name, stored] : project.extra) {
        // Entries without the image prefix are passed over even when their bytes agree; in a
        // matching name, what follows the prefix is the id.
        if (std::string_view(name).substr(0, prefix.size()) == prefix && stored.size() == bytes.size() &&
            stored == bytes) {
            id = to_qstring(std::string_view(name).substr(prefix.size()));
            break;
        }
    }
    if (id.isEmpty()) {
        id = uid();
        // The entry goes into the project record, not through the document's edit block, so it is
        // not part of Qt's undo history.
        project.extra.set(model::steps::image_extra_name(id), bytes);
    }
    if (auto* document = qobject_cast<model::ImageDocument*>(core_.document())) document->add_picture(id, bytes, decoded);
    return id;
}

namespace {
// Must apply the same test as store_picture: bytes found here add nothing to the package, so the
// callers skip the size limit for them.
bool stored_already(const model::ExtraEntries& extra, const QByteArray& bytes) {
    const std::string_view prefix(model::steps::IMAGE_EXTRA_PREFIX);
    return std::any_of(extra.begin(), extra.end(), [&](const auto& entry) {
        return std::string_view(entry.first).substr(0, prefix.size()) == prefix && entry.second == bytes;
    });
}
}  // namespace

bool ImageCommands::insert_image(const QString& path) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(UNREADABLE);
    if (file.size() > MAX_PICTURE_FILE_BYTES) throw Error(TOO_LARGE);
    const pictures::Decoded decoded = pictures::decode(file.readAll());
    if (!decoded.ok()) refuse(decoded.problem);

    // Whatever the file's format, the manuscript stores PNG.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) throw Error("Unable to prepare the image for embedding.");
    if (!decoded.image.save(&buffer, "PNG")) throw Error("Unable to encode the selected image.");
    buffer.close();
    // The limit is checked on the PNG, whose size can differ from the file's, and before
    // store_picture makes the first change.
    if (!stored_already(core_.project().extra, png) && !fits_in_package(core_, png.size()))
        throw Error(package_limit_message());
    const QString id = store_picture(png, decoded.image);

    // Wider than the column: as wide as the column; a smaller picture keeps a pixel per pixel.
    const QSizeF natural = decoded.image.size();
    const double column = std::max(1.0, core_.document()->pageSize().width());
    // A 1200 by 800 picture in a column of 480 gets scale 0.4 and becomes 480 by 320; a 300 by 200
    // one keeps scale 1. The inner max guards the division against a width of 0.
    const double scale = std::min(1.0, column / std::max(1.0, natural.width()));
    const QSizeF size = allowed_image_size({std::max(1.0, natural.width() * scale), std::max(1.0, natural.height() * scale)});
    QTextImageFormat image;
    image.setName(model::steps::image_resource_name(id));
    image.setWidth(size.width());
    image.setHeight(size.height());

    const QTextCharFormat text_format = manuscript_char_format(core_.project().settings);

    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    // Text in the caret's paragraph calls for a new one; an empty paragraph is reused and keeps
    // its alignment, with its line height set to 100 percent here because make_image_paragraph
    // leaves that alone.
    if (!cursor.block().text().isEmpty()) {
        cursor.insertBlock(bare_paragraph());
    } else {
        make_image_paragraph(cursor, std::nullopt);
        QTextBlockFormat format = cursor.blockFormat();
        format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(format);
    }
    // Taken before the picture goes in. The insertions that follow happen at or after this
    // position, so it still finds the image paragraph once the edit block is closed.
    const int image_paragraph = cursor.block().position();
    cursor.insertImage(image);
    // The text after the picture goes on in the look of the text before it.
    core_.typing().start_paragraph(text_format, cursor.block().previous());
    cursor.setCharFormat(text_format);
    cursor.endEditBlock();

    QTextDocument& document = *core_.document();
    const QTextBlock first = document.findBlock(image_paragraph);
    document.markContentsDirty(first.position(), first.length() + first.next().length());
    // The size is not used: asking for it makes Qt's own layout finish first, so the refresh below
    // works from settled lines.
    document.documentLayout()->documentSize();
    core_.page_layout().refresh();
    core_.cursor_updated();
    return true;
}

// ---- clipboard ----

std::unique_ptr<QMimeData> ImageCommands::image_mime() {
    const ImageFragment image = selected_image();
    if (!image.valid()) return nullptr;
    // No id, or an id without a stored entry, means there are no bytes to offer, and copying fails
    // without touching the clipboard.
    const std::optional<QString> id = model::steps::image_id_from_resource(image.format.name());
    const QByteArray* bytes = id ? core_.project().extra.get(model::steps::image_extra_name(*id)) : nullptr;
    if (!bytes) return nullptr;

    // The float size comes first because a floating image's format says 0.1 by 0.1; the record
    // thus carries the full size, and a paste as inline gets it back.
    const QSizeF size = [&] {
        const double float_width = image.format.property(slot::IMAGE_FLOAT_WIDTH).toDouble();
        const double float_height = image.format.property(slot::IMAGE_FLOAT_HEIGHT).toDouble();
        return QSizeF(float_width > 0 ? float_width : image.format.width() > 0 ? image.format.width() : 1.0,
                      float_height > 0 ? float_height : image.format.height() > 0 ? image.format.height() : 1.0);
    }();
    const QTextBlock block = core_.document()->findBlock(image.position());
    OrderedJson record;
    record["version"] = 1;
    record["width"] = size.width();
    record["height"] = size.height();
    record["alignment"] = block.isValid() ? int(block.blockFormat().alignment()) : int(Qt::AlignLeft);
    record["altText"] = to_std(image.format.stringProperty(slot::IMAGE_ALT_TEXT));

    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(IMAGE_MIME), QByteArray::fromStdString(write_json(record, JsonStyle::ordinary())));
    data->setData(QString::fromLatin1(IMAGE_BYTES_MIME), *bytes);
    // Other programs get the picture itself.
    if (const pictures::Decoded decoded = pictures::decode(*bytes); decoded.ok()) data->setImageData(decoded.image);
    return data;
}

bool ImageCommands::copy_selected_image() {
    std::unique_ptr<QMimeData> data = image_mime();
    if (!data) return false;
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

bool ImageCommands::cut_selected_image() {
    // Copying first means that an image that cannot be copied is not deleted.
    if (core_.read_only() || !copy_selected_image()) return false;
    return delete_selected_image();
}

bool ImageCommands::paste_evrelle_image(const QMimeData* mime) {
    if (core_.read_only() || !mime || !mime->hasFormat(QString::fromLatin1(IMAGE_MIME))) return false;
    const std::optional<Json> record = parse_json(mime->data(QString::fromLatin1(IMAGE_MIME)));
    if (!record || !record->is_object()) return false;
    const QByteArray bytes = mime->data(QString::fromLatin1(IMAGE_BYTES_MIME));
    if (bytes.isEmpty()) return false;
    const pictures::Decoded decoded = pictures::decode(bytes);
    if (!decoded.ok()) return false;

    // A present size must be a number; 0 counts as absent.
    bool readable = true;
    // A missing key and a value of 0 both give the natural size, -5 is raised to 1, and a value
    // that is not a number clears readable. The flag is checked once, after both sides are read.
    auto dimension = [&](const char* key, int natural) {
        if (!record->contains(key)) return double(natural);
        const std::optional<double> value = json_real((*record)[key]);
        if (!value) readable = false;
        return std::max(1.0, value && *value != 0 ? *value : double(natural));
    };
    const double width = dimension("width", decoded.image.width());
    const double height = dimension("height", decoded.image.height());
    if (!readable) return false;
    const QSizeF size = allowed_image_size({width, height});

    // Stays left unless the record holds a whole number: 4 and 4.0 are taken, 4.5 and text are
    // not.
    std::optional<Qt::Alignment> alignment = Qt::AlignLeft;
    if (const Json& value = json_member(*record, "alignment", null_json());
        value.is_number_integer() || (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>()))
        alignment = Qt::Alignment(int(value.get<double>()));

    if (!stored_already(core_.project().extra, bytes) && !fits_in_package(core_, bytes.size()))
        throw Error(package_limit_message());
    // The bytes are kept as they came.
    const QString id = store_picture(bytes, decoded.image);
    QTextImageFormat image;
    image.setName(model::steps::image_resource_name(id));
    image.setWidth(size.width());
    image.setHeight(size.height());
    if (const QString alt = json_text(*record, "altText"); !alt.isEmpty()) image.setProperty(slot::IMAGE_ALT_TEXT, alt);

    core_.end_typing_undo_group();
    QTextCursor& cursor = core_.cursor();
    // Read before the edits, while the caret still has the look of the surrounding text; the
    // paragraph after the picture is started with it.
    const QTextCharFormat text_format = cursor.charFormat();
    cursor.beginEditBlock();
    if (!cursor.block().text().isEmpty()) cursor.insertBlock(default_paragraph(), text_format);
    // Runs for a new paragraph as well as a reused one, so both get the alignment of the copied
    // image.
    make_image_paragraph(cursor, alignment);
    cursor.insertImage(image);
    core_.typing().start_paragraph(text_format, cursor.block().previous());
    cursor.endEditBlock();

    // The insertion shifts what follows it, so the old position could name another character.
    selected_position_.reset();
    core_.page_layout().refresh();
    core_.cursor_updated();
    return true;
}

// ---- properties ----

std::optional<ImageProperties> ImageCommands::selected_image_properties() {
    const ImageFragment image = selected_image();
    if (!image.valid()) return std::nullopt;
    const bool floating = image_layout_mode(image.format) != QLatin1String(INLINE_LAYOUT);
    auto side = [&](int float_property, double format_value) {
        // A floating image is read from its float properties alone, as its format size is only
        // 0.1; an unset side is offered as 96.
        const double shown = floating ? image.format.property(float_property).toDouble() : format_value;
        return shown > 0 ? shown : 96.0;
    };
    return ImageProperties{side(slot::IMAGE_FLOAT_WIDTH, image.format.width()),
                           side(slot::IMAGE_FLOAT_HEIGHT, image.format.height()),
                           image.format.stringProperty(slot::IMAGE_ALT_TEXT)};
}

bool ImageCommands::apply_image_properties(std::optional<QSizeF> size, const QString& alt_text) {
    if (core_.read_only()) return false;
    const ImageFragment image = selected_image();
    if (!image.valid()) return false;
    core_.end_typing_undo_group();

    QTextImageFormat format = image.format;
    if (size) {
        const QSizeF allowed = allowed_image_size(*size);
        if (image_layout_mode(format) == QLatin1String(INLINE_LAYOUT)) {
            format.setWidth(allowed.width());
            format.setHeight(allowed.height());
        } else {
            format.setProperty(slot::IMAGE_FLOAT_WIDTH, allowed.width());
            format.setProperty(slot::IMAGE_FLOAT_HEIGHT, allowed.height());
            format.setWidth(0.1);
            format.setHeight(0.1);
        }
    }
    // An emptied field keeps the alternative text there was.
    if (const QString alt = alt_text.trimmed(); !alt.isEmpty()) format.setProperty(slot::IMAGE_ALT_TEXT, alt);
    // Finding nothing changed counts as success, without an undo step or a new layout.
    if (format == image.format) return true;

    QTextCursor block_cursor(core_.document());
    block_cursor.beginEditBlock();
    put_format(image.position(), format);
    block_cursor.endEditBlock();
    QTextDocument& document = *core_.document();
    const QTextBlock block = document.findBlock(image.position());
    document.markContentsDirty(block.position(), block.length());
    // Comes after the edit block and before the refresh, so that the layout drops its key and
    // recomputes with the new size.
    invalidate_image_geometry(image.position());
    document.documentLayout()->documentSize();
    core_.page_layout().refresh();
    core_.cursor_updated(false);
    return true;
}

}  // namespace evrelle::editor
