// What the beta setup page starts from besides the journal: the manuscript's own records (the open
// manuscript, its publish draft, the hub's records, the stored Format cover) and the setups the
// window keeps for this session.

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/preferences.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_setup.h"
#include "common/ids.h"
#include "common/images/pictures.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "publish/draft_rules.h"
#include "publish/publish_hooks.h"
#include "publish/work_details.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QFileInfo>
#include <QObject>
#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::beta {

namespace {

// Covers in the drafts folder or named by the hub's records may come from the service: read
// bounded, decoded under the service's rule.
constexpr qint64 MAX_COVER_FILE_BYTES = 32 * 1024 * 1024;

QImage service_picture(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    const pictures::Decoded decoded = pictures::decode_service_picture(bytes);
    return decoded.ok() ? decoded.image : QImage();
}

QImage cover_file(const QString& path) {
    if (path.isEmpty()) return {};
    const std::optional<QByteArray> bytes = pictures::read_regular_file(path, MAX_COVER_FILE_BYTES);
    return bytes ? service_picture(*bytes) : QImage();
}

// Files in the drafts folder are named by project ids; anything but the canonical form names none.
bool names_files(const QString& ident) { return normalized_uuid(ident) == ident; }

Json object_or_empty(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_object() ? value : Json::object();
}

// Only the ratings and the notes of a publish draft's declaration belong to a beta read.
OrderedJson draft_declarations(const Json& draft) {
    const Json given = object_or_empty(draft, "contentDeclaration");
    if (given.empty()) return OrderedJson::object();
    OrderedJson kept = OrderedJson::object();
    append_member(kept, "ratings", to_ordered(object_or_empty(given, "ratings")));
    const Json& notes = json_member(given, "additionalNotes", null_json());
    append_member(kept, "additionalNotes", notes.is_string() ? to_ordered(notes) : OrderedJson(""));
    return kept;
}

Json publish_draft(shell::MainWindow& window, const QString& ident, bool current, const QString& folder) {
    if (current) {
        if (const auto& draft = window.registry().get<publish::PublishHooks>()._publication_draft) return draft(window);
    }
    if (folder.isEmpty()) return Json::object();
    return publish::read_publication_draft(publish::draft_file_path(folder, ident), ident);
}

// A manifest title that names no book: empty, the new manuscript's "Untitled", or the name of the
// file the manuscript was imported from.
bool placeholder_title(const Json& manifest, const QString& title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == u"Untitled") return true;
    const QString source = json_text(manifest, "importSourceFilename");
    return !source.isEmpty() && QFileInfo(source).completeBaseName() == trimmed;
}

// The manuscript's author line: the first non-empty paragraph in an "Author" style, else a "by …"
// line right after the title paragraph; empty when it has neither.
QString author_line(const QTextDocument* document) {
    if (!document) return {};
    const auto style_of = [](const QTextBlock& block) {
        return block.blockFormat().stringProperty(model::slot::PARAGRAPH_STYLE).trimmed().toLower();
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString style = style_of(block);
        if (style == u"author" || style == u"author name" || style == u"byline")
            if (const QString text = block.text().simplified(); !text.isEmpty()) return text;
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString style = style_of(block);
        if (style != u"title" && style != u"book title") continue;
        QTextBlock next = block.next();
        while (next.isValid() && next.text().trimmed().isEmpty()) next = next.next();
        if (!next.isValid()) return {};
        const QString text = next.text().simplified();
        if (text.startsWith(QLatin1String("by "), Qt::CaseInsensitive) && text.size() > 3) return text.mid(3).trimmed();
        return {};
    }
    return {};
}

class SetupDrafts : public QObject {
public:
    using QObject::QObject;
    std::map<QString, KeptSetup> kept;
};

}  // namespace

ManuscriptContext manuscript_context(shell::MainWindow& window, const QString& ident) {
    ManuscriptContext context;
    const shell::DocumentSession* session = window.active_session();
    context.current = session && !ident.isEmpty() && json_text(session->project().manifest, "projectId") == ident;
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    author_hub::AuthorHub* hub = held ? held->hub : nullptr;

    QString folder;
    if (names_files(ident)) {
        try {
            folder = author_hub::publish_drafts_folder(window);
        } catch (const std::exception&) {
            // A drafts folder that cannot be made holds no draft.
        }
    }
    const Json draft = names_files(ident) ? publish_draft(window, ident, context.current, folder) : Json::object();
    const Json details = object_or_empty(draft, "workDetails");

    // 2. The author profile: the draft's, else the account's.
    Json profile = object_or_empty(draft, "authorProfile");
    if (profile.empty() && hub) profile = author_hub::preferences::author_profile(hub->account());
    const Json* manifest = context.current ? &session->project().manifest : nullptr;

    const QTextDocument* text = nullptr;
    if (context.current)
        if (editor::PagedEditor* editor = session->editor()) text = editor->core().document();
    context.title = manifest ? json_text(*manifest, "title") : json_text(details, "title");
    // An imported manuscript's manifest carries the file's name until the author names the book:
    // the book's own title page says better.
    if (manifest && placeholder_title(*manifest, context.title))
        if (const QString named = publish::default_work_title(session->project().settings, text); !named.isEmpty())
            context.title = named;
    context.author = json_text(profile, "name").trimmed();
    context.author_from_profile = !context.author.isEmpty();
    if (context.author.isEmpty() && manifest) context.author = json_text(*manifest, "author").trimmed();
    if (context.author.isEmpty()) context.author = author_line(text);
    context.genre = json_text(details, "genre");
    context.declarations = draft_declarations(draft);

    // 3. The cover, first found wins.
    if (!folder.isEmpty()) context.cover = cover_file(publish::draft_cover_path(folder, ident));
    const author_hub::Projects records = hub ? hub->projects() : author_hub::Projects{};
    std::vector<author_hub::ProjectPtr> matching;
    for (const author_hub::ProjectPtr& record : records)
        if (record && (record->project_id == ident || member_text(record->extra, "projectId") == ident))
            matching.push_back(record);
    for (const author_hub::ProjectPtr& record : matching) {
        if (!context.cover.isNull()) break;
        context.cover = cover_file(record->cover_path);
        if (context.cover.isNull())
            context.cover =
                service_picture(QByteArray::fromBase64(member_text(record->extra, "cover_bytes").toLatin1()));
    }
    if (context.cover.isNull() && context.current)
        context.cover = service_picture(publishing::stored_formatter_cover(session->project()));

    // 4. The words.
    if (context.current) {
        context.words = author_hub::document_words(author_hub::bridge(window), text);
    } else {
        for (const author_hub::ProjectPtr& record : matching) {
            const OrderedJson& words = member(record->extra, "word_count");
            if (!words.is_number_integer()) continue;
            context.words = words.get<qint64>();
            break;
        }
    }
    return context;
}

std::map<QString, KeptSetup>& setup_drafts(shell::MainWindow& window) {
    static const QString name = QStringLiteral("BetaSetupDrafts");
    if (auto* drafts = window.findChild<SetupDrafts*>(name, Qt::FindDirectChildrenOnly)) return drafts->kept;
    auto* drafts = new SetupDrafts(&window);
    drafts->setObjectName(name);
    return drafts->kept;
}

}  // namespace evrelle::beta
