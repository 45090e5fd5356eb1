/*
 * Checks what a Read edition must satisfy to be accepted: the canonical JSON its digests rest on,
 * the ids derived from names, and the order and wording of the package checks. A builder makes a
 * sound archive in memory and lets each case spoil one after its digests are set. A second round
 * runs archives kept as fixture files against the same validator, matched by file name.
 */
#include "common/error.h"
#include "common/json_value_error.h"
#include "common/reading_edition.h"
#include "common/storage/zip.h"
#include "support/hostile_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace evrelle;
using namespace evrelle::reading_edition;

namespace {

// Gives the sentence of the refusal, or an empty string for an accepted archive. The tables write
// acceptance as "", which Qt treats as equal to the null string returned here.
QString refusal(const QByteArray& archive) {
    try {
        validate_package(archive);
        return {};
    } catch (const Error& error) {
        return error.message();
    }
}

// A sound edition: its entries, and a manifest made the way the builder makes it. `change` may
// alter either after the digests and the version are set, as someone editing the file would.
struct Edition {
    std::map<std::string, QByteArray> entries{
        {"content.html", "<p>Once upon a time</p>"},
        {"content.json", canonical(Json{{"structureVersion", 2}, {"blocks", Json::array()}})},
        {"cover.png", QByteArray("\x89PNG\r\n\x1a\nnot decoded by the check", 32)},
    };
    Json manifest{{"formatVersion", 1}, {"visibility", "test"}, {"availability", "private"}, {"title", "Zoë"},
                  {"readEdition", {{"paragraphIndentEm", 1.35}, {"titleSize", 2.0}}}};

    // Works on copies of the entries and the manifest, so one Edition can serve many cases without
    // one change reaching the next.
    QByteArray build(const std::function<void(std::map<std::string, QByteArray>&, Json&)>& change = {}) const {
        std::map<std::string, QByteArray> files = entries;
        Json listed = manifest;
        for (const auto& [name, bytes] : files) listed["files"][name] = sha(bytes).toStdString();
        listed["contentSha256"] = listed["files"]["content.html"];
        // The version is the digest of the manifest as it stands at this point, without version
        // and createdAt. Setting either of them earlier would change the digest and make the sound
        // edition fail.
        listed["version"] = sha(canonical(listed)).toStdString();
        listed["createdAt"] = "2026-12-16T01:00:00.123456+00:00";
        if (change) change(files, listed);
        // Added after the digests are taken: the manifest cannot list its own digest, and this way
        // it carries the changes made to it.
        files["manifest.json"] = canonical(listed);
        evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
        // Entries are stored uncompressed, as the validator refuses compressed ones.
        for (const auto& [name, bytes] : files) writer.add(name, bytes, evrelle::zip::Method::store);
        return writer.finish();
    }
};

}  // namespace

