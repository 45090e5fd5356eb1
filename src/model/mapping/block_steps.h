#pragma once

// Steps of populate and capture that belong to images, tables, lists, paragraph styles, master
// pages and drop caps. Each has one place here; where the full behaviour is not built yet, the
// step keeps the record's data intact across a round trip so that nothing is lost meanwhile.

#include "common/json.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"

#include <QImage>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QTextTableCell>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

class QTextCursor;
class QTextDocument;
class QTextList;
class QTextTable;

namespace evrelle::model::steps {

// Private format slots of the mapping itself.
namespace slot {
// block format: JSON text of the block keys whose document form is not built yet
inline constexpr int HELD_BLOCK_KEYS = BASE + 80;
// character or image format: JSON text of the run's keys that no format field carries
inline constexpr int RUN_EXTRA_KEYS = BASE + 81;
// image format: JSON text of the image record's keys that no property carries
inline constexpr int IMAGE_EXTRA_KEYS = BASE + 82;
}  // namespace slot

// --- Images and text boxes ---

// An embedded image is named three ways by its id: the package entry of its bytes in `extra`,
// the document resource of its picture, and `image.id` of its runs.
using model::IMAGE_EXTRA_PREFIX;
inline constexpr const char* IMAGE_RESOURCE_PREFIX = "evrelle-image://";
QString image_resource_name(const QString& image_id);
std::string image_extra_name(const QString& image_id);
// The id of an embedded-image resource name, trimmed; no value for another prefix or an empty id.
std::optional<QString> image_id_from_resource(const QString& name);
// The picture of an embedded-image resource name; none for another name, so that a name from
// elsewhere never reaches the document's loader (which could read a file from disk), nor for a
// picture the document lacks.
QImage image_resource(const QTextDocument& doc, const QString& name);
// Makes the record's embedded images the document's pictures: each "images/" entry with an id
// whose bytes are a picture the program accepts. Anything else is skipped without a report.
void install_image_resources(QTextDocument& doc, const ProjectRecord& project);
// The image format of an image run; throws Error "Image run is missing its image identifier".
QTextImageFormat image_format(const Json& run);
// The image run of an image format whose name is an embedded-image resource.
Json image_run_data(const QTextImageFormat& format);
// The character format of a text-box run: its record as canonical JSON, 1 px tall.
QTextCharFormat text_box_format(const Json& run);

// --- Tables ---

// Places the cursor for each block while populating: a table member in its cell (building the
// table at its first member), a further paragraph of a cell as a new paragraph in that cell, the
// first block after a table in the paragraph the table leaves after itself.
class RestoreTables {
public:
    void position(QTextCursor& cursor, const Json& block, int index);
    // The cell the last placed block went into, or none outside tables. Asking the cursor instead
    // is not reliable while population's edit block is open: the toolkit finds a merged table's
    // frame again only once the block closes.
    std::optional<QTextTableCell> cell() const;

private:
    void leave_table(QTextCursor& cursor);

    QTextTable* active_ = nullptr;  // the table being filled
    QString ident_;                 // its id
    std::optional<std::pair<int, int>> cell_;
    std::set<std::pair<int, int>> filled_;  // cells of the active table that hold a paragraph
};

// Table keys (`tableCell`, and `tableSpec` on a table's first paragraph) by paragraph position.
// Throws Error "Nested tables are not supported; use separate tables.".
using Membership = std::map<int, Json>;
Membership capture_membership(const QTextDocument& doc);
// The two halves of capture_membership, for a capture that reads only some paragraphs: the
// nesting check over the whole document, and the keys of the paragraphs from `first` up to
// `end` (exclusive; an invalid block for the document's end). `tables_met` holds the tables whose
// spec an earlier paragraph took; a spec stays with the first paragraph that carries it.
void check_table_nesting(const QTextDocument& doc);
void collect_membership(QTextBlock first, const QTextBlock& end, std::set<std::string>& tables_met,
                        Membership& membership);

// --- Lists ---

// Adds each populated paragraph to the toolkit list of its (id, level, kind): the first paragraph
// of a key creates the list, later ones join it, adjacent or not. One per populate.
class RestoreLists {
public:
    void add(QTextCursor& cursor, const Json& block);

private:
    std::map<std::tuple<QString, int, QString>, QTextList*> lists_;
};

// The `list` key of a paragraph, or no value for a paragraph outside lists. A list without an id
// gets a fresh one written into its format first (joined to the last undo step), so all its
// items share it. A paragraph outside lists whose record held unreadable list data keeps it.
std::optional<Json> list_data(const QTextBlock& block);

// Keeps on the paragraph the block keys whose document form cannot hold them: a `list` that is
// not a readable list stays as it was, outside lists.
void hold_unmapped_keys(QTextCursor& cursor, const Json& block);

// --- Paragraph styles ---
// The registry and its document form live in model/record/style_registry.h and
// model/mapping/style_document.h; populate installs the registry, capture reads it back.

// --- Master pages ---

Json empty_master_state();
Json read_master_state(const QTextDocument& doc);
void write_master_state(QTextDocument& doc, const Json& state);

// --- Drop caps ---

void refresh_drop_caps(QTextDocument& doc);

}  // namespace evrelle::model::steps
