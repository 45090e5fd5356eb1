/*
 * Checks the table records of a manuscript and throws Error at the first fault. validate_tables
 * walks the blocks in order, builds a TableGrid where a new table id begins and asks it whether
 * each paragraph of that table may sit where its membership says. The grid stores, for each
 * covered position, the top-left position of the covering cell, so both overlaps and misplaced
 * paragraphs show up as a plain comparison of numbers.
 */
#include "model/record/table_records.h"

#include "common/error.h"
#include "common/ids.h"
#include "model/record/validation_checks.h"

#include <QSet>
#include <cmath>

namespace evrelle::model {

namespace {

// 2.0 counts as 2, as the records' producers may write either; 2.5 and true are no whole numbers.
std::optional<long long> exact_whole(const Json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (!value.is_number_float()) return std::nullopt;
    const double number = value.get<double>();
    // The bound of 1e15 keeps the cast within long long and below the size where a double starts
    // to skip whole numbers.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 1e15) return std::nullopt;
    return static_cast<long long>(number);
}

const Json& required(const Json& record, const char* key, const char* where) {
    const auto it = record.find(key);
    if (it == record.end()) throw Error(QStringLiteral("Missing %1 %2").arg(QLatin1String(where), QLatin1String(key)));
    return *it;
}

// A span of at least 1 that fits from `start` into `extent`; 1 when missing.
bool fits(const Json& cell, const char* key, long long start, long long extent) {
    const auto it = cell.find(key);
    if (it == cell.end()) return start < extent;
    const std::optional<long long> span = exact_whole(*it);
    // Comparing with extent - start, not adding start to the span, keeps a huge span from
    // overflowing. At start 2 in an extent of 4, spans 1 and 2 pass.
    return span && *span >= 1 && *span <= extent - start;
}

}  // namespace

TableGrid::TableGrid(const Json& spec) {
    if (!spec.is_object()) throw Error("Invalid table structure");
    const std::optional<long long> rows = exact_whole(required(spec, "rows", "table structure"));
    const std::optional<long long> columns = exact_whole(required(spec, "columns", "table structure"));
    // Each side is bounded before the product is taken, so it cannot overflow. The product needs
    // its own test: 10000 rows by 100 columns would make 1000000 cells.
    if (!rows || !columns || *rows < 1 || *rows > MAX_TABLE_ROWS || *columns < 1 || *columns > MAX_TABLE_COLUMNS ||
        *rows * *columns > MAX_TABLE_CELLS)
        throw Error("Invalid table dimensions");
    rows_ = int(*rows);
    columns_ = int(*columns);

    const auto cells = spec.find("cells");
    // Without cell records owner_ stays empty, which holds_paragraph_at reads as every grid
    // position being open.
    if (cells == spec.end()) return;
    if (!cells->is_array()) throw Error("Invalid table structure");
    owner_.assign(size_t(rows_) * size_t(columns_), -1);
    for (const Json& cell : *cells) {
        if (!cell.is_object()) throw Error("Invalid table cell record");
        const std::optional<long long> row = exact_whole(required(cell, "row", "table cell record"));
        const std::optional<long long> column = exact_whole(required(cell, "column", "table cell record"));
        if (!row || !column || *row < 0 || *row >= rows_ || *column < 0 || *column >= columns_ ||
            !fits(cell, "rowSpan", *row, rows_) || !fits(cell, "columnSpan", *column, columns_))
            throw Error("Invalid merged cell");
        // A malformed span has already failed in fits, so the fallback of 1 stands for a missing
        // key.
        const int row_span = int(exact_whole(json_member(cell, "rowSpan", null_json())).value_or(1));
        const int column_span = int(exact_whole(json_member(cell, "columnSpan", null_json())).value_or(1));
        // With 4 columns, a cell at row 1, column 2 gets 6. Spanning 2 by 2 it marks 6, 7, 10 and
        // 11 with 6, so a paragraph may sit at 6 but not at 7.
        const int top_left = int(*row) * columns_ + int(*column);
        for (int r = int(*row); r < *row + row_span; ++r) {
            for (int c = int(*column); c < *column + column_span; ++c) {
                int& owner = owner_[size_t(r) * size_t(columns_) + size_t(c)];
                if (owner >= 0) throw Error("Overlapping table cells");
                owner = top_left;
            }
        }
    }
}

bool TableGrid::holds_paragraph_at(const Json& row_value, const Json& column_value) const {
    const std::optional<long long> row = exact_whole(row_value);
    const std::optional<long long> column = exact_whole(column_value);
    if (!row || !column || *row < 0 || *row >= rows_ || *column < 0 || *column >= columns_) return false;
    if (owner_.empty()) return true;
    const int position = int(*row) * columns_ + int(*column);
    const int owner = owner_[size_t(position)];
    return owner < 0 || owner == position;
}

void validate_tables(const ProjectRecord& project) {
    // The normalized id of the table being walked; grid belongs to it, and met holds the ids begun
    // so far.
    std::optional<QString> active;
    std::optional<TableGrid> grid;
    QSet<QString> met;
    for (const Json& block : project.blocks) {
        const auto membership = block.find("tableCell");
        if (membership == block.end()) {
            // A block outside tables ends the current one, so the same id further down is refused
            // as discontinuous.
            active.reset();
            if (block.contains("tableSpec")) throw Error("Table structure has no cell");
            continue;
        }
        const Json& id_value = json_member(*membership, "tableId", null_json());
        const std::optional<QString> id = id_value.is_string() ? normalized_uuid(json_text(id_value)) : std::nullopt;
        if (!id) throw Error("Invalid table identifier");
        if (id != active) {
            if (met.contains(*id)) throw Error("Discontinuous table");
            const auto spec = block.find("tableSpec");
            if (spec == block.end()) throw Error("Missing table structure");
            grid.emplace(*spec);
            active = id;
            met.insert(*id);
        }
        // The first paragraph of a table has either built grid or thrown, so it is set here. A
        // missing row or column arrives as null and is refused.
        if (!grid->holds_paragraph_at(json_member(*membership, "row", null_json()),
                                      json_member(*membership, "column", null_json())))
            throw Error("Invalid cell paragraph");
    }
    const std::optional<double> schema = json_number(json_member(project.manifest, "schemaVersion", null_json()));
    if (!met.isEmpty() && (!schema || *schema < 2)) throw Error("Tables require document schema 2");
}

void check_tables(const ProjectRecord& project) { validate_tables(project); }

}  // namespace evrelle::model
