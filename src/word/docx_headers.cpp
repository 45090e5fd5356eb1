/*
 * Builds a manuscript's header and footer parts and hangs their references on the section.
 * write_headers picks the path: without master-page definitions plain_headers writes one header
 * and one footer from the settings, otherwise each variant in use gets its own pair. In both paths
 * text_paragraph sets the three texts, replacing known names such as {title} first and leaving the
 * page placeholders to become Word fields. Objects of a master page are anchored in the paragraph
 * of its header part, with the part's own relationships for pictures. A part, its relationship and
 * its section reference have to agree on name and id.
 */
#include "word/docx_headers.h"

#include "layout/header_footer.h"
#include "layout/text_box.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document_format.h"
#include "word/docx_drawings.h"
#include "word/docx_runs.h"

#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cmath>

namespace evrelle::word {

namespace {

using Texts = std::array<QString, 3>;

// Anything but a list gives three empty texts; a shorter list leaves the remaining places empty
// and a longer one is cut after three.
Texts texts_of(const Json& list) {
    Texts texts;
    if (list.is_array())
        for (size_t i = 0; i < std::min<size_t>(3, list.size()); ++i) texts[i] = json_text(list[i]);
    return texts;
}

double page_start(const Json& object, double fallback) {
    return json_number(json_member(object, "pageStart", null_json())).value_or(fallback);
}

QString shown_number(double value) { return QString::number(whole(value)); }

// The texts of one variant and kind of a master-page definition (null: none).
Texts variant_texts(const Json& settings, const Json* definition, const QString& kind, const QString& variant) {
    // A variant without a definition falls back on the texts of the settings. With one, the mode
    // picks the key: header in mode oddEven reads headerEven for the even variant and headerOdd
    // for default and first, while mode same reads header for all.
    if (!definition) return texts_of(json_member(settings, to_std(kind), null_json()));
    const QString mode = json_text(*definition, to_std(kind + QStringLiteral("Mode")), QStringLiteral("same"));
    if (mode == QLatin1String("none")) return {};
    QString key = kind;
    if (mode == QLatin1String("oddEven")) key += variant == QLatin1String("even") ? QStringLiteral("Even") : QStringLiteral("Odd");
    Texts texts = texts_of(json_member(*definition, to_std(key), null_json()));
    if (kind == QLatin1String("footer"))
        layout::add_footer_number(texts, *definition, variant == QLatin1String("even"));
    return texts;
}

using Fields = layout::TextBoxFields;

// Replaces on plain text before field_runs sees it, so a name given here becomes fixed text and
// its placeholder no longer turns into a field.
QString with_fields(QString text, const Fields& fields) {
    for (const auto& [name, value] : fields) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

// The one paragraph of a header or footer: centre and right tab stops, the three texts between tabs.
Element& text_paragraph(Element& root, const Texts& texts, const HeaderContext& context, const Fields& fields,
                        const QString& shown) {
    Element& paragraph = root.add("p");
    Element& tabs = paragraph.add("pPr").add("tabs");
    // Tab positions are whole twips, rounded down: a text width of 9361 puts the centre stop at
    // 4680 and the right one at 9361.
    const long long width = static_cast<long long>(std::floor(context.text_width));
    tabs.add("tab").set("val", QStringLiteral("center")).set("pos", static_cast<long long>(std::floor(context.text_width / 2)));
    tabs.add("tab").set("val", QStringLiteral("right")).set("pos", width);
    const QString font = json_text(context.project.settings, "font");
    const Json values{{"font", to_std(font.isEmpty() ? QString::fromLatin1(FALLBACK_FONT) : font)}, {"size", 10}};
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            Json tab = values;
            tab["text"] = "\t";
            run(paragraph, tab);
        }
        field_runs(paragraph, with_fields(texts[i], fields), values, shown);
    }
    return paragraph;
}

// Counters shared by all header parts of one export, each kind in its own band, so that no drawing
// number is used twice even when two variants draw the same definition.
struct Numbers {
    int text_box = MASTER_TEXT_BOX_BAND;
    int image = MASTER_IMAGE_BAND;
};

// The page objects of a header part, by z; images get relationships of the part.
void page_objects(Element& paragraph, const Json& definition, const HeaderContext& context, const Fields& fields,
                  Element& relationships, Numbers& numbers) {
    const Json& listed = json_member(definition, "objects", null_json());
    if (!listed.is_array()) return;
    std::vector<const Json*> objects;
    for (const Json& object : listed) objects.push_back(&object);
    // Stable, so that objects with equal or missing z (read as 0) keep their listed order.
    std::stable_sort(objects.begin(), objects.end(), [](const Json* a, const Json* b) {
        return json_number(json_member(*a, "z", null_json())).value_or(0) <
               json_number(json_member(*b, "z", null_json())).value_or(0);
    });
    const Json& settings = context.project.settings;
    for (size_t index = 0; index < objects.size(); ++index) {
        const Json& object = *objects[index];
        if (json_text(object, "type", QStringLiteral("textBox")) == QLatin1String("image")) {
            const QString ident = json_text(object, "imageId");
            const QByteArray* bytes = context.project.extra.get("images/" + to_std(ident));
            // A picture without stored bytes is left out, before a relationship is made that would
            // lead nowhere.
            if (!bytes || bytes->isEmpty()) continue;
            const QString target = context.package.picture(*bytes, QStringLiteral("media/master-") + ident);
            const QString rel = QStringLiteral("masterImage") + QString::number(index);
            relationships.add(Ns::relationships, "Relationship")
                .set(Ns::none, "Id", rel)
                .set(Ns::none, "Type", relationship_type("image"))
                .set(Ns::none, "Target", target);
            auto pixels = [&](const char* key) {
                return model::twips(json_number(json_member(object, key, null_json())).value_or(0));
            };
            Json image{{"width", pixels("width")}, {"height", pixels("height")}, {"x", pixels("x")},
                       {"y", pixels("y")},         {"z", json_member(object, "z", null_json())},
                       {"layout", to_std(json_text(object, "layout", QStringLiteral("front")))}};
            // An empty layout would make image_run write the picture inline, so it is set to front
            // as a missing one is.
            if (image["layout"] == "") image["layout"] = "front";
            image_run(paragraph, image, rel, numbers.image++);
        } else {
            QFont fallback(json_text(settings, "font", QString::fromLatin1(FALLBACK_FONT)));
            fallback.setPointSizeF(12);
            // The document is made with the fields filled in, then written back to the copy as
            // text and HTML: story lays the box out again without these fields and would otherwise
            // leave {title} standing.
            const std::unique_ptr<QTextDocument> document = layout::document_for(object, fallback, fields);
            Json box = object;
            box["text"] = to_std(document->toPlainText());
            box["html"] = to_std(document->toHtml());
            text_box_run(paragraph, box, numbers.text_box++);
        }
    }
}

void plain_headers(const HeaderContext& context, const Fields& fields) {
    const Json& settings = context.project.settings;
    const QString shown = shown_number(page_start(settings, 1));
    for (const char* kind : {"header", "footer"}) {
        const bool header = kind == std::string_view("header");
        Element root(Ns::w, header ? "hdr" : "ftr");
        text_paragraph(root, texts_of(json_member(settings, kind, null_json())), context, fields, shown);
        const QString name = QLatin1StringView(kind) + QStringLiteral("1.xml");
        context.package.part("word/" + to_std(name), root, kind);
        context.package.relationship(QLatin1StringView(kind), kind, name);
        context.section.add(header ? "headerReference" : "footerReference")
            .set("type", QStringLiteral("default"))
            .set(Ns::r, "id", QLatin1StringView(kind));
    }
}

}  // namespace

