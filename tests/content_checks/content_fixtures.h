#pragma once
// The small test lexicon of the content-check tests (tests/fixtures/content_checks), kept apart
// from the shipped one so that vocabulary changes never break the engine's tests.

#include "common/json.h"
#include "common/json_writer.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::testing {

inline QString test_lexicon_path() { return QStringLiteral(EVRELLE_FIXTURES_DIR "/content_checks/test_lexicon.json"); }

inline OrderedJson test_lexicon() {
    QFile file(test_lexicon_path());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::optional<OrderedJson> lexicon = parse_ordered_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    EXPECT_TRUE(lexicon.has_value());
    return lexicon.value_or(OrderedJson::object());
}

// Writes a lexicon variant into the folder under a fresh name and returns its path.
inline QString write_lexicon(const QTemporaryDir& folder, const OrderedJson& lexicon) {
    static int written = 0;
    const QString path = folder.filePath(QStringLiteral("lexicon-%1.json").arg(++written));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    JsonStyle style = JsonStyle::ordinary();
    style.ensure_ascii = false;
    file.write(QByteArray::fromStdString(write_json(lexicon, style)));
    return path;
}

}  // namespace evrelle::testing
