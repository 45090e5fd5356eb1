#pragma once
// The kept corpus of hostile inputs (tests/fixtures/hostile/, one folder per reader, written by
// its generate.py) and the nested texts that the tests of every JSON reader share.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <string>

namespace evrelle::testing {

inline QString hostile_folder(const QString& reader) {
    return QStringLiteral(EVRELLE_FIXTURES_DIR "/hostile/") + reader;
}

// Every file of a reader's folder, name to bytes.
inline std::map<QString, QByteArray> hostile_files(const QString& reader) {
    std::map<QString, QByteArray> files;
    const QDir folder(hostile_folder(reader));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
    }
    return files;
}

enum class Nesting { ARRAYS, OBJECTS, MIXED };

// `inner` inside `depth` levels of arrays, of one-member objects, or of both in turn.
inline std::string nested(int depth, Nesting kind, const std::string& inner = "0") {
    std::string opens, closes;
    opens.reserve(size_t(depth) * 5);
    closes.reserve(size_t(depth));
    for (int level = 0; level < depth; ++level) {
        const bool object = kind == Nesting::OBJECTS || (kind == Nesting::MIXED && level % 2 == 1);
        opens += object ? "{\"a\":" : "[";
        closes += object ? '}' : ']';
    }
    return opens + inner + std::string(closes.rbegin(), closes.rend());
}

}  // namespace evrelle::testing
