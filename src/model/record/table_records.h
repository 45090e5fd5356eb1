#pragma once

// Table records: the structure a table's first paragraph carries (`tableSpec`) and the membership
// every paragraph of a table carries (`tableCell`), and their checks.

#include "common/json.h"
#include "model/record/project.h"

#include <optional>
#include <vector>

namespace evrelle::model {

// Limits of a table that validation enforces; commands and gestures that make tables clamp to them.
inline constexpr int MAX_TABLE_ROWS = 10000;
inline constexpr int MAX_TABLE_COLUMNS = 100;
inline constexpr int MAX_TABLE_CELLS = 100000;

// The grid of one table spec: which cell record covers each grid position.
class TableGrid {
public:
    // Checks a `tableSpec` and lays its cell records out; throws Error with the first fault:
    // "Invalid table dimensions", "Invalid merged cell", "Overlapping table cells", or a
    // structural message for a spec or cell record that is no record or lacks a required key.
    explicit TableGrid(const Json& spec);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // True when a paragraph may sit at this position: inside the grid, and either covered by no
    // cell record or the top-left position of the one covering it.
    bool holds_paragraph_at(const Json& row, const Json& column) const;

private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<int> owner_;  // per grid position: row * columns + column of its cell's top-left, or -1
};

// Checks the table records of a manuscript in block order; throws Error with the first fault.
void validate_tables(const ProjectRecord& project);

}  // namespace evrelle::model
