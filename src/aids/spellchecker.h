#pragma once

#include "aids/spelling_judge.h"
#include "editor/attachments.h"
#include "editor/spellchecker.h"

#include <QObject>
#include <QTextCursor>
#include <QTimer>
#include <deque>
#include <vector>

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::aids {

// Underlines the misspelled words of the paragraphs on the visible pages. A pass starts 350 ms
// after the last edit, scroll or list change and judges 60 words every 10 ms, so typing never
// waits for it; its underlines replace the editor's only when it completes. A child of the editor,
// registered as its spell checker while it lives.
class Spellchecker final : public QObject, public editor::Spellchecker {
    Q_OBJECT
public:
    static constexpr int DELAY_MS = 350;
    static constexpr int SLICE_MS = 10;
    static constexpr int SLICE_WORDS = 60;

    // Opens the dictionary with the personal dictionary of `folder` (the application data folder).
    // Throws Error when Enchant or its "en_US" dictionary cannot be opened.
    Spellchecker(editor::PagedEditor& editor, const QString& folder);
    ~Spellchecker() override;

    bool misspelled(const QString& word) override { return judge_.misspelled(word); }
    QStringList suggestions(const QString& word) override { return judge_.suggestions(word); }
    void ignore_once(const QTextCursor& cursor) override;
    void ignore(const QString& word) override;
    void add(const QString& word) override;
    QStringList personal_words() override { return judge_.personal_words(); }
    void remove(const QString& word) override;
    bool enabled() const override { return enabled_; }
    void set_enabled(bool enabled) override;
    void schedule() override;
    void forget_ignored() override;

    // The two steps of a pass, run by the timers: queue the words of the visible paragraphs and
    // judge the first slice; judge the next slice.
    void start();
    void batch();

    SpellingJudge& judge() { return judge_; }
    const QTimer& schedule_timer() const { return schedule_timer_; }
    const QTimer& slice_timer() const { return slice_timer_; }
    std::size_t queued() const { return queue_.size(); }

private:
    struct Queued {
        int position;
        int length;
        QString word;
    };
    struct IgnoredOccurrence {
        QTextCursor range;  // moves with the edits around it
        QString text;
    };

    editor::PagedEditor& editor_;
    SpellingJudge judge_;
    bool enabled_ = true;
    std::deque<Queued> queue_;
    editor::Selections results_;
    std::vector<IgnoredOccurrence> ignored_occurrences_;
    QTimer schedule_timer_;
    QTimer slice_timer_;
};

}  // namespace evrelle::aids
