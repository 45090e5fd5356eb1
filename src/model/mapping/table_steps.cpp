// The table steps of populate and capture: building tables while the blocks are poured in, and
// the membership of every paragraph of a table when the document is captured.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/tables.h"

#include "common/error.h"
#include "common/ids.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>

namespace evrelle::model::steps {

namespace {

// Two spellings of one UUID name one table.
QString table_ident(const Json& membership) {
    const Json& id = json_member(membership, "tableId", null_json());
    if (!id.is_string()) return QString::fromStdString(id.dump());
    return normalized_uuid(json_text(id)).value_or(json_text(id));
}

int grid_index(const Json& membership, const char* key, int extent) {
    const long long value = values::whole_number(json_member(membership, key, null_json())).value_or(0);
    return int(std::clamp<long long>(value, 0, extent - 1));
}

}  // namespace

void RestoreTables::leave_table(QTextCursor& cursor) {
    // The toolkit keeps a paragraph after every table.
    cursor.setPosition(active_->lastPosition() + 1);
    active_ = nullptr;
    ident_.clear();
    cell_.reset();
    filled_.clear();
}

void RestoreTables::position(QTextCursor& cursor, const Json& block, int index) {
    const auto membership = block.find("tableCell");
    if (membership == block.end()) {
        if (active_)
            leave_table(cursor);
        else if (index > 0)
            cursor.insertBlock();
        return;
    }

    const QString ident = table_ident(*membership);
    if (!active_ || ident != ident_) {
        // A table that follows another without a paragraph between them is built after it, never
        // inside it: a table in a table could never be captured again.
        if (active_) leave_table(cursor);
        static const Json no_spec = Json::object();
        active_ = construct(cursor, json_member(block, "tableSpec", no_spec));
        ident_ = ident;
    }

    const std::pair<int, int> at{grid_index(*membership, "row", active_->rows()),
                                 grid_index(*membership, "column", active_->columns())};
    const QTextTableCell cell = active_->cellAt(at.first, at.second);
    const std::pair<int, int> top_left{cell.row(), cell.column()};
    if (cell_ == at) {
        cursor.insertBlock();  // a further paragraph of the same cell
    } else if (filled_.count(top_left)) {
        // Members out of cell order: the paragraph joins its cell after what the cell holds.
        cursor.setPosition(cell.lastPosition());
        cursor.insertBlock();
    } else {
        cursor.setPosition(cell.firstPosition());
    }
    cell_ = at;
    filled_.insert(top_left);
}

std::optional<QTextTableCell> RestoreTables::cell() const {
    if (!active_ || !cell_) return std::nullopt;
    return active_->cellAt(cell_->first, cell_->second);
}

namespace {

// Every paragraph of one table: the table's id is its first paragraph's, which alone carries the
// structure.
void add_table_membership(const QTextDocument& doc, QTextTable& table, Membership& membership) {
    const std::string id = to_std(doc.findBlock(table.firstPosition()).blockFormat().stringProperty(model::slot::BLOCK_ID));
    std::optional<Json> spec = describe(table);
    for (const QTextTableCell& cell : cells(table)) {
        const Json member = {{"tableId", id}, {"row", cell.row()}, {"column", cell.column()}};
        for (QTextBlock block = doc.findBlock(cell.firstPosition());
             block.isValid() && block.position() <= cell.lastPosition(); block = block.next()) {
            Json keys = {{"tableCell", member}};
            if (spec) {
                keys["tableSpec"] = std::move(*spec);
                spec.reset();
            }
            membership.emplace(block.position(), std::move(keys));
        }
    }
}

}  // namespace

void check_table_nesting(const QTextDocument& doc) {
    for (const QTextTable* table : tables(doc))
        if (!table->childFrames().isEmpty()) throw Error("Nested tables are not supported; use separate tables.");
}

void collect_membership(QTextBlock block, const QTextBlock& end, std::set<std::string>& tables_met,
                        Membership& membership) {
    const QTextDocument& doc = *block.document();
    for (; block.isValid() && block != end; block = block.next()) {
        QTextTable* table = QTextCursor(block).currentTable();
        if (!table) continue;
        // A table is read whole, once, whichever of its paragraphs is met first.
        if (tables_met.insert(std::to_string(table->firstPosition())).second) add_table_membership(doc, *table, membership);
    }
}

Membership capture_membership(const QTextDocument& doc) {
    check_table_nesting(doc);
    Membership membership;
    for (QTextTable* table : tables(doc)) add_table_membership(doc, *table, membership);
    return membership;
}

}  // namespace evrelle::model::steps
