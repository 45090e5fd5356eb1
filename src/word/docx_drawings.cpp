/*
 * Turns a picture or text box held as JSON into a Word run, appended to the parent element and
 * returned. image_run writes DrawingML and converts twips to EMU, while text_box_run writes a VML
 * shape and converts page pixels to points. For the words inside a box, text_box_run calls story,
 * which lays the box out as a Qt text document and walks its blocks and fragments. Fragments then
 * go through field_runs, which cuts page placeholders out of the text as Word fields. The caller
 * supplies the drawing number and, for pictures, the relationship id.
 */
#include "word/docx_drawings.h"

#include "common/json_writer.h"
#include "layout/text_box.h"
#include "model/mapping/list_model.h"
#include "model/mapping/style_document.h"
#include "model/record/project.h"
#include "word/docx_runs.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>

namespace evrelle::word {

namespace {

QString decimal(double value) { return QString::fromStdString(format_double(value)); }

// A twip is 1/1440 inch and an EMU 1/914400 inch, so one twip is 635 EMU: a width of 1440 twips
// gives 914400.
long long emu(double twips_value) { return whole(twips_value * 635); }

QString points(double pixels, const char* format) { return QString::asprintf(format, pixels * 72.0 / 96.0); }

// Paragraph values a text box's story is written against: those of a new manuscript, whatever the
// manuscript's own styles say, as a box carries its formatting itself.
const Json& story_settings() {
    static const Json settings = model::new_project().settings;
    return settings;
}

void story(Element& content, const Json& box) {
    // A box without a font, or with an empty one, gets the fallback face at 12 points; the
    // defaults used further down are read back from the document, not from here.
    const QString family = json_text(box, "font").isEmpty() ? QString::fromLatin1(FALLBACK_FONT) : json_text(box, "font");
    QFont fallback(family);
    fallback.setPointSizeF(12);
    const std::unique_ptr<QTextDocument> document = layout::document_for(box, fallback);
    const QFont default_font = document->defaultFont();
    const QString default_family =
        default_font.families().isEmpty() ? default_font.family() : default_font.families().front();
    const bool rtl = json_text(box, "direction") == QLatin1String("rtl");
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        Element& paragraph = content.add("p");
        ParagraphOptions options;
        options.bidi = rtl;
        paragraph_properties(paragraph, model::styles::paragraph(block.blockFormat()), story_settings(), options);
        // The list label is written out as ordinary text with a space behind it, in the document's
        // default font rather than that of the item's first fragment.
        if (QTextList* list = block.textList())
            run(paragraph, Json{{"text", to_std(model::lists::label(*list, block) + QLatin1Char(' '))},
                                {"font", to_std(default_family)},
                                {"size", default_font.pointSizeF()}});
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.isValid()) continue;
            const QTextCharFormat format = piece.charFormat();
            // Embedded objects stand in the text as a placeholder character, which would otherwise
            // be written as a stray letter.
            if (model::styles::is_object_fragment(format)) continue;
            Json values = model::styles::character(format);
            // A fragment names only what differs from the document's default font, so a missing
            // family or size is filled in here; otherwise Word would take them from its own
            // styles.
            if (format.fontFamilies().toStringList().isEmpty()) values["font"] = to_std(default_family);
            if (!format.hasProperty(QTextFormat::FontPointSize) && !format.hasProperty(QTextFormat::FontPixelSize))
                values["size"] = default_font.pointSizeF();
            field_runs(paragraph, piece.text(), values, QStringLiteral("1"));
        }
    }
}

}  // namespace

// Walks the matches from left to right, with start marking the end of the last one. For "Page
// {page} of {pages}" and shown "1" it writes the run "Page ", a PAGE field showing 1, the run " of
// " and a NUMPAGES field showing 1. An empty text adds nothing, and an unknown name in braces
// stays as plain text.
void field_runs(Element& paragraph, const QString& text, const Json& values, const QString& shown) {
    static const QRegularExpression fields(QStringLiteral("\\{(page|pages|section)\\}"));
    // One copy of the values is reused for all pieces; each call of piece overwrites its text, so
    // a text already in values is never written.
    Json data = values;
    auto piece = [&](const QString& part, Element& parent) {
        data["text"] = to_std(part);
        run(parent, data);
    };
    qsizetype start = 0;
    for (auto match = fields.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (found.capturedStart() > start) piece(text.mid(start, found.capturedStart() - start), paragraph);
        const QString name = found.captured(1);
        const QString instruction = name == QLatin1String("page")    ? QStringLiteral(" PAGE ")
                                    : name == QLatin1String("pages") ? QStringLiteral(" NUMPAGES ")
                                                                     : QStringLiteral(" STYLEREF \"Heading 1\" ");
        // The run inside fldSimple is the cached result, which Word shows until it updates the
        // field.
        piece(shown, paragraph.add("fldSimple").set("instr", instruction));
        start = found.capturedEnd();
    }
    if (start < text.size()) piece(text.mid(start), paragraph);
}

