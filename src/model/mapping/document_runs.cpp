// The two run dispatchers: any run into the document, any fragment back into a run.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QTextCursor>
#include <QTextFragment>

namespace evrelle::model {

namespace {
const std::initializer_list<const char*> TEXT_RUN_KEYS = {"text", "bold", "italic", "underline", "font",
                                                          "size", "strike", "vertical", "color", "highlight",
                                                          "characterStyle", "link"};
}  // namespace

void insert_run(QTextCursor& cursor, const Json& run) {
    const Json& text_box = json_member(run, "textBox", null_json());
    if (run.is_object() && run.contains("textBox") && !text_box.is_null()) {
        QTextCharFormat format = steps::text_box_format(run);
        values::set_extra_keys(format, run, {"textBox"});
        cursor.insertText(QString(QChar(TEXT_BOX_CHARACTER)), format);
        return;
    }
    if (values::truthy(json_member(run, "image", null_json()))) {
        QTextImageFormat format = steps::image_format(run);
        values::set_extra_keys(format, run, {"image"});
        cursor.insertImage(format);
        return;
    }
    QTextCharFormat format = char_format(run);
    values::set_extra_keys(format, run, TEXT_RUN_KEYS);
    cursor.insertText(values::member_text(run, "text"), format);
}

std::optional<Json> run_data(const QTextFragment& fragment) {
    const QTextCharFormat format = fragment.charFormat();
    // The drop cap's picture is presentation only; its letters are captured from their own data.
    // Text typed before the picture may inherit the mark, but it is no image and is kept.
    if (format.isImageFormat() && format.boolProperty(slot::DROP_CAP_RENDER)) return std::nullopt;
    if (auto source = drop_cap_source_data(format)) return *source;

    Json run;
    if (auto record = text_box_data(format)) {
        run = Json{{"textBox", std::move(*record)}};
    } else if (format.isImageFormat() && steps::image_id_from_resource(format.toImageFormat().name())) {
        run = steps::image_run_data(format.toImageFormat());
    } else {
        return text_run_data(format, fragment.text());
    }
    values::merge_extra_keys(run, format);
    return run;
}

}  // namespace evrelle::model
