/*
 * Gives the commands their shared footing: one command list, whole-file reading and writing, JSON
 * parsing and the text forms of the output. Failures to read, write or parse are thrown as Error
 * with the path in the message, while wrong arguments end the process through usage_error. A
 * manuscript record is parsed in entry order and written back in that order.
 */
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace evrelle::pmqtool {

// The list is created on the first call, so an object initialised at start-up in another source
// file can add to it whatever the order of initialisation.
std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

Json read_json_file(const QString& path) {
    const std::optional<Json> value = parse_json(read_file(path));
    if (!value) throw Error(QStringLiteral("%1 is not JSON").arg(path));
    return *value;
}

void write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as a failure too. Opening for writing empties an existing file first,
    // so its old content is gone even if the write then fails.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void print(const QByteArray& text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
}

model::ProjectRecord read_record(const QString& path) {
    const QByteArray bytes = read_file(path);
    const std::optional<OrderedJson> value =
        parse_ordered_json(std::string_view(bytes.constData(), size_t(bytes.size())), model::RECORD_JSON_DEPTH);
    if (!value) throw Error(QStringLiteral("%1 is not JSON").arg(path));
    return model::record_from_json(*value);
}

QByteArray record_text(const model::ProjectRecord& project) {
    // Unsorted so that `extra` keeps its entry order: the form's other keys were inserted sorted,
    // so this changes nothing else.
    return ordered_text(model::record_to_json(project));
}

QByteArray ordered_text(const OrderedJson& value) {
    return QByteArray::fromStdString(write_json(value, JsonStyle::canonical_in_order()));
}

QByteArray sorted_text(const Json& value) { return QByteArray::fromStdString(write_json(value)); }

// Does not return, so callers need no return after it; the exit code is 2.
void usage_error(const char* usage) {
    std::fprintf(stderr, "usage: pmqtool %s\n", usage);
    std::exit(2);
}

}  // namespace evrelle::pmqtool
