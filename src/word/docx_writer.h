#pragma once

// The Word export: one manuscript record as a WordprocessingML package, written atomically.

#include "common/json.h"
#include "model/record/project.h"
#include "word/docx_package.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::word {

// Adds an editing copy's identity to the package: its parts through the package's `part` and
// `relationship`, references in the section. Given the round's record, the section, the package
// and the document's root. The editing-copy workflow provides it.
using AddDocxIdentity =
    std::function<void(const Json& record, Element& section, DocxPackage& package, Element& document)>;

// The round an editing copy is made for: with one, every block is framed by a bookmark named
// after its id and the identity is added.
struct EditingCopy {
    Json record;                  // the round's `EditingCopyRecord`, with `identification`
    AddDocxIdentity add_identity;
};

// The package's entries in ZIP order; `today` fills "{date}". Throws Error for a record that breaks
// the invariants of a valid one.
std::vector<std::pair<std::string, QByteArray>> docx_entries(const model::ProjectRecord& project,
                                                             const std::optional<EditingCopy>& editing_copy = std::nullopt,
                                                             const QDate& today = QDate::currentDate());

// The ZIP archive of those entries, every entry deflated.
QByteArray docx_bytes(const std::vector<std::pair<std::string, QByteArray>>& entries);

// Writes the package to `filename`, replacing it only once complete. Throws Error on any failure,
// leaving the target as it was.
void write_docx(const model::ProjectRecord& project, const QString& filename,
                const std::optional<EditingCopy>& editing_copy = std::nullopt);

// The bookmark name of a block id: "Evrelle_" and the id's 32 hexadecimal digits.
QString bookmark_name(const QString& block_id);

}  // namespace evrelle::word