// The children are added in the order the DrawingML schema demands: position, extent,
// effectExtent, wrapping, docPr, frame properties, graphic. Word may refuse the file when they are
// out of order, so new elements have to go in their schema place.
Element& image_run(Element& parent, const Json& data, const QString& image_rel, int drawing_id) {
    Element& element = parent.add("r");
    Element& drawing = element.add("drawing");
    const long long cx = std::max(1LL, emu(member_number(data, "width", 1440)));
    const long long cy = std::max(1LL, emu(member_number(data, "height", 1440)));
    // A missing or empty layout means inline; an unknown name is treated as floating in front,
    // with no wrapping.
    const QString layout = json_text(data, "layout").isEmpty() ? QStringLiteral("inline") : json_text(data, "layout");
    const QString zero = QStringLiteral("0");
    Element* holder = nullptr;
    if (layout == QLatin1String("inline")) {
        holder = &drawing.add(Ns::wp, "inline");
        for (const char* side : {"distT", "distB", "distL", "distR"}) holder->set(Ns::none, side, zero);
    } else {
        holder = &drawing.add(Ns::wp, "anchor");
        for (const char* side : {"distT", "distB", "distL", "distR"}) holder->set(Ns::none, side, zero);
        // relativeHeight is unsigned, so negative z values are raised to 0; z 0 gives 1 and z 4
        // gives 5.
        const long long z = std::max(0LL, whole(member_number(data, "z", 0)));
        holder->set(Ns::none, "simplePos", zero)
            .set(Ns::none, "relativeHeight", QString::number(z + 1))
            .set(Ns::none, "behindDoc", layout == QLatin1String("behind") ? QStringLiteral("1") : zero)
            .set(Ns::none, "locked", zero)
            .set(Ns::none, "layoutInCell", QStringLiteral("1"))
            .set(Ns::none, "allowOverlap", QStringLiteral("1"));
        // The schema demands this child even though the simplePos attribute of 0 above makes Word
        // ignore it and use positionH and positionV.
        holder->add(Ns::wp, "simplePos").set(Ns::none, "x", zero).set(Ns::none, "y", zero);
        for (const auto& [axis, key] : {std::pair{"positionH", "x"}, std::pair{"positionV", "y"}}) {
            Element& position = holder->add(Ns::wp, axis).set(Ns::none, "relativeFrom", QStringLiteral("page"));
            position.add(Ns::wp, "posOffset").text(QString::number(emu(member_number(data, key, 0))));
        }
    }
    holder->add(Ns::wp, "extent").set(Ns::none, "cx", QString::number(cx)).set(Ns::none, "cy", QString::number(cy));
    Element& effect = holder->add(Ns::wp, "effectExtent");
    for (const char* side : {"l", "t", "r", "b"}) effect.set(Ns::none, side, zero);
    // Floating pictures need exactly one wrap element and inline ones must have none; front,
    // behind and unknown layouts share wrapNone and differ in behindDoc alone.
    if (layout == QLatin1String("square"))
        holder->add(Ns::wp, "wrapSquare").set(Ns::none, "wrapText", QStringLiteral("bothSides"));
    else if (layout == QLatin1String("topbottom"))
        holder->add(Ns::wp, "wrapTopAndBottom");
    else if (layout != QLatin1String("inline"))
        holder->add(Ns::wp, "wrapNone");
    Element& properties = holder->add(Ns::wp, "docPr")
                              .set(Ns::none, "id", QString::number(drawing_id))
                              .set(Ns::none, "name", QStringLiteral("Evrelle Image ") + QString::number(drawing_id));
    if (const QString alt = json_text(data, "altText"); !alt.isEmpty()) properties.set(Ns::none, "descr", alt);
    holder->add(Ns::wp, "cNvGraphicFramePr")
        .add(Ns::a, "graphicFrameLocks")
        .set(Ns::none, "noChangeAspect", QStringLiteral("1"));
    Element& picture = holder->add(Ns::a, "graphic")
                           .add(Ns::a, "graphicData")
                           .set(Ns::none, "uri", QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"))
                           .add(Ns::pic, "pic");
    Element& names = picture.add(Ns::pic, "nvPicPr");
    names.add(Ns::pic, "cNvPr").set(Ns::none, "id", zero).set(Ns::none, "name", QStringLiteral("Evrelle Image"));
    names.add(Ns::pic, "cNvPicPr");
    Element& fill = picture.add(Ns::pic, "blipFill");
    fill.add(Ns::a, "blip").set(Ns::r, "embed", image_rel);
    fill.add(Ns::a, "stretch").add(Ns::a, "fillRect");
    Element& shape = picture.add(Ns::pic, "spPr");
    Element& frame = shape.add(Ns::a, "xfrm");
    frame.add(Ns::a, "off").set(Ns::none, "x", zero).set(Ns::none, "y", zero);
    frame.add(Ns::a, "ext").set(Ns::none, "cx", QString::number(cx)).set(Ns::none, "cy", QString::number(cy));
    shape.add(Ns::a, "prstGeom").set(Ns::none, "prst", QStringLiteral("rect")).add(Ns::a, "avLst");
    return element;
}

// Position and size go into the CSS-like style attribute in points, at 0.75 point to the pixel:
// the default box of 288 by 144 pixels becomes 216 by 108 points. Unlike in image_run, z is passed
// on unclamped, so a negative z stays negative.
Element& text_box_run(Element& parent, const Json& data, int drawing_id) {
    Element& element = parent.add("r");
    Element& picture = element.add("pict");
    const QString kind = json_text(data, "shape");
    const bool rounded = kind == QLatin1String("rounded");
    Element& shape = picture.add(Ns::v, rounded ? "roundrect" : kind == QLatin1String("oval") ? "oval" : "shape");
    const double width = member_number(data, "width", 288);
    const double height = member_number(data, "height", 144);
    shape.set(Ns::none, "id", QStringLiteral("EvrelleTextBox") + QString::number(drawing_id));
    // Only the plain shape refers to the built-in text box type t202; roundrect and oval are VML
    // elements with a geometry of their own.
    if (!rounded && kind != QLatin1String("oval")) shape.set(Ns::none, "type", QStringLiteral("#_x0000_t202"));
    const QString anchor = json_text(data, "verticalAlignment");
    shape.set(Ns::none, "style",
              QString::asprintf("position:absolute;margin-left:%.3fpt;margin-top:%.3fpt;width:%.3fpt;height:%.3fpt;"
                                "z-index:%lld",
                                member_number(data, "x", 0) * 0.75, member_number(data, "y", 0) * 0.75, width * 0.75,
                                height * 0.75, static_cast<long long>(member_number(data, "z", 0))) +
                  QString::asprintf(";rotation:%.3f;mso-position-horizontal-relative:page;"
                                    "mso-position-vertical-relative:page",
                                    member_number(data, "rotation", 0)) +
                  QStringLiteral(";v-text-anchor:") +
                  (anchor == QLatin1String("center")   ? QStringLiteral("middle")
                   : anchor == QLatin1String("bottom") ? QStringLiteral("bottom")
                                                       : QStringLiteral("top")));
    const double border = member_number(data, "borderWidth", 1);
    shape.set(Ns::none, "stroked", border <= 0 ? QStringLiteral("f") : QStringLiteral("t"))
        .set(Ns::none, "strokeweight", QString::asprintf("%.2fpt", border))
        .set(Ns::none, "strokecolor", json_text(data, "borderColor", QStringLiteral("#4d5559")));
    const Json& fill = json_member(data, "fillColor", null_json());
    // A missing fillColor means white, whereas one that is present but holds no text means no fill
    // at all.
    const bool no_fill = data.contains("fillColor") && json_text(fill).isEmpty();
    shape.set(Ns::none, "filled", no_fill ? QStringLiteral("f") : QStringLiteral("t"))
        .set(Ns::none, "fillcolor", data.contains("fillColor") && !no_fill ? json_text(fill) : QStringLiteral("#ffffff"));
    if (rounded) {
        // VML wants the corner as a share of the shorter side. The radius is first limited to half
        // of each side, so the share stays at 0.5 or less: radius 16 on 288 by 144 gives 16/144,
        // about 0.111. The lower bound of 1 on the divisor prevents a division by zero.
        const double radius = std::min({member_number(data, "cornerRadius", 16), width / 2, height / 2});
        shape.set(Ns::none, "arcsize", decimal(radius / std::max(1.0, std::min(width, height))));
    }
    shape.add(Ns::v, "fill").set(Ns::none, "opacity", decimal(member_number(data, "opacity", 1)));
    const QString dash = json_text(data, "borderStyle");
    shape.add(Ns::v, "stroke").set(Ns::none, "dashstyle", dash == QLatin1String("dash")  ? QStringLiteral("dash")
                                                         : dash == QLatin1String("dot") ? QStringLiteral("shortdot")
                                                                                        : QStringLiteral("solid"));
    const QString layout = json_text(data, "layout");
    shape.add(Ns::w10, "wrap").set(Ns::none, "type", layout == QLatin1String("square")      ? QStringLiteral("square")
                                                     : layout == QLatin1String("topbottom") ? QStringLiteral("topAndBottom")
                                                                                            : QStringLiteral("none"));
    // Negative padding is raised to 0, and the one value serves all four sides.
    const QString inset = points(std::max(0.0, member_number(data, "padding", 8)), "%.2fpt");
    Element& text_box = shape.add(Ns::v, "textbox")
                            .set(Ns::none, "style",
                                 QStringLiteral("mso-column-count:%1;").arg(static_cast<long long>(member_number(data, "columns", 1))) +
                                     QStringLiteral("mso-column-gap:") + points(member_number(data, "columnGap", 12), "%.2fpt"))
                            .set(Ns::none, "inset", QStringList{inset, inset, inset, inset}.join(QLatin1Char(',')));
    story(text_box.add("txbxContent"), data);
    return element;
}

}  // namespace evrelle::word