// The returned flag and first_page tell the caller which variants were written; Word shows even
// and first-page headers just when the matching document and section switches are set.
bool write_headers(const HeaderContext& context, bool& first_page) {
    const Json& settings = context.project.settings;
    const Fields statics{{QStringLiteral("title"), json_text(context.project.manifest, "title")},
                         {QStringLiteral("author"), json_text(context.project.manifest, "author")},
                         {QStringLiteral("date"), context.today.toString(Qt::ISODate)}};
    const Json& definitions = json_member(json_member(settings, "masterPages", null_json()), "definitions", null_json());
    first_page = false;
    if (!definitions.is_object() || definitions.empty()) {
        plain_headers(context, statics);
        return false;
    }
    const Json* following = definitions.contains("following") && definitions["following"].is_object() ? &definitions["following"] : nullptr;
    const Json* first = definitions.contains("first") && definitions["first"].is_object() ? &definitions["first"] : nullptr;
    // The default variant is written even without a following definition and then uses the
    // settings' texts.
    std::vector<std::pair<QString, const Json*>> variants{{QStringLiteral("default"), following}};
    if (first) variants.emplace_back(QStringLiteral("first"), first);
    // One odd/even kind is enough to need even parts for both, since Word keeps header and footer
    // on the same switch; a kind in mode same then repeats its texts on even pages.
    const bool odd_even = following && (json_text(*following, "headerMode") == QLatin1String("oddEven") ||
                                        json_text(*following, "footerMode") == QLatin1String("oddEven"));
    if (odd_even) variants.emplace_back(QStringLiteral("even"), following);

    Numbers numbers;
    for (const QString& kind : {QStringLiteral("header"), QStringLiteral("footer")}) {
        const bool header = kind == QLatin1String("header");
        for (const auto& [variant, definition] : variants) {
            Fields fields = statics;
            // The first page has a known number, so {page} is filled in as fixed text there;
            // elsewhere it stays and becomes a PAGE field.
            if (variant == QLatin1String("first"))
                fields.emplace_back(QStringLiteral("page"), shown_number(page_start(*first, page_start(settings, 1))));
            const QString shown = shown_number(definition ? page_start(*definition, 1) : page_start(settings, 1));
            Element root(Ns::w, header ? "hdr" : "ftr");
            Element& paragraph = text_paragraph(root, variant_texts(settings, definition, kind, variant), context, fields, shown);
            Element relationships(Ns::relationships, "Relationships");
            // Objects go into the header part alone, so a definition's objects are not drawn a
            // second time by its footer.
            if (header && definition) page_objects(paragraph, *definition, context, fields, relationships, numbers);
            const QString name = kind + QLatin1Char('-') + variant + QStringLiteral(".xml");
            context.package.part("word/" + to_std(name), root, header ? "header" : "footer");
            // The rels file must bear the part's name and is written just when a picture asked for
            // it.
            if (relationships.element_count() > 0)
                context.package.add_bytes("word/_rels/" + to_std(name) + ".rels", relationships.serialize());
            const QString ident = kind + QLatin1Char('-') + variant;
            context.package.relationship(ident, header ? "header" : "footer", name);
            context.section.add(header ? "headerReference" : "footerReference")
                .set("type", variant)
                .set(Ns::r, "id", ident);
        }
    }
    first_page = first != nullptr;
    return odd_even;
}

}  // namespace evrelle::word