TEST(ReadingEdition, CanonicalJson) {
    // Keys come out sorted, whole doubles lose their fraction (2.0 becomes 2), and text beyond
    // ASCII stays as UTF-8. Control characters below 0x20 are escaped, while 0x7f passes through
    // as it is.
    const std::pair<Json, const char*> cases[] = {
        {Json{{"b", 1}, {"a", {{"d", Json::array({2.0, 1.35, nullptr})}, {"c", true}}}},
         R"({"a":{"c":true,"d":[2,1.35,null]},"b":1})"},
        {Json("Zoë — “quoted” 𝄞"), "\"Zoë — “quoted” 𝄞\""},
        {Json("a\"b\\c\n\r\t\b\f\x01\x1f\x7f"), "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
        {Json::array({-3.0, 0.1, 1e-05, 123456.789}), "[-3,0.1,1e-05,123456.789]"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(canonical(value).toStdString(), expected) << value.dump();
    for (const double refused : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(canonical(Json{{"x", Json::array({refused})}}), JsonValueError);
    }
}

TEST(ReadingEdition, PublicationIdIsTheNamedUuid) {
    // Reference values from an independent version 5 UUID implementation.
    EXPECT_EQ(publication_id("6f1c2e4a-8b3d-4c5e-9f7a-1b2c3d4e5f60"), "dd7eb28f-3431-5477-9d4f-19018fb5d3ff");
    // Letters outside ASCII make this value depend on how the name is turned into bytes, so it
    // fixes the encoding as well.
    EXPECT_EQ(publication_id(QStringLiteral("Zoë’s book")), "464a1a94-566d-57ee-ae25-381d69c8f8cf");
}

TEST(ReadingEdition, ValidationChecksInOrder) {
    const Edition edition;
    using Change = std::function<void(std::map<std::string, QByteArray>&, Json&)>;
    // Several cases break more than one rule, and the expected sentence shows which check comes
    // first. Swapping contentSha256 or raising formatVersion also spoils the version, yet their
    // own sentences win, so the version is compared after them. The oversized cover also has a
    // wrong digest, but the size is judged before it. A version that is a number counts as a
    // mismatch, not as a type error.
    const std::pair<Change, const char*> cases[] = {
        {{}, ""},
        {[](auto&, Json& m) { m["title"] = "Edited"; }, "Publication version mismatch."},
        {[](auto&, Json& m) { m["version"] = 7; }, "Publication version mismatch."},
        {[](auto& f, Json&) { f["cover.png"] = "other bytes"; }, "Publication checksum mismatch."},
        {[](auto& f, Json&) { f["assets/extra.png"] = "x"; }, "Unexpected files in publication."},
        {[](auto& f, Json& m) { f.erase("cover.png"); m["files"].erase("cover.png"); }, "Publication is incomplete."},
        {[](auto&, Json& m) { m["contentSha256"] = m["files"]["content.json"]; }, "Publication content checksum mismatch."},
        {[](auto&, Json& m) { m["formatVersion"] = 2; }, "Unsupported publication format."},
        {[](auto&, Json& m) { m["visibility"] = "public"; }, "Unsupported publication format."},
        {[](auto&, Json& m) { m.erase("contentSha256"); }, "Unsupported publication format."},
        {[](auto&, Json& m) { m["files"] = Json::array(); }, "Unsupported publication format."},
        {[](auto& f, Json&) { f["a b.png"] = "x"; }, "Unsupported publication entry."},
        {[](auto& f, Json&) { f["cover.png"] = QByteArray(MAX_PACKAGE, 'x'); },
         "The private test edition exceeds the 12 MiB package limit."},
    };
    for (const auto& [change, expected] : cases) EXPECT_EQ(refusal(edition.build(change)), expected) << expected;

    // The untouched edition passes, and the manifest comes back with its values intact.
    const Json manifest = validate_package(edition.build());
    EXPECT_EQ(manifest["readEdition"]["paragraphIndentEm"], 1.35);
    EXPECT_EQ(json_text(manifest, "title"), QStringLiteral("Zoë"));
}

TEST(ReadingEdition, HostileArchivesAreRefusedWithTheirSentence) {
    const char* damaged = "The publication file is damaged or is not a Read edition.";
    // The control archive must be accepted, so a validator that refused everything would fail
    // here. Broken zip structure shares one sentence, while a bad entry list, a forbidden entry
    // and an unusable manifest each have their own.
    const std::map<QString, QString> expected{
        {"control.pmr", ""},
        {"not-a-zip.pmr", damaged},
        {"truncated.pmr", damaged},
        {"local-name-differs.pmr", damaged},
        {"local-flags-differ.pmr", damaged},
        {"data-descriptor.pmr", damaged},
        {"zip64-size.pmr", damaged},
        {"crc-mismatch.pmr", damaged},
        {"directory-past-end.pmr", damaged},
        {"count-lies.pmr", "Invalid publication file list."},
        {"too-many-entries.pmr", "Invalid publication file list."},
        {"duplicate-names.pmr", "Invalid publication file list."},
        {"compressed-entry.pmr", "Unsupported publication entry."},
        {"encrypted-entry.pmr", "Unsupported publication entry."},
        {"unsafe-name.pmr", "Unsupported publication entry."},
        {"no-manifest.pmr", "Unsupported publication format."},
        {"manifest-not-an-object.pmr", "Unsupported publication format."},
        {"manifest-deep.pmr", "Unsupported publication format."},
    };
    const std::map<QString, QByteArray> corpus = evrelle::testing::hostile_files("pmr");
    // With equal counts and each name looked up below, no archive goes unjudged and no expectation
    // is left without its file.
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [name, bytes] : corpus) {
        ASSERT_TRUE(expected.count(name)) << name.toStdString();
        EXPECT_EQ(refusal(bytes), expected.at(name)) << name.toStdString();
    }
}
