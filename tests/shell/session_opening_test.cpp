// Opening a long book: its first part is shown while the rest is read, and the whole book after;
// the book is whole, read-only and unsaveable until then, and a read that fails half-way puts back
// the book it was replacing.
#include "common/digest.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "editor/core/editing_core.h"
#include "editor/core/typing_commands.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/recovery_store.h"
#include "shell/session_pending.h"
#include "shell_fixture.h"

#include <QFile>
#include <QTextBlock>
#include <QTextList>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

using namespace evrelle;
using namespace evrelle::testing;
using shell::DocumentSession;
using shell::MainWindow;

namespace {

// A long book with tables and lists, kept as the editor saves it, and one numbered list whose
// items stand on both sides of the first part's end, broken by paragraphs of their own.
model::ProjectRecord long_book() {
    model::ProjectRecord book = generate_manuscript({.chapters = 6, .words = 20000, .tables = true});
    const size_t end = model::FIRST_PART_PARAGRAPHS;
    const Json list = {{"id", to_std(uid())}, {"level", 1}, {"style", "number"}, {"numberFormat", "decimal"}};
    for (size_t i = end - 12; i < end + 12; ++i) {
        Json& block = book.blocks[i];
        if (block.contains("tableCell") || (i >= end - 3 && i < end + 3)) continue;
        block["list"] = list;
    }
    return model::saved_form(book);
}

// A package of `book` whose late paragraph fails its digest: it is found out after the first part.
void write_damaged(const QString& path, const model::ProjectRecord& book) {
    const std::string late = "blocks/" + book.blocks[book.blocks.size() - 5]["id"].get<std::string>() + ".json";
    Json digests = Json::object();
    zip::Writer writer(std::time(nullptr));
    for (const auto& [name, bytes] : model::components(book)) {
        digests[name] = name == late ? std::string(64, '0') : sha256_hex(bytes).toStdString();
        writer.add(name, bytes);
    }
    writer.add(model::CHECKSUMS_ENTRY, encoded(digests));
    write_bytes(path, writer.finish());
}

// Holds the reading of a package, once its first part was handed over, until `release` (at most a
// minute).
class HeldRest {
public:
    HeldRest() {
        model::detail::set_first_part_hook([state = state_] {
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state->released; });
        });
    }
    ~HeldRest() {
        release();
        model::detail::set_first_part_hook({});
    }
    void release() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Calls `check` once from the event loop when `ready` first holds, while `run` goes on.
template <class Run>
auto once_ready(const std::function<bool()>& ready, const std::function<void()>& check, Run run) {
    QTimer poll;
    bool checked = false;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (checked || !ready()) return;
        checked = true;
        check();
    });
    poll.start();
    auto result = run();
    EXPECT_TRUE(checked) << "never ready";
    return result;
}

}  // namespace

class OpeningTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Each step of the opening runs its progress dialog from the event loop.
        prompts->steps[QStringLiteral("Opening manuscript")] = [](QDialog& dialog) { return dialog.exec(); };
    }
    // The first part is on screen, the rest not yet.
    static bool first_part_shown(DocumentSession& session, const model::ProjectRecord& book) {
        const QTextDocument& document = *session.editor()->core().document();
        return session.editor()->core().project().blocks.size() < book.blocks.size() &&
               document.blockCount() >= int(model::FIRST_PART_PARAGRAPHS) &&
               session.editor()->core().page_layout().pages() > 1;
    }
};

namespace {

// What each paragraph shows: its text and, in a list, its item's number.
QStringList shown_paragraphs(const QTextDocument& document) {
    QStringList shown;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        shown << (block.textList() ? block.textList()->itemText(block) : QString()) + block.text();
    return shown;
}

}  // namespace

TEST_F(OpeningTest, TheFirstPartShowsBeforeTheRestIsReadAndNothingEditsOrSavesItMeanwhile) {
    const model::ProjectRecord book = long_book();
    const QString path = file("long.pmq");
    model::safe_save(path, book);
    const QByteArray saved = read_bytes(path);
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();

    HeldRest held;
    const auto opened = once_ready(
        [&] { return first_part_shown(session, book); },
        [&] {
            QTextDocument& document = *session.editor()->core().document();
            const QString shown = document.toPlainText();
            EXPECT_TRUE(session.read_only());
            session.editor()->core().typing().insert_typing_text(QStringLiteral("typed"));
            QTest::keyClicks(session.editor(), QStringLiteral("keys"));
            EXPECT_EQ(document.toPlainText(), shown) << "no edit reaches the first part";
            EXPECT_FALSE(session.save()) << "a book not read whole is never saved";
            EXPECT_FALSE(session.autosave());
            EXPECT_FALSE(session.dirty());
            held.release();
        },
        [&] { return window.open_file(path); });
    ASSERT_EQ(opened, std::optional<bool>(true));
    EXPECT_EQ(read_bytes(path), saved);

    // The whole book, as a read in one piece gives it and shows it.
    const model::ProjectRecord one_piece = model::load(path);
    EXPECT_EQ(session.editor()->core().project(), one_piece);
    QTextDocument expected;
    model::populate(expected, one_piece);
    EXPECT_EQ(shown_paragraphs(*session.editor()->core().document()), shown_paragraphs(expected));
    EXPECT_FALSE(session.read_only());
    EXPECT_FALSE(session.dirty());
    ASSERT_TRUE(wait_until([&] { return !session.capture_tracker().priming(); }, 60000));
    EXPECT_EQ(session.snapshot().record().blocks, one_piece.blocks) << "the capture sees the book unchanged";
    EXPECT_EQ(session.path(), std::optional<QString>(path));
}

