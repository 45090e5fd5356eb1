// The section editor's content: the record's elements as editor paragraphs, the paragraphs drafted
// back into elements, pictures added at the cursor, the starting template and bold and italic.
#include "common/error.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/paged_editor.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/section_editor.h"
#include "format_workspace/ui/section_editor_parts.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "publishing/image_info.h"
#include "publishing/matter.h"
#include "shell/document_session.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextListFormat>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

namespace evrelle::format_workspace {

namespace {

// Kinds the editor shows as a placeholder line. draft_elements() returns them as loaded, so typing
// over the placeholder does not alter the element.
const QStringList NON_TEXT = {QStringLiteral("SceneBreak"), QStringLiteral("GraphicElement"),
                              QStringLiteral("BreakIntent")};

// A flag counts only when it is the JSON value true; a missing member, a number or a string reads
// as off.
bool on(const Json& run, const char* key) { return json_member(run, key, null_json()) == Json(true); }

// Counterpart of fragment_run(). Weight and the other flags are set explicitly even when off,
// while a run without a font leaves the family to the document's default.
QTextCharFormat run_format(const Json& run) {
    QTextCharFormat format;
    const QString family = json_text(run, "font");
    if (!family.isEmpty()) format.setFontFamilies({family});
    format.setFontWeight(on(run, "bold") ? QFont::Bold : QFont::Normal);
    format.setFontItalic(on(run, "italic"));
    format.setFontUnderline(on(run, "underline"));
    format.setFontStrikeOut(on(run, "strike"));
    const QString vertical = json_text(run, "vertical");
    if (vertical == QLatin1String("superscript")) format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (vertical == QLatin1String("subscript")) format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return format;
}

// Writes flags only when they are on, since on() reads a missing one as off. Plain text thus
// yields a run with just its text, plus a font if the fragment names one.
Json fragment_run(const QTextFragment& fragment) {
    const QTextCharFormat format = fragment.charFormat();
    Json run = {{"text", to_std(fragment.text())}};
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.fontFamilies().toStringList();
        if (!families.isEmpty()) run["font"] = to_std(families.front());
    }
    // The limit of 600 takes semi-bold as bold too, as apply_emphasis() and sync_emphasis() do, so
    // the button and the stored run agree.
    if (format.fontWeight() >= 600) run["bold"] = true;
    if (format.fontItalic()) run["italic"] = true;
    if (format.fontUnderline()) run["underline"] = true;
    if (format.fontStrikeOut()) run["strike"] = true;
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) run["vertical"] = "superscript";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) run["vertical"] = "subscript";
    return run;
}

// A paragraph that carries on a list item without a marker of its own. Loading gives it no list,
// and drafting does not turn it into an item, or it would gain a bullet or number.
bool continuation(const Json& element) {
    const Json& listing = json_member(element, "listing", null_json());
    return listing.is_object() && json_member(listing, "continuation", null_json()) == Json(true);
}

}  // namespace

SectionContentEditor::SectionContentEditor(QWidget* parent) : QTextEdit(parent) { setAcceptRichText(false); }

bool SectionContentEditor::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

// Inserts the plain text even when the source also offers formatted content, so pasted text takes
// the format at the cursor.
void SectionContentEditor::insertFromMimeData(const QMimeData* source) {
    if (source->hasText()) textCursor().insertText(source->text());
}

// The draft never reads pictures or anything else from a path or address.
QVariant SectionContentEditor::loadResource(int, const QUrl&) { return {}; }

