#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace accounttool {

// The options after the positional arguments: flags and options with one value.
struct Options {
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
};

// Throws UsageError for an unknown option or one without its value.
Options split(const QStringList& arguments, const QSet<QString>& flags, const QSet<QString>& valued);
void expect_count(const Options& options, qsizetype least, qsizetype most);

}  // namespace accounttool
