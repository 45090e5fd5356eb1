#include "publishing/preparation/preparation.h"

#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "format_workspace/format_workspace.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/snapshots.h"
#include "publishing/preflight.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace evrelle::publishing {

namespace {

const QStringList BODY_KINDS{QStringLiteral("ChapterOpeningParagraph"), QStringLiteral("SectionOpeningParagraph"),
                             QStringLiteral("BodyParagraph")};

const QString BODY_FONT = QStringLiteral("EB Garamond");
constexpr int BODY_PIXELS = 16;  // 12 points at 96 pixels per inch

// The fonts of passages set apart from the main font: the preflight keeps a run's font only when
// it differs from the manuscript's, so these never include the main font.
std::set<QString> special_fonts(const Book& book) {
    std::set<QString> fonts;
    for (const Section& section : book.sections)
        for (const Element& element : section.elements)
            for (const Json& run : element.runs)
                if (const QString font = json_text(run, "font"); !font.isEmpty()) fonts.insert(font);
    return fonts;
}

bool has_object(const Json& block) {
    const Json& runs = json_member(block, "runs", null_json());
    if (runs.is_array())
        for (const Json& run : runs)
            if (run.is_object() && (run.contains("image") || run.contains("textBox"))) return true;
    return false;
}

// The standard body paragraph: the block's own paragraph record with the style, alignment,
// indents and spacing replaced; keep, break, header and drop-cap settings stay.
Json standard_paragraph(const Json& target) {
    Json paragraph = json_member(target, "paragraph", null_json());
    if (!paragraph.is_object()) paragraph = Json::object();
    paragraph.update({{"style", "Normal"},
                      {"styleId", "normal"},
                      {"outlineLevel", 0},
                      {"alignment", 1},
                      {"firstLine", 432},
                      {"left", 0},
                      {"right", 0},
                      {"before", 0},
                      {"after", 0},
                      {"lineSpacing", 120}});
    paragraph.erase("lineSpacingExact");
    paragraph.erase("lineSpacingMinimum");
    return paragraph;
}

void format_paragraph(QTextCursor& cursor, const QTextBlock& block, const Json& target, const std::set<QString>& special) {
    const Json record{{"id", json_member(target, "id", null_json())}, {"type", "paragraph"}, {"paragraph", standard_paragraph(target)}};
    cursor.setPosition(block.position());
    cursor.mergeBlockFormat(model::block_format(record));
    // Collected first: applying a format may merge fragments under a live iterator.
    struct Piece {
        int position, length;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (const QTextFragment fragment = it.fragment(); fragment.isValid())
            pieces.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
    for (Piece& piece : pieces) {
        QTextCharFormat& format = piece.format;
        format.clearProperty(QTextFormat::FontPointSize);
        format.clearProperty(QTextFormat::FontPixelSize);
        bool kept = false;
        for (const QString& family : format.fontFamilies().toStringList()) kept = kept || special.count(family);
        if (!kept) format.setFontFamilies({BODY_FONT});
        format.setProperty(QTextFormat::FontPixelSize, BODY_PIXELS);
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

// One undo step, closed on every road out.
struct EditBlock {
    QTextCursor& cursor;
    explicit EditBlock(QTextCursor& c) : cursor(c) { cursor.beginEditBlock(); }
    ~EditBlock() { cursor.endEditBlock(); }
};

// Keeps the author informed while the operation waits for its storage work: once it has run for
// a moment, a busy dialog shows (holding the window's input) until the operation ends.
class Progress {
public:
    explicit Progress(shell::MainWindow& window) : window_(window) { clock_.start(); }

    template <class T>
    T wait(QFuture<T> future) {
        while (!future.isFinished()) {
            update();
            QThread::msleep(POLL_MS);
        }
        return future_result(future);
    }

    // Before work that holds the interface thread: the dialog, once due, is on screen during it.
    void update() {
        if (!dialog_ && clock_.elapsed() >= SHOW_AFTER_MS) show();
        if (dialog_) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    static constexpr qint64 SHOW_AFTER_MS = 300;
    static constexpr unsigned long POLL_MS = 10;

    void show() {
        dialog_ = std::make_unique<QProgressDialog>(&window_);
        dialog_->setWindowTitle(QStringLiteral("Prepare Manuscript"));
        dialog_->setLabelText(QStringLiteral("Applying standard body formatting…"));
        dialog_->setCancelButton(nullptr);
        dialog_->setRange(0, 0);
        dialog_->setMinimumDuration(0);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->show();
    }

    shell::MainWindow& window_;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace

namespace {

std::vector<Json> body_blocks_of(const model::ProjectRecord& project, const Book& book) {
    std::set<QString> body, blocked;
    for (const Section& section : book.sections)
        for (const Element& element : section.elements)
            if (element.source && BODY_KINDS.contains(element.kind) && !element.text.trimmed().isEmpty())
                body.insert(element.source->block_id);
    for (const Issue& issue : book.issues)
        if (issue.severity == QLatin1String("BLOCKING") && issue.source) blocked.insert(issue.source->block_id);
    std::vector<Json> blocks;
    for (const Json& block : project.blocks) {
        const QString id = json_text(block, "id");
        if (body.count(id) && !blocked.count(id) && json_text(block, "type") == QLatin1String("paragraph") &&
            !has_object(block))
            blocks.push_back(block);
    }
    return blocks;
}

}  // namespace

std::vector<Json> body_blocks(const model::ProjectRecord& project) { return body_blocks_of(project, parse_structure(project)); }

int apply_to_manuscript(shell::DocumentSession& session) {
    editor::PagedEditor* editor = session.editor();
    if (!editor || session.read_only() || editor->core().read_only())
        throw Error("Return to an editable manuscript before applying formatting.");

    Progress progress(session.window());
    const std::optional<QString> path = session.path();
    // The protective snapshot is work on a frozen copy: the storage worker makes it while the
    // manuscript is read here for its targets, and it is kept only when there are some.
    const model::RecordSnapshot frozen = session.snapshot();  // the captured record becomes the editor's project
    const auto made = std::make_shared<std::optional<model::ProjectRecord>>();
    QFuture<void> protective = session.io().submit([frozen, made] {
        *made = model::snapshots::create(frozen.record(), QString::fromLatin1(PREPARATION_SNAPSHOT));
    });
    const model::ProjectRecord& captured = editor->core().project();
    // One reading of the manuscript gives both the targets and the passages' own fonts.
    const Book book = parse_structure(captured);
    std::map<QString, Json> targets;
    for (Json& block : body_blocks_of(captured, book)) targets.emplace(json_text(block, "id"), std::move(block));
    if (targets.empty()) {
        protective.cancel();  // a snapshot already being made is dropped when it ends
        return 0;
    }
    const std::set<QString> special = special_fonts(book);

    // Its checkpoint follows on the same one-thread worker and is written before the document
    // changes; the worker reads the record in place, and once it is done the record moves on to
    // the editor.
    QFuture<void> checkpoint = session.io().submit([&session, made, path] {
        if (*made) session.checkpoint(**made, path);
    });
    progress.wait(protective);
    progress.wait(checkpoint);
    // The page layout reads the editing core's record, so both now carry the snapshot into every
    // save. The record it replaces is freed on the worker, off the interface thread.
    model::ProjectRecord replaced = std::exchange(editor->core().project(), std::move(**made));
    session.io().submit([replaced = std::move(replaced)]() mutable { replaced = model::ProjectRecord(); });

    progress.update();
    {
        QTextDocument& document = *editor->core().document();
        QTextCursor cursor(&document);
        const EditBlock step(cursor);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const auto target = targets.find(block.blockFormat().property(model::slot::BLOCK_ID).toString());
            if (target != targets.end()) format_paragraph(cursor, block, target->second, special);
        }
    }

    session.on_change();
    const model::RecordSnapshot fresh = session.snapshot();
    progress.wait(session.io().submit([&session, fresh, path] { session.checkpoint(fresh.record(), path); }));
    return int(targets.size());
}

void open_formatter(shell::MainWindow& window) { format_workspace::open_formatter(window); }

}  // namespace evrelle::publishing