// Fills the editor from the first source present: the elements drafted earlier, then those of the
// parsed section, then the record's plain text. A stored array wins even when empty, so a section
// the author emptied stays empty.
void SectionEditor::load_content() {
    const QString record_id = json_text(record_, "id");
    Json elements = Json::array();
    const Json& drafted = json_member(record_, "contentElements", null_json());
    if (drafted.is_array()) {
        elements = drafted;
    } else if (section) {
        for (const publishing::Element& element : section->elements) elements.push_back(publishing::to_map(element));
    } else {
        // Blank lines part paragraphs; a single line break stays inside one. The index also counts
        // empty pieces: text that begins with a blank line gives its first real paragraph the id
        // ending in ":1".
        const QStringList paragraphs =
            json_text(record_, "content").split(QRegularExpression(QStringLiteral("\\n\\s*\\n")));
        int index = 0;
        for (const QString& paragraph : paragraphs) {
            if (!paragraph.trimmed().isEmpty())
                elements.push_back({{"id", to_std(record_id + QLatin1Char(':') + QString::number(index))},
                                    {"kind", "SectionOpeningParagraph"},
                                    {"source", nullptr},
                                    {"text", to_std(paragraph)},
                                    {"runs", Json::array({{{"text", to_std(paragraph)}}})}});
            ++index;
        }
    }
    // Whole elements are kept by id, so draft_elements() can carry over members the editor does
    // not show, such as `source`.
    loaded.clear();
    for (const Json& element : elements) loaded[json_text(element, "id")] = element;

    QTextDocument* document = content->document();
    // Filling the editor is not an edit: its signals are held back meanwhile, and both the
    // modified state and `content_changed` are cleared at the end.
    const bool quiet = content->blockSignals(true);
    document->clear();
    QTextCursor cursor(document);
    bool first = true;
    for (const Json& element : elements) {
        // A cleared document already has one block, which the first element takes; inserting one
        // there would leave an empty paragraph on top.
        if (!first) cursor.insertBlock();
        first = false;
        // insertBlock() copies the format of the block before, so each element starts from a fresh
        // one and does not inherit its neighbour's id or indent.
        QTextBlockFormat block;
        block.setProperty(model::slot::BLOCK_ID, json_text(element, "id"));
        block.setBottomMargin(0);
        block.setLineHeight(117, QTextBlockFormat::ProportionalHeight);
        const QString kind = json_text(element, "kind");
        if (kind == QLatin1String("BodyParagraph")) block.setTextIndent(28.8);
        cursor.setBlockFormat(block);
        // Placeholders are inserted without a format of their own and would otherwise take on the
        // last run's bold or italic.
        cursor.setCharFormat(QTextCharFormat());
        if (kind == QLatin1String("SceneBreak")) {
            cursor.insertText(QStringLiteral("***"));
        } else if (kind == QLatin1String("GraphicElement")) {
            cursor.insertText(QStringLiteral("[Image]"));
        } else if (kind == QLatin1String("BreakIntent")) {
            cursor.insertText(QStringLiteral("[Page break]"));
        } else {
            Json runs = json_member(element, "runs", null_json());
            // An element without runs shows its whole text as one unformatted run.
            if (!runs.is_array() || runs.empty()) runs = Json::array({{{"text", json_member(element, "text", null_json())}}});
            for (const Json& run : runs) cursor.insertText(json_text(run, "text"), run_format(run));
        }
        const Json& listing = json_member(element, "listing", null_json());
        if (listing.is_object() && !continuation(element)) {
            QTextListFormat list;
            const Json& level = json_member(listing, "level", null_json());
            // Levels start at 1: a missing level, 0 or a negative one is shown as 1.
            list.setIndent(level.is_number() ? std::max(1, level.get<int>()) : 1);
            list.setStyle(json_text(listing, "style") == QLatin1String("bullet") ? QTextListFormat::ListDisc
                                                                                : QTextListFormat::ListDecimal);
            cursor.createList(list);
        }
    }
    document->setModified(false);
    content->blockSignals(quiet);
    content_changed = false;
}

