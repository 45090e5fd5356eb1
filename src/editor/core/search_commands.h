#pragma once

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <cstddef>
#include <optional>
#include <vector>

namespace evrelle::editor {

class EditingCore;

// What to look for: plain text, never a pattern, and never across a paragraph boundary (the
// document's own plain-text find). `scope`, when set, is a live cursor whose selection bounds the
// work; being a document cursor it follows later edits.
struct SearchRequest {
    QString text;
    bool match_case = false;
    bool whole_words = false;
    std::optional<QTextCursor> scope;
};

// Find and replace on the core's document. The texts are taken as typed text is (no control
// characters, no object characters), so a search can never reach a picture and a replacement
// never plants one.
class SearchCommands {
public:
    explicit SearchCommands(EditingCore& core) : core_(core) {}
    ~SearchCommands();
    SearchCommands(const SearchCommands&) = delete;
    SearchCommands& operator=(const SearchCommands&) = delete;

    // Selects the next match after the selection (or the previous one before it), wrapping once to
    // the scope's other end without a message. False, with the selection kept, when nothing inside
    // the scope matches. Ends with `cursor_updated` after a match.
    bool find(const SearchRequest& request, bool backwards = false);

    // Whether the selection is exactly a match: a search from its start finds it, inside the scope.
    bool selection_matches(const SearchRequest& request) const;

    // Puts `replacement` in place of the selection when it is a non-empty match, as one undo step;
    // false otherwise (read-only included). The caret lands after the replacement.
    bool replace(const SearchRequest& request, const QString& replacement);

    // Replaces every match inside the scope, going on after each inserted text, as one undo step
    // with the layout suspended once; the number of replacements (0 when read-only). A failure
    // half-way takes back what was done and propagates, with the layout restored.
    int replace_all(const SearchRequest& request, const QString& replacement);

    // Where the caret belongs after undoing (`redo` false) or redoing the last Replace All: the
    // end of its change nearest `near`, a position of the document as it was before the step; or
    // nothing when the step is not a Replace All this object remembers (any later edit forgets it).
    // The toolkit alone would put the caret at the first change, pages away from the author.
    std::optional<int> step_place(bool redo, int near) const;
    // Tells the object an undo or redo step was taken, so it knows which side of its step it is on.
    void stepped(bool redo);

private:
    QTextDocument::FindFlags flags(const SearchRequest& request, bool backwards) const;

    EditingCore& core_;

    // The places of the last Replace All: each change's start and its length, before and after.
    struct Place {
        int before;
        int before_length;
        int after;
        int after_length;
    };
    void remember(QTextDocument& document, std::vector<Place> places, int steps_before);

    struct ReplacedPlaces {
        std::vector<Place> places;
        const QTextDocument* document = nullptr;
        // The document's undo steps (counted in commands, not in steps) before and once the
        // replacement is done; whether it is undone now.
        int steps_before = 0;
        int steps_after = 0;
        bool undone = false;
    };
    std::optional<ReplacedPlaces> replaced_;
    QMetaObject::Connection forget_;
};

// The index of the change nearest `near` among changes starting at `starts` (ascending), each
// `lengths` long: a change that holds `near` is nearest, else the one whose end or start is
// closest. Nothing for no changes.
std::optional<std::size_t> nearest_change(const std::vector<int>& starts, const std::vector<int>& lengths, int near);

}  // namespace evrelle::editor
