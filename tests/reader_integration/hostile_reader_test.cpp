// Comments and author actions from readers' devices against hostile input: the kept corpus
// (tests/fixtures/hostile/reader) and a passage too long to keep. Each ends with its message.
#include "common/error.h"
#include "common/json.h"
#include "reader_integration/records.h"
#include "support/hostile_corpus.h"

#include <gtest/gtest.h>
#include <map>

using namespace evrelle;
using namespace evrelle::reader;

namespace {

// What a transport gets from the bytes: the record, or the message that refused them. An
// "anchor" case holds a comment and the snapshot it must quote.
QString outcome(const QByteArray& bytes, const QString& name) {
    // Broken bytes end here, before a record is looked at. The cases that are nested too deep or
    // hold a lone surrogate get their message from this step.
    const auto value = parse_json(bytes);
    if (!value) return QStringLiteral("not JSON");
    try {
        // The start of the file name chooses the parser, and a name that fits neither prefix is
        // read as an author action. A new kind of case needs its own branch here.
        if (name.startsWith(QLatin1String("anchor")))
            Annotation::parse(value->at("annotation")).validate_anchor(value->at("snapshot"));
        else if (name.startsWith(QLatin1String("annotation")))
            Annotation::parse(*value);
        else
            CommentAction::parse(*value);
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("accepted");
}

}  // namespace

TEST(HostileReader, EveryKeptCaseEndsWithItsMessage) {
    // The control files must be accepted. They show that the refusals beside them come from the
    // one thing each file gets wrong, and not from a parser that refuses everything.
    const std::map<QString, QString> expected = {
        {"anchor-control.json", "accepted"},
        {"anchor-long-context.json", "Annotation does not match the authoritative snapshot"},
        {"annotation-control.json", "accepted"},
        {"annotation-extra-key.json", "Invalid annotation fields"},
        {"annotation-missing-key.json", "Invalid annotation fields"},
        {"annotation-wrong-types.json", "Expected an identifier"},
        {"annotation-boolean-offset.json", "Invalid offsets"},
        {"annotation-huge-offset.json", "Invalid offsets"},
        {"annotation-past-64-bits.json", "Invalid offsets"},
        {"annotation-unsigned-64-bits.json", "Invalid offsets"},
        {"annotation-not-an-object.json", "Invalid annotation fields"},
        {"annotation-deep-comment.json", "not JSON"},
        {"annotation-lone-surrogate.json", "not JSON"},
        {"action-control.json", "accepted"},
        {"action-reply-text-on-resolve.json", "Only reply actions may contain reply text"},
        {"action-boolean-author.json", "Expected an identifier"},
        {"action-deep.json", "not JSON"},
    };
    const auto files = evrelle::testing::hostile_files(QStringLiteral("reader"));
    // Equal sizes here and the name check in the loop together tie files and table one to one. A
    // file without an entry fails, and so does an entry whose file is gone.
    ASSERT_EQ(files.size(), expected.size());
    for (const auto& [name, bytes] : files) {
        // Stops the test with the file's name before at() could throw on a name the table lacks.
        ASSERT_TRUE(expected.count(name)) << name.toStdString();
        EXPECT_EQ(outcome(bytes, name), expected.at(name)) << name.toStdString();
    }
}

TEST(HostileReader, PassageLongerThanAManuscriptIsRefused) {
    // Begins with the accepted control annotation, so that only the passage and its end offset
    // differ from a good record.
    auto value = parse_json(evrelle::testing::hostile_files(QStringLiteral("reader")).at("annotation-control.json"));
    ASSERT_TRUE(value);
    (*value)["selected_text"] = std::string(MAX_CONTENT, 'x');
    (*value)["end_offset"] = MAX_CONTENT;
    // A passage of exactly MAX_CONTENT characters is still accepted; the limit itself is allowed.
    EXPECT_EQ(Annotation::parse(*value).selected_text().size(), MAX_CONTENT);
    (*value)["selected_text"] = std::string(MAX_CONTENT + 1, 'x');
    // One character more is refused. The end offset is left at MAX_CONTENT, yet the message is the
    // one about text, so the length of the passage is what stops it.
    EXPECT_EQ(outcome(QByteArray::fromStdString(value->dump()), QStringLiteral("annotation")),
              "Invalid text or text length");
}