// Turns the blocks back into elements in document order. A block whose id is known starts from a
// copy of the loaded element and has its text and runs replaced; any other block becomes a new
// element.
Json SectionEditor::draft_elements() const {
    const QString record_id = json_text(record_, "id");
    const bool body = current_area() == QLatin1String("body");
    Json drafted = Json::array();
    QStringList used;
    for (QTextBlock block = content->document()->begin(); block.isValid(); block = block.next()) {
        const QString id = block.blockFormat().property(model::slot::BLOCK_ID).toString();
        const auto found = loaded.find(id);
        Json element;
        // Splitting a paragraph copies its id to both halves. The first keeps the element, and the
        // second, finding the id used, becomes a new one.
        if (found != loaded.end() && !id.isEmpty() && !used.contains(id)) {
            element = found->second;
        } else {
            const int count = int(drafted.size());
            // The number is the block's position: a new third block gets an id ending in
            // ":draft:2" and is a body paragraph. Only a new block in first place becomes an
            // opening paragraph, of the kind its area asks for.
            element = {{"id", to_std(record_id + QStringLiteral(":draft:") + QString::number(count))},
                       {"source", nullptr},
                       {"kind", count == 0 ? (body ? "ChapterOpeningParagraph" : "SectionOpeningParagraph")
                                           : "BodyParagraph"}};
        }
        used << json_text(element, "id");
        if (NON_TEXT.contains(json_text(element, "kind"))) {
            drafted.push_back(element);
            continue;
        }
        element["text"] = to_std(block.text());
        Json runs = Json::array();
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().isValid()) runs.push_back(fragment_run(fragment.fragment()));
        element["runs"] = runs;
        // The block's list decides style and level, while other members of an existing listing are
        // kept. Styles other than the three bullet shapes are stored as "number".
        if (QTextList* list = block.textList(); list && !continuation(element)) {
            Json listing = json_member(element, "listing", null_json());
            if (!listing.is_object()) listing = Json::object();
            const QTextListFormat::Style style = list->format().style();
            const bool bullet = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                                style == QTextListFormat::ListSquare;
            listing["style"] = bullet ? "bullet" : "number";
            listing["level"] = list->format().indent();
            if (json_text(listing, "id").isEmpty()) listing["id"] = to_std(record_id + QStringLiteral(":list"));
            element["kind"] = "ListItem";
            element["listing"] = listing;
        }
        drafted.push_back(element);
    }
    return drafted;
}

// Everything that can fail is checked before the draft is touched, so a cancelled dialog or a
// refused picture leaves text and pending pictures as they were.
void SectionEditor::add_image() {
    shell::Prompts& prompts = host_.prompts();
    const std::optional<QString> path =
        prompts.open_file_name(&dialog_, QStringLiteral("Add section image"), QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (!path || path->isEmpty()) return;
    QByteArray bytes;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw Error(file.errorString());
        bytes = file.readAll();
        // The result is not needed; the call stands here for the exception it may throw, which the
        // handler below shows as a message.
        publishing::image_info(bytes);
        // Pictures added earlier wait outside the package until save(), so they count as well:
        // with 2 MB waiting, a new one of 3 MB is tested as 5 MB.
        qint64 pending = bytes.size();
        for (const auto& [name, waiting] : pending_images) pending += waiting.size();
        editor::PagedEditor* editor = host_.session().editor();
        if (editor && !editor::fits_in_package(editor->core(), pending)) throw Error(editor::package_limit_message());
    } catch (const std::exception& failure) {
        prompts.message(&dialog_, {QMessageBox::Warning, QStringLiteral("Cannot add image"), error_text(failure)});
        return;
    }
    const QString asset = uid();
    // The bytes are keyed by prefix and asset id, while the element's `asset_id` holds the bare
    // id; the two must come from the same value.
    pending_images[QLatin1String(model::IMAGE_EXTRA_PREFIX) + asset] = bytes;
    const QString file_name = QFileInfo(*path).fileName();
    const QString element_id = json_text(record_, "id") + QStringLiteral(":image:") + asset;
    // The element must be in `loaded` under the id its block carries; otherwise draft_elements()
    // would store the placeholder as ordinary text.
    loaded[element_id] = {{"id", to_std(element_id)},
                          {"kind", "GraphicElement"},
                          {"source", nullptr},
                          {"asset_id", to_std(asset)},
                          {"alt_text", to_std(QFileInfo(*path).completeBaseName())},
                          {"provenance", "edition_generated"}};

    QTextCursor cursor = content->textCursor();
    // A picture never splits a paragraph: it goes into a new block after it, or straight into the
    // current block when that is empty.
    if (!cursor.block().text().isEmpty()) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertBlock();
    }
    QTextBlockFormat block = cursor.blockFormat();
    block.setProperty(model::slot::BLOCK_ID, element_id);
    cursor.setBlockFormat(block);
    cursor.insertText(QStringLiteral("[Image: ") + file_name + QLatin1Char(']'));
    // The new block copies the picture's id, which is removed so that text typed there starts out
    // as a paragraph of its own.
    cursor.insertBlock();
    QTextBlockFormat plain = cursor.blockFormat();
    plain.clearProperty(model::slot::BLOCK_ID);
    cursor.setBlockFormat(plain);
    content->setTextCursor(cursor);
}