// The rest of the package fails its digest after the first part was shown: the opening reports
// it as any unreadable file, and the book it was replacing is back with its unsaved writing and
// its recovery copy.
TEST_F(OpeningTest, AReadFailingHalfWayPutsBackTheReplacedBook) {
    const model::ProjectRecord book = long_book();
    const QString path = file("damaged.pmq");
    write_damaged(path, book);
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Unsaved");
    ASSERT_TRUE(session.autosave());
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    const QString id = ident(session.project());

    HeldRest held;
    prompts->answers = {QMessageBox::Discard};
    const auto opened = once_ready([&] { return first_part_shown(session, book); }, [&] { held.release(); },
                                   [&] { return window.open_file(path); });
    EXPECT_EQ(opened, std::nullopt);
    EXPECT_EQ(prompts->titles().back(), "Unable to open — original preserved");
    EXPECT_EQ(text_of(session), "Unsaved");
    EXPECT_EQ(ident(session.project()), id);
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.read_only());
    EXPECT_TRUE(session.recovery().unresolved(id)) << "the text on screen keeps its recovery copy";
    type(session, " still");
    EXPECT_EQ(text_of(session), "Unsaved still");
    EXPECT_TRUE(session.autosave()) << "and later changes are checkpointed as before";
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    EXPECT_EQ(json_text(session.recovery().unresolved(id)->manifest, "revisionId"),
              json_text(session.project().manifest, "revisionId"));
}

// A long book with unsaved writing replaced: the first part shows from a document of its own while
// the replaced book, unshown, leaves the editor's own document from its end (never a mix of the
// two); a read failing then puts it back whole with its writing, and a good one ends with the whole
// new book in the editor's own document, the one the view and the capture follow.
TEST_F(OpeningTest, ALongBookReplacedGoesOnlyOnceTheFirstPartShowsAndComesBackWhenTheReadFails) {
    model::ProjectRecord replaced = model::saved_form(generate_manuscript({.chapters = 7, .words = 24000, .tables = true}));
    replaced.manifest["projectId"] = to_std(uid());
    const QString replaced_path = file("replaced.pmq");
    model::safe_save(replaced_path, replaced);
    const model::ProjectRecord book = long_book();
    const QString damaged = file("damaged.pmq");
    write_damaged(damaged, book);
    const QString path = file("long.pmq");
    model::safe_save(path, book);

    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_EQ(window.open_file(replaced_path), std::optional<bool>(true));
    type(session, " unsaved");
    const QString before = text_of(session);
    editor::EditingCore& core = session.editor()->core();
    QTextDocument* const own = core.document();
    QTextDocument expected;
    model::populate(expected, book);
    // While the first part shows, the own document holds nothing but what is left of the replaced
    // book: its start, less and less of it.
    const auto first_part_apart = [&](const QString& whole) {
        EXPECT_NE(core.document(), own);
        EXPECT_TRUE(whole.startsWith(core.document()->toPlainText())) << "the first part alone shows";
        EXPECT_TRUE(before.startsWith(own->toPlainText())) << "the replaced book leaves from its end";
        EXPECT_TRUE(session.read_only());
    };

    // Opens `file` with the rest held back until the first part has been seen apart.
    const auto open_held = [&](const QString& file) {
        HeldRest held;
        prompts->answers = {QMessageBox::Discard};
        return once_ready([&] { return first_part_shown(session, book); },
                          [&] {
                              first_part_apart(expected.toPlainText());
                              held.release();
                          },
                          [&] { return window.open_file(file); });
    };

    EXPECT_EQ(open_held(damaged), std::nullopt);
    EXPECT_EQ(core.document(), own);
    EXPECT_EQ(text_of(session), before) << "back whole, with its unsaved writing";
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.read_only());

    ASSERT_EQ(open_held(path), std::optional<bool>(true));
    EXPECT_EQ(core.document(), own);
    EXPECT_EQ(shown_paragraphs(*own), shown_paragraphs(expected));
    EXPECT_FALSE(session.read_only());
    type(session, " more");
    EXPECT_TRUE(session.dirty()) << "edits reach the own document and the session sees them";
    ASSERT_TRUE(wait_until([&] { return !session.capture_tracker().priming(); }, 60000));
    EXPECT_TRUE(session.snapshot().record().blocks.back().dump().find(" more") != std::string::npos);
}
