// Commands over editing copies: making a round with its Word copy, reading and matching a
// returned copy, importing its comments as editor notes, closing a round.
#include "pmqtool.h"

#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "model/storage/package.h"
#include "word/copies/editor_notes.h"
#include "word/copies/returned_copy.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"

#include <optional>

namespace evrelle::pmqtool {
namespace {

// Makes, checks, imports and closes editing rounds from the command line. The first word picks the
// action and stays in the list, so file names start at args[1]. Actions that change a project load
// it, pass it to editing_copies and save the returned project under the output name; the others
// print what they found.
const char* const USAGE =
    "editing-copy create IN.pmq OUT.docx OUT.pmq [--no-identification] | read FILE.docx | "
    "verify IN.pmq FILE.docx [--round ID] | import IN.pmq FILE.docx OUT.pmq [--round ID] | close IN.pmq ROUND OUT.pmq";

int create(const QStringList& args) {
    // The flag counts only as the fifth word. Five words with anything else there leave `plain`
    // false and fail the count below.
    const bool plain = args.size() == 5 && args[4] == QLatin1String("--no-identification");
    if (args.size() != 4 && !plain) usage_error(USAGE);
    // Text-box stories are laid out with the program's own fonts.
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    // The Word copy's path goes to create(), and the project it returns is saved afterwards, so a
    // failure in create() leaves no new project file.
    const editing_copies::CreatedRound created = editing_copies::create(model::load(args[1]), args[2], !plain);
    model::safe_save(args[3], created.project);
    print(sorted_text(created.round));
    return 0;
}

int verify(const QStringList& args) {
    // Left unset unless --round is given in exactly this place, which leaves the choice of round
    // to verify(). The same holds for import below.
    std::optional<QString> round;
    if (args.size() == 5 && args[3] == QLatin1String("--round")) round = args[4];
    else if (args.size() != 3) usage_error(USAGE);
    const editing_copies::ReturnedCopy returned = editing_copies::read_docx(args[2]);
    const editing_copies::VerifiedRound found = editing_copies::verify(model::load(args[1]), returned, round);
    OrderedJson result = OrderedJson::object();
    result["round"] = to_ordered(found.record["id"]);
    result["sequence"] = to_ordered(found.record["sequence"]);
    // Passed on from verify() together with the round it settled on, so a caller can see both.
    result["fallback"] = found.fallback;
    result["comments"] = returned.comments.size();
    print(ordered_text(result));
    return 0;
}

int import(const QStringList& args) {
    std::optional<QString> round;
    if (args.size() == 6 && args[4] == QLatin1String("--round")) round = args[5];
    else if (args.size() != 4) usage_error(USAGE);
    const model::ProjectRecord project = model::load(args[1]);
    // The import is prepared and applied against the same loaded project. Loading it a second time
    // between the two steps could pair the prepared notes with a different state.
    const editing_copies::ImportedNotes imported =
        editing_copies::import_notes(project, editing_copies::prepare_import(project, args[2], round));
    model::safe_save(args[3], imported.project);
    OrderedJson result = OrderedJson::object();
    result["placed"] = imported.counts.placed;
    result["unplaced"] = imported.counts.unplaced;
    result["duplicates"] = imported.counts.duplicates;
    print(ordered_text(result));
    return 0;
}

const Register editing_copy_command{{"editing-copy", USAGE, [](const QStringList& args) {
    if (args.isEmpty()) usage_error(USAGE);
    if (args[0] == QLatin1String("create")) return create(args);
    if (args[0] == QLatin1String("verify")) return verify(args);
    if (args[0] == QLatin1String("import")) return import(args);
    // A wrong number of words for "read" or "close" matches no branch and reaches the usage error
    // at the end.
    if (args[0] == QLatin1String("read") && args.size() == 2) {
        print(ordered_text(editing_copies::to_json(editing_copies::read_docx(args[1]))));
        return 0;
    }
    if (args[0] == QLatin1String("close") && args.size() == 4) {
        // Prints nothing; the saved project is the whole result.
        model::safe_save(args[3], editing_copies::close_round(model::load(args[1]), args[2]));
        return 0;
    }
    // Does not return, which is why no value follows.
    usage_error(USAGE);
}}};

}  // namespace
}  // namespace evrelle::pmqtool
