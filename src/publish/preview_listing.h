#pragma once
// What the Preview step shows, without widgets: the store listing's texts from the wizard's
// sections, the manuscript counts it quotes, the reading column's margins and the free-sample
// status line.
#include "common/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::publish {

struct StoreListing {
    QString title;
    QString subtitle;
    QString byline;
    QString series;
    QStringList chips;
    QString price;  // empty: no price line
    bool unreleased = false;
    QString blurb;
    QStringList content;  // the lines under "Content information"
    std::vector<std::pair<QString, QString>> metadata;  // row title, value
};

// The listing of the wizard's sections (by draft key) for a manuscript of `words` words and
// `chapters` chapters.
StoreListing store_listing(const Json& sections, long long words, int chapters);

// Words: runs of letters, digits, underscores, apostrophes and hyphens that begin and end with a
// letter, digit or underscore.
long long preview_word_count(const QString& text);
// The raw paragraph records that open a chapter.
int chapter_count(const Json& raw_blocks);
// "young_adult" as "Young Adult"; "/" spaced for category names.
QString capitalised_words(QString text);
// Each side margin of a reading view `width` pixels wide, so its column is at most 820 wide.
int reading_margin(int width);

// The free-sample strip's text for a reading stream and a saved boundary.
QString sample_status(const Json& blocks, const Json& boundary);

}  // namespace evrelle::publish
