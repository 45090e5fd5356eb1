/*
 * Gives tests a publish host and a notes column that run without the real interface. Installed
 * hooks answer from the host's public fields, so a test changes a field and the next call sees it,
 * while requests pile up in vectors to be checked afterwards. The column turns a chosen id into a
 * click signal.
 */
#pragma once
// A stand-in for the Publish wizard: it holds section states, records what is asked of it and
// counts the repetitions its quality check still reports.
#include "aids/engine/repeated_words.h"
#include "publish/publish_hooks.h"
#include "shell/notes_view.h"

#include <QListWidgetItem>
#include <map>
#include <memory>

namespace evrelle::aids {

struct FakePublishHost {
    Json sections = Json{{"qualityCheck", Json{{"warnings", Json::array()}}}, {"cover", Json{{"title", "x"}}}};
    std::vector<Json> applied;
    std::vector<std::pair<QString, Json>> opened;  // step and account
    QString fingerprint = QStringLiteral("f1");
    QString text;

    // The hooks keep a pointer to this object, so it must stay at the same address for as long as
    // they can be called.
    void install(publish::PublishHooks& hooks) {
        hooks.section_states = [this](shell::MainWindow&) { return sections; };
        hooks._apply_draft_to_window = [this](shell::MainWindow&, const Json& draft) { applied.push_back(draft); };
        hooks._publish_manuscript_text = [this](shell::MainWindow&) { return text; };
        hooks._publish_manuscript_fingerprint = [this](shell::MainWindow&) { return fingerprint; };
        // Allowed words go into the search, but ignored entries are merely counted: two
        // repetitions with one ignored entry give "2 found, 1 ignored". A warning is returned even
        // when both counts are zero.
        hooks._run_quality_check = [](const QString& manuscript, const QString&, const QStringList& allowed,
                                      const std::set<QString>& ignored) {
            const auto found = repeated_words::find_repetitions(manuscript, {allowed.begin(), allowed.end()});
            return Json{{"warnings", Json::array({std::to_string(found.size()) + " found, " +
                                                  std::to_string(ignored.size()) + " ignored"})}};
        };
        hooks.show_quality_check = [this](shell::MainWindow&, const Json& account) {
            opened.emplace_back(QStringLiteral("quality_check"), account);
        };
        hooks.show_content_declaration = [this](shell::MainWindow&, const Json& account, bool) {
            opened.emplace_back(QStringLiteral("content_declaration"), account);
        };
    }
};

// A notes column that remembers the rows it was given and the note chosen last.
class FakeNotesColumn : public shell::NotesView {
public:
    void update_notes(const std::vector<shell::NoteRow>& notes, bool show_all) override {
        ids.clear();
        for (const shell::NoteRow& note : notes) ids << json_text(note.row, "id");
        all = show_all;
    }
    // Null until a note is chosen; the column keeps ownership, and the next choice deletes the
    // item.
    QListWidgetItem* currentItem() const override { return current.get(); }
    void choose(const QString& id) override { _choose_all(id); }
    void _choose_all(const QString& id) override {
        selected = id;
        // Replaced before the signal, so that a slot asking for the current item already gets the
        // new one.
        current = std::make_unique<QListWidgetItem>();
        current->setData(shell::NOTE_ID_ROLE, id);
        emit itemClicked(current.get());
    }
    void navigate(int) override {}

    QStringList ids;
    bool all = false;
    std::unique_ptr<QListWidgetItem> current;
};

}  // namespace evrelle::aids
