/*
 * Sorts a command's arguments into flags, options with a value and positional ones in a single
 * pass, and checks how many positional ones there are.
 */
#include "arguments.h"

#include "calls.h"

namespace accounttool {

Options split(const QStringList& arguments, const QSet<QString>& flags, const QSet<QString>& valued) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (flags.contains(argument)) {
            options.flags.insert(argument);
        } else if (valued.contains(argument)) {
            if (i + 1 >= arguments.size()) throw UsageError{argument + QStringLiteral(" needs a value")};
            // The next argument is taken as it stands, even if it starts with --, and a repeated
            // option keeps its last value.
            options.values[argument] = arguments[++i];
        } else if (argument.startsWith(QStringLiteral("--"))) {
            // Hence a positional argument cannot start with --, while -5 can be one.
            throw UsageError{QStringLiteral("unknown option ") + argument};
        } else {
            options.positional << argument;
        }
    }
    return options;
}

void expect_count(const Options& options, qsizetype least, qsizetype most) {
    if (options.positional.size() < least || options.positional.size() > most) throw UsageError{QStringLiteral("wrong number of arguments")};
}

}  // namespace accounttool
