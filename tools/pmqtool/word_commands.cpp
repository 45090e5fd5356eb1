// Commands over Word documents: a manuscript package as .docx, the way the program exports it,
// and a .docx as a manuscript package, the way the program imports it.
#include "pmqtool.h"

#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "model/storage/package.h"
#include "model/mapping/document.h"
#include "word/docx_import.h"
#include "word/docx_writer.h"

namespace evrelle::pmqtool {
namespace {

const Register docx_command{{"docx", "docx IN.pmq OUT.docx", [](const QStringList& args) {
    if (args.size() != 2) usage_error("docx IN.pmq OUT.docx");
    // Text-box stories are laid out with the program's own fonts.
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    word::write_docx(model::load(args[0]), args[1]);
    return 0;
}}};

// Writes nothing unless the whole import succeeds.
const Register import_docx_command{{"import-docx", "import-docx IN.docx OUT.pmq", [](const QStringList& args) {
    if (args.size() != 2) usage_error("import-docx IN.docx OUT.pmq");
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    const word::ImportResult result = word::import_docx(args[0]);
    // Stored as the program keeps an import: as the editor will save it.
    model::safe_save(args[1], model::saved_form(result.project));
    print(result.message().toUtf8());
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
