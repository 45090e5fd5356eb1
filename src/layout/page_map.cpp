#include "layout/page_map.h"

#include "model/document_format.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace evrelle::layout {

namespace slot = model::slot;

namespace {

bool wraps(const QString& mode) { return mode == QLatin1String("square") || mode == QLatin1String("topbottom"); }

// A numeric image property; `fallback` when it is missing or zero.
double image_number(const QTextFormat& format, int property, double fallback) {
    const double value = format.property(property).toDouble();
    return value == 0 ? fallback : value;
}

// A numeric member of a text-box record; `fallback` only when the key is absent.
double record_number(const Json& record, const char* key, double fallback) {
    return json_number(json_member(record, key, null_json())).value_or(fallback);
}

template <typename Visit>
void for_each_fragment(const QTextDocument& document, Visit visit) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.isValid())
                if (visit(fragment)) return;
}

}  // namespace

std::vector<Exclusion> exclusions(const QTextDocument& document) {
    std::vector<Exclusion> found;
    for_each_fragment(document, [&](const QTextFragment& fragment) {
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QString mode = format.stringProperty(slot::IMAGE_LAYOUT);
            if (wraps(mode))
                found.push_back({mode, format.property(slot::IMAGE_FLOAT_PAGE).toInt(),
                                 image_number(format, slot::IMAGE_FLOAT_X, 0), image_number(format, slot::IMAGE_FLOAT_Y, 0),
                                 image_number(format, slot::IMAGE_FLOAT_WIDTH, 96),
                                 image_number(format, slot::IMAGE_FLOAT_HEIGHT, 96)});
        } else if (const auto record = model::text_box_data(format)) {
            const QString mode = json_text(*record, "layout", {});
            if (wraps(mode))
                found.push_back({mode, int(record_number(*record, "page", 0)), record_number(*record, "x", 0),
                                 record_number(*record, "y", 0), record_number(*record, "width", 288),
                                 record_number(*record, "height", 144)});
        }
        return false;
    });
    return found;
}

bool has_table(const QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) return true;
    return false;
}

bool has_image_character(const QTextDocument& document) {
    bool found = false;
    for_each_fragment(document, [&](const QTextFragment& fragment) {
        found = fragment.charFormat().isImageFormat();
        return found;
    });
    return found;
}

PageMapKind choose_page_map(const QTextDocument& document, const std::vector<Exclusion>& objects,
                            bool widow_orphan_control) {
    if (!objects.empty()) return PageMapKind::wrap;
    // One table or one image anywhere turns widow and orphan placement off for the whole book.
    if (widow_orphan_control && !has_table(document) && !has_image_character(document))
        return PageMapKind::widow_orphan;
    return PageMapKind::plain_split;
}

}  // namespace evrelle::layout
