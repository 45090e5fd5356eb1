// The strict reader of returned copies: paragraphs, bookmarks, comment marks, comments, and the
// refusals of hostile or ambiguous packages.
#include "copies_fixture.h"
#include "support/hostile_corpus.h"
#include "support/test_support.h"
#include "model/storage/archive_preflight.h"
#include "word/copies/returned_copy.h"

#include <gtest/gtest.h>

namespace evrelle::editing_copies {
namespace {

using testing::returned_docx;

QByteArray para(const QByteArray& inner) { return "<w:p>" + inner + "</w:p>"; }
QByteArray run(const QByteArray& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
QByteArray comment(const QByteArray& id, const QByteArray& inner = "<w:p><w:r><w:t>Note</w:t></w:r></w:p>",
                   const QByteArray& attributes = " w:author=\"Ed\"") {
    return "<w:comment w:id=\"" + id + "\"" + attributes + ">" + inner + "</w:comment>";
}

TEST(ReturnedCopy, ParagraphTextAndBookmarks) {
    const QByteArray body =
        para("<w:bookmarkStart w:id=\"0\" w:name=\"Evrelle_0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D\"/>" + run("A\xF0\x9F\x98\x80") +
             "<w:r><w:tab/><w:br/><w:softHyphen/></w:r>"
             "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
             "<w:ins>" + run("new") + "</w:ins>"
             "<w:r><w:drawing><w:txbxContent>" + para(run("box")) + "</w:txbxContent></w:drawing></w:r>") +
        "<w:tbl><w:tr><w:tc>" +
        para("<w:bookmarkStart w:name=\"Evrelle_{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e}\"/>" + run("cell")) +
        "</w:tc></w:tr></w:tbl>" +
        "<w:sdt><w:sdtContent>" + para(run("control")) + "</w:sdtContent></w:sdt>" +
        "<w:del>" + para(run("deleted paragraph")) + "</w:del>" +
        para("<w:bookmarkStart w:name=\"Evrelle_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d\"/>"
             "<w:bookmarkStart w:name=\"Evrelle_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4e\"/>" + run("merged")) +
        para("<w:bookmarkStart w:name=\"Evrelle_chapter\"/>" + run("named"));
    const ReturnedCopy copy = read_docx_bytes(returned_docx(body));
    ASSERT_EQ(copy.paragraphs.size(), 5u);
    EXPECT_EQ(copy.paragraphs[0].text, QString::fromUtf8("A\xF0\x9F\x98\x80\t\n\u00ADnew\uFFFC"));
    EXPECT_EQ(copy.paragraphs[0].block_id, QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    EXPECT_EQ(copy.paragraphs[1].block_id, QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e"));
    EXPECT_EQ(copy.paragraphs[2].text, QStringLiteral("control"));
    EXPECT_EQ(copy.paragraphs[3].block_id, std::nullopt);  // two paragraphs merged by the reviewer
    EXPECT_EQ(copy.paragraphs[4].block_id, std::nullopt);
    EXPECT_FALSE(copy.metadata);
}

TEST(ReturnedCopy, CommentPositions) {
    // Offsets count code points: the emoji is one.
    const QByteArray body =
        para(run("\xF0\x9F\x98\x80" "ab") + "<w:commentRangeStart w:id=\"1\"/>" + run("cd") + "<w:commentRangeEnd w:id=\"1\"/>" +
             "<w:r><w:commentReference w:id=\"2\"/></w:r>" + "<w:commentRangeStart w:id=\"3\"/>") +
        para(run("x") + "<w:del><w:r><w:commentReference w:id=\"4\"/></w:r></w:del>" + "<w:commentRangeStart w:id=\"5\"/>") +
        para("<w:commentRangeEnd w:id=\"5\"/>") + para("<w:commentRangeEnd w:id=\"3\"/>");
    const QByteArray comments = comment("1") + comment("2", "") + comment("3", "<w:p/><w:p/>") + comment("4") +
                                comment("5") + comment("6", para(run("left")), " w:author=\"\" w:initials=\"JS\"");
    const ReturnedCopy copy = read_docx_bytes(returned_docx(body, comments));
    ASSERT_EQ(copy.comments.size(), 6u);
    const auto& c = copy.comments;
    EXPECT_EQ(c[0].start, Position(0, 3));
    EXPECT_EQ(c[0].end, Position(0, 5));
    EXPECT_EQ(c[0].reviewer, QStringLiteral("Ed"));
    EXPECT_EQ(c[1].start, Position(0, 5));  // a point at the reference mark
    EXPECT_EQ(c[1].end, Position(0, 5));
    EXPECT_EQ(c[1].text, QStringLiteral("(Empty editor comment)"));
    EXPECT_EQ(c[2].text, QStringLiteral("\n"));
    EXPECT_EQ(c[2].start, Position(0, 5));
    EXPECT_EQ(c[2].end, Position(3, 0));
    EXPECT_EQ(c[3].start, std::nullopt);  // its mark lies in deleted text
    EXPECT_EQ(copy.paragraphs[1].unsafe, std::set<QString>{QStringLiteral("4")});
    EXPECT_EQ(c[4].start, Position(1, 1));
    EXPECT_EQ(c[5].reviewer, QStringLiteral("JS"));  // an empty author counts as absent
    EXPECT_EQ(c[5].start, std::nullopt);
}

TEST(ReturnedCopy, EndBeforeStartHasNoPosition) {
    QByteArray body;
    for (int i = 0; i < 6; ++i)
        body += para(run("p") + (i == 5 ? "<w:commentRangeStart w:id=\"1\"/>" : i == 3 ? "<w:commentRangeEnd w:id=\"1\"/>" : ""));
    const ReturnedCopy copy = read_docx_bytes(returned_docx(body, comment("1")));
    EXPECT_EQ(copy.comments[0].start, std::nullopt);
    EXPECT_EQ(copy.comments[0].end, std::nullopt);
}

TEST(ReturnedCopy, RepliesAndMissingIds) {
    const QByteArray comments = comment("1", "<w:p w14:paraId=\"AA\"/>") + comment("2", "<w:p w14:paraId=\"BB\"/>") +
                                "<w:comment w:author=\"X\"><w:p/></w:comment>";
    const QByteArray extended = "<?xml version=\"1.0\"?><w15:commentsEx " + testing::WORD_NAMESPACES +
                                "><w15:commentEx w15:paraId=\"AA\"/><w15:commentEx w15:paraId=\"BB\" w15:paraIdParent=\"AA\"/>"
                                "</w15:commentsEx>";
    const ReturnedCopy copy = read_docx_bytes(returned_docx(para(run("t")), comments, {{"word/commentsExtended.xml", extended}}));
    ASSERT_EQ(copy.comments.size(), 2u);
    EXPECT_EQ(copy.comments[0].id, QStringLiteral("1"));
    EXPECT_TRUE(copy.comments[1].id.startsWith(QStringLiteral("missing-")));
    EXPECT_EQ(read_docx_bytes(returned_docx(para(run("t")), comments, {{"word/commentsExtended.xml", extended}})).comments[1].id,
              copy.comments[1].id);

    // A damaged thread part only means replies read as comments.
    const ReturnedCopy damaged = read_docx_bytes(returned_docx(para(run("t")), comments, {{"word/commentsExtended.xml", "<broken"}}));
    EXPECT_EQ(damaged.comments.size(), 3u);
}

TEST(ReturnedCopy, IdentityIsRead) {
    const QByteArray custom = testing::custom_xml(testing::identity_property("{&quot;id&quot;: &quot;x&quot;, &quot;formatVersion&quot;: 1}"));
    const ReturnedCopy copy = read_docx_bytes(returned_docx(para(run("t")), {}, {{"docProps/custom.xml", custom}}));
    ASSERT_TRUE(copy.metadata);
    EXPECT_EQ((*copy.metadata)["id"], "x");
}

std::string deep_xml(int depth) {
    std::string opens, closes;
    for (int i = 0; i < depth; ++i) {
        opens += "<w:sdt>";
        closes += "</w:sdt>";
    }
    return opens + closes;
}

TEST(ReturnedCopy, HostilePackagesAreRefused) {
    using testing::custom_relationship;
    using testing::relationships_xml;
    const QByteArray body = para(run("t"));
    const QByteArray doctype = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><x/>";
    std::map<std::string, QByteArray> many;
    for (int i = 0; i <= 10000; ++i) many["f" + std::to_string(i)] = {};
    many["word/document.xml"] = testing::document_xml(body);
    const struct {
        const char* label;
        QByteArray docx;
        const char* sentence;
    } cases[] = {
        {"not a zip", "PK not really", UNREADABLE_DOCX},
        {"no document", testing::zip_of({{"word/other.xml", "<x/>"}}), "This DOCX is missing a required document component."},
        {"no body", testing::zip_of({{"word/document.xml", "<w:document " + testing::WORD_NAMESPACES + "/>"}}),
         "This file has no Word document body."},
        {"malformed", testing::zip_of({{"word/document.xml", "<w:document"}}), UNREADABLE_DOCX},
        {"10,000 deep", returned_docx(QByteArray::fromStdString(deep_xml(10000))), UNREADABLE_DOCX},
        {"257 deep", returned_docx(QByteArray::fromStdString(deep_xml(255))), UNREADABLE_DOCX},
        {"doctype in document", testing::zip_of({{"word/document.xml", doctype}}), model::XML_DECLARATIONS_MESSAGE},
        {"doctype in a named part",
         returned_docx(body, {}, {{"_rels/.rels", relationships_xml(custom_relationship("docProps/x.dat"))}, {"docProps/x.dat", doctype}}),
         "This DOCX contains unsupported XML declarations."},
        {"external", returned_docx(body, {}, {{"_rels/.rels", relationships_xml(custom_relationship("http://x/y", "TargetMode=\"External\""))}}),
         "This DOCX has ambiguous or external review data."},
        {"two identities",
         returned_docx(body, {}, {{"_rels/.rels", relationships_xml(custom_relationship("a.xml") + custom_relationship("b.xml"))}}),
         "This DOCX has ambiguous or external review data."},
        {"climbing", returned_docx(body, {}, {{"_rels/.rels", relationships_xml(custom_relationship("docProps/../../custom.xml"))}}),
         "This DOCX contains an invalid review component path."},
        {"backslash", returned_docx(body, {}, {{"_rels/.rels", relationships_xml(custom_relationship("docProps\\custom.xml"))}}),
         "This DOCX contains an invalid review component path."},
        {"conflicting identity",
         returned_docx(body, {}, {{"docProps/custom.xml", testing::custom_xml(testing::identity_property("{}") + testing::identity_property("{}"))}}),
         "This file contains conflicting Evrelle identification."},
        {"damaged identity", returned_docx(body, {}, {{"docProps/custom.xml", testing::custom_xml(testing::identity_property("[1]"))}}),
         "The Evrelle identification is damaged."},
        {"malformed identity", returned_docx(body, {}, {{"docProps/custom.xml", testing::custom_xml(testing::identity_property("{"))}}),
         UNREADABLE_DOCX},
        {"deep identity",
         returned_docx(body, {}, {{"docProps/custom.xml",
                                   testing::custom_xml(testing::identity_property(QByteArray::fromStdString(
                                       testing::nested(300, testing::Nesting::ARRAYS))))}}),
         UNREADABLE_DOCX},
        {"repeated comment id", returned_docx(body, comment("1") + comment("1")),
         "This DOCX repeats a comment identifier. Ask the reviewer to save a fresh copy."},
        {"10,001 entries", testing::zip_of(many), model::LIMITS_MESSAGE},
    };
    for (const auto& item : cases)
        EXPECT_EQ(testing::error_of([&] { read_docx_bytes(item.docx); }), QString::fromUtf8(item.sentence)) << item.label;
}

TEST(ReturnedCopy, OversizedPartIsRefusedBeforeReading) {
    const QByteArray big(qsizetype(model::MAX_XML_ENTRY_BYTES) + 1, ' ');
    const QByteArray docx = returned_docx(para(run("t")), {},
                                          {{"_rels/.rels", testing::relationships_xml(testing::custom_relationship("docProps/big.dat"))},
                                           {"docProps/big.dat", big}});
    EXPECT_EQ(testing::error_of([&] { read_docx_bytes(docx); }), QStringLiteral("This DOCX component is too large to read safely."));
}

TEST(ReturnedCopy, KeptCorpus) {
    const std::map<QString, const char*> outcomes = {
        {"control.docx", "(no error)"},
        {"not-a-zip.docx", UNREADABLE_DOCX},
        {"no-body.docx", "This file has no Word document body."},
        {"deep-elements.docx", UNREADABLE_DOCX},
        {"doctype-document.docx", model::XML_DECLARATIONS_MESSAGE},
        {"doctype-named-dat.docx", "This DOCX contains unsupported XML declarations."},
        {"external-identity.docx", "This DOCX has ambiguous or external review data."},
        {"two-identities.docx", "This DOCX has ambiguous or external review data."},
        {"climbing-target.docx", "This DOCX contains an invalid review component path."},
        {"backslash-target.docx", "This DOCX contains an invalid review component path."},
        {"conflicting-identity.docx", "This file contains conflicting Evrelle identification."},
        {"damaged-identity.docx", "The Evrelle identification is damaged."},
        {"deep-identity.docx", UNREADABLE_DOCX},
        {"repeated-comment.docx", "This DOCX repeats a comment identifier. Ask the reviewer to save a fresh copy."},
    };
    const auto files = testing::hostile_files(QStringLiteral("docx"));
    EXPECT_EQ(files.size(), outcomes.size());
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(outcomes.count(name)) << name.toStdString();
        EXPECT_EQ(testing::error_of([&bytes = bytes] { read_docx_bytes(bytes); }), QString::fromUtf8(outcomes.at(name))) << name.toStdString();
    }
}

}  // namespace
}  // namespace evrelle::editing_copies
