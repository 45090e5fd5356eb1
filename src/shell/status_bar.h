#pragma once

#include "common/json.h"

#include <QString>

class QFontMetrics;
#include <optional>
#include <string_view>

namespace evrelle::shell {

// A length in twips as inches: three decimals, trailing zeros and then a trailing point dropped
// (12240 gives "8.5", 15840 "11", 1080 "0.75").
QString inch_text(double twips);
// A goal of the manuscript's `writingGoals` ("manuscript" or "session") as a whole number of
// words; 0 when absent or not a number.
long long writing_goal(const Json& settings, std::string_view key);
// Whether any header or footer text of the settings holds the page-number token "{page}".
bool page_numbers_enabled(const Json& settings);

// What the status bar and the title describe of the active manuscript.
struct StatusInput {
    long long word_count = 0;
    long long session_start = 0;
    bool dirty = false;
    QString session_status;  // the session's own status text
    QString title;           // the file name of the path, else the manifest title
    QString document_type;   // "book" or "document"
    Json settings;
    bool dragging = false;                       // a mouse selection is being dragged
    std::optional<long long> selected_words;     // with a selection
    int page = 1;                                // of the caret, from 1
    int pages = 1;
    bool pages_counted = true;  // false while the rest of the book is still being laid out
};

struct StatusTexts {
    QString status;
    QString page_size;
    QString page_size_tip;
    QString margins;
    QString margin_tip;
    QString save_status;
    QString window_title;
};

StatusTexts status_texts(const StatusInput& input);

// `text` as it fits `width` pixels: whole, else cut after its last whole word that fits (a
// trailing " ·" dropped) and ended with "…"; only "…" when not even a word fits.
QString elided_status(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace evrelle::shell