void SectionEditor::use_template() {
    const QString text =
        section_template(current_type(), json_member(host_.data(), "setup", null_json()), links_.author_bio ? links_.author_bio() : QString());
    if (!content->toPlainText().trimmed().isEmpty()) {
        shell::Message question{QMessageBox::Question, QStringLiteral("Use template?"),
                                QStringLiteral("Replace the current section text with this template?")};
        question.buttons = QMessageBox::Yes | QMessageBox::No;
        if (host_.prompts().message(&dialog_, question) != QMessageBox::Yes) return;
    }
    // Set before the text, because setPlainText() emits the change signal at once and its
    // receivers should already find the new value. The replaced blocks carry no ids, so drafting
    // makes new elements of them all.
    last_content_ = text;
    content->setPlainText(text);
}

// The merged format holds just the one property, so the other emphasis and the font stay. Focus
// returns to the text, since the change may apply to what is typed next.
void SectionEditor::apply_emphasis(bool bold_button) {
    QTextCharFormat format;
    const QTextCharFormat current = content->currentCharFormat();
    if (bold_button) format.setFontWeight(current.fontWeight() >= 600 ? QFont::Normal : QFont::Bold);
    else format.setFontItalic(!current.fontItalic());
    content->mergeCurrentCharFormat(format);
    content->setFocus();
    sync_emphasis();
}

void SectionEditor::sync_emphasis() {
    const QTextCharFormat current = content->currentCharFormat();
    bold->setChecked(current.fontWeight() >= 600);
    italic->setChecked(current.fontItalic());
}

// Writes the dialog's state into the record, replacing members in place; those not named here keep
// their values.
void SectionEditor::save() {
    preview_timer->stop();
    // The pictures go in first, so the saved elements never name a missing entry.
    editor::PagedEditor* editor = host_.session().editor();
    for (const auto& [name, bytes] : pending_images) {
        // The bytes go to the workspace's resources and, when an editor is open, into its
        // project's extra entries too.
        host_.resources().set(to_std(name), bytes);
        if (editor) editor->core().project().extra.set(to_std(name), bytes);
    }
    const QString kind = current_type();
    const QString stored = stored_kind(kind);
    const QString title = heading->text().trimmed();
    // An untitled opening section keeps its stored kind as title, which no output prints.
    const bool opening = stored == QLatin1String("FrontMatterSection");
    // Without a heading, other sections take the chosen type as their title.
    record_["title"] = to_std(title.isEmpty() ? (opening ? stored : kind) : title);
    record_["kind"] = to_std(stored);
    record_["region"] = to_std(current_area());
    record_["reviewed"] = true;
    if (kind == QLatin1String("Copyright")) record_["fields"] = copyright_fields();
    // Only sections made for the edition keep a plain-text copy. An absent template flag leaves
    // the stored one as it is.
    if (json_text(record_, "origin") == QLatin1String("edition")) {
        record_["content"] = to_std(content->toPlainText());
        if (const std::optional<bool> flag = title_template_flag()) record_["bookTitleTemplate"] = *flag;
    }
    // Stored elements take precedence in load_content(), so they are written only after an edit;
    // an untouched section goes on showing its parsed elements.
    if (content_changed) record_["contentElements"] = draft_elements();
    record_["options"] = options();
    // A confirmation applies to the text it was given for, so an edit withdraws it even while the
    // box is ticked.
    record_["entriesConfirmed"] = confirm->isChecked() && !content_changed;
    // Entries are removed when the type has none, or those of a former type would stay in the
    // record.
    if (publishing::matter::ENTRY_TYPES.contains(kind)) record_["entries"] = entries();
    else record_.erase("entries");
    for (const auto& [name, box] : include) record_[to_std(QStringLiteral("include") + name)] = box->isChecked();
}

}  // namespace evrelle::format_workspace
