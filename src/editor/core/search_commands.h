#pragma once

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>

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

private:
    QTextDocument::FindFlags flags(const SearchRequest& request, bool backwards) const;

    EditingCore& core_;
};

}  // namespace evrelle::editor
