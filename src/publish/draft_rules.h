#pragma once
// The publish draft's files and the rules that build, read and merge it, without widgets or a
// window: the wizard's window code feeds them what the window holds.
#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace evrelle::publish {

inline constexpr const char* NO_PROJECT_IDENTITY = "This manuscript does not have a project identity.";
inline constexpr const char* FIRST_STEP = "author_profile";
inline constexpr const char* UNTITLED_BOOK = "Untitled Book";

// One section of the wizard's state: its key in the draft and its name on the window.
struct PublishSection {
    const char* key;
    const char* attribute;
};

inline constexpr std::array<PublishSection, 9> _PUBLISH_SECTIONS{{
    {"authorProfile", "_publish_author_profile"},
    {"workDetails", "_publish_work_details"},
    {"contentDeclaration", "_publish_content_declaration"},
    {"qualityCheck", "_publish_quality_check"},
    {"cover", "_publish_cover"},
    {"pricing", "_publish_pricing"},
    {"rights", "_publish_rights"},
    {"readEdition", "_publish_read_edition"},
    {"bookDetails", "_publish_book_details"},
}};

// The wizard's sections a draft holds, by draft key (its members that are objects), as the window
// holds them once the draft is applied.
Json draft_sections(const Json& draft);

// The drafts folder below `location` (else ~/.evrelle): "publishing-drafts", and inside it the
// account's own folder when an account id is given. Created when missing. Throws FileError.
QString publish_state_directory(const QString& location, const std::optional<QString>& account_id);

// The file stem of a project id: trimmed, in the canonical UUID form when it is one, then only
// letters, digits, "-" and "_". Throws Error(NO_PROJECT_IDENTITY) when nothing is left.
QString draft_stem(const QString& project_id);

// "<stem>.json" and "<stem>.cover" in `directory`.
QString draft_file_path(const QString& directory, const QString& project_id);
QString draft_cover_path(const QString& directory, const QString& project_id);

// The draft in `path` when it is a JSON object of this project; else an empty object. Never throws.
Json read_publication_draft(const QString& path, const QString& project_id);

// What the window contributes to a saved draft.
struct DraftSource {
    QString project_id;
    QString manuscript_path;
    QString title;
    // The sections the window holds, by draft key; the cover's image bytes under "_bytes" are
    // dropped here.
    Json sections = Json::object();
};

// The draft as the next save writes it: `base` (the file, or the starting draft) with the step,
// the manuscript's identity and the window's sections over it.
Json draft_payload(const Json& base, const QString& current_step, const DraftSource& source);

// Writes a draft file (or its cover) whole through a hidden temporary file beside it, holding the
// path's lock so a worker and the interface thread never interleave. Throws FileError.
void write_draft_bytes(const QString& path, const QByteArray& data);

// The live version of a publication answer: `currentVersion`, else `version`, else null.
Json live_version(const Json& publication);

// Why a reconnect must not sync `payload` over the account copy in `answer` (a load_draft answer),
// or nothing when it may.
std::optional<QString> reconnect_refusal(const Json& payload, const Json& answer, const QString& account_id);

// Whether a save sends the draft to the account copy.
bool sync_needed(const Json& payload, bool remote_ready, bool retry_sync, bool has_account,
                 const QString& fingerprint);

// The starting draft when the account copy may merge with it (no local draft, or one based on the
// copy's revision): the copy with the local keys over it. Nothing when the author must choose.
std::optional<Json> merged_start_draft(const Json& local, const Json& copy);
// The account copy taken whole as the starting draft.
Json adopted_account_copy(const Json& copy);
// Records the live publication's version on the starting draft.
void set_server_version(Json& draft, const Json& publication);

}  // namespace evrelle::publish
