#pragma once
// The Read Edition step: the six edition styles, the thirteen settings it writes into the wizard's
// `readEdition` section, the "Book content" choices, the designer's live preview and the dialog.
#include "common/json.h"
#include "publish/engine/designer_preview.h"
#include "publish/engine/reading_blocks.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

struct ReadEditionTheme {
    const char* name;
    const char* font;
    const char* alignment;
    const char* number_style;
    bool show_number;
    bool show_title;
    const char* title_size;
    const char* spacing;
    const char* ornament;
    const char* scene_break;
    const char* first_paragraph;
};

extern const std::array<ReadEditionTheme, 6> _READ_EDITION_THEMES;

// The thirteen keys the step writes, in order.
extern const std::array<const char*, 13> READ_EDITION_KEYS;
// Each key's value when a section lacks it.
Json read_edition_defaults();
// A style's row as settings (`sceneFirstParagraph` back to "No indent"); "Classic" for an unknown name.
Json theme_values(const QString& name);
// What the controls start from: the saved style's row (else "Classic") under every saved key but `theme`.
Json initial_read_edition(const Json& saved);

// One entry of the "Book content" list.
struct ContentChoice {
    QString text;
    QString value;
};
inline constexpr const char* CURRENT_FORMAT_CONTENT = "Current Format content and front matter";
inline constexpr const char* UNAVAILABLE_EDITION = "Saved Format edition unavailable — choose content";
// The current content, each Format edition (its label, else "Format edition N"), and the saved id
// when it names none of them.
std::vector<ContentChoice> book_content_choices(const Json& manuscript_settings, const QString& saved_id);

// The raw paragraph records of the active document (each line of the manuscript text without one).
Json _read_edition_blocks(shell::MainWindow& window);
// The live preview's HTML for `settings`: the reading HTML with its pictures inlined when the
// manuscript has Format data (an error as one paragraph), else the light preview.
QString _read_edition_designer_preview_html(shell::MainWindow& window, const Json& settings);
// The same page with its pictures handed over by name, for a preview view.
PreviewPage read_edition_designer_preview(shell::MainWindow& window, const Json& settings);

// The reading stream of the active manuscript under `edition`, book-details pages included; the
// document is read once per revision. Throws Error with the author's sentence.
ReadStream publication_stream(shell::MainWindow& window, const Json& edition);

// What the reading edition of the active manuscript cannot carry, first met, as a sentence that
// names the paragraph where it stands; nothing when it can carry all of it.
std::optional<QString> reading_refusal(shell::MainWindow& window);

// Runs the step; Back opens Rights, Continue Book Details.
void show_read_edition(shell::MainWindow& window, const Json& account);

}  // namespace evrelle::publish
