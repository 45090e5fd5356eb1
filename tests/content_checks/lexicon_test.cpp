// The lexicon reader: every refusal with its exact sentence, in file order, on variants of the
// small test lexicon; error positions counted in characters; the kept hostile files.
#include "content_checks/lexicon.h"
#include "content_checks/content_fixtures.h"
#include "support/hostile_corpus.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::content_checks;
using evrelle::testing::test_lexicon;
using evrelle::testing::write_lexicon;

namespace {

// Turns loading into one comparable value: the message of a ContentLexiconError, or a null QString
// when load_lexicon accepts the file. Qt compares null and empty strings as equal, so acceptance
// matches an expected message without text. An exception of another type is not caught here; it
// leaves the helper and GoogleTest reports it as a failure.
QString refusal(const QString& path) {
    try {
        load_lexicon(path);
        return {};
    } catch (const ContentLexiconError& error) {
        return error.message();
    }
}

// Returns a reference into the lexicon passed in, so assigning to the result or erasing from it
// changes that lexicon. The non-const operator[] of nlohmann JSON inserts a missing key instead of
// failing: a misspelled category or concept would quietly add an entry, and the variant would no
// longer touch the rule it names.
OrderedJson& rule(OrderedJson& lexicon, const char* category, const char* concept_name, size_t index = 0) {
    return lexicon["categories"][category]["concepts"][concept_name][index];
}

}  // namespace

TEST(ContentLexicon, VariantsAreRefusedWithTheirSentence) {
    using Edit = std::function<void(OrderedJson&)>;
    // The edit works in place on a lexicon of its own, and the message is compared whole, so one
    // changed word or full stop in the loader's sentence breaks the case.
    struct Case {
        const char* name;
        Edit edit;
        const char* message;  // empty: accepted
    };
    // Some rows hold two faults to pin down which check comes first: schema 3 with a bound of 5000
    // reports the schema, and matchType is reported before supportScope although the edit sets
    // supportScope first. Other rows sit on a limit. Bounds are cut toward zero before the range
    // check, so 1000.9 becomes 1000 and -0.5 becomes 0, and both pass, while 1001 is refused.
    // 1e300 fits no integer type, and converting it with a plain cast would be undefined in C++,
    // so the range has to be judged on the number itself.
    const Case cases[] = {
        {"as shipped", [](OrderedJson&) {}, ""},
        {"schema 3", [](OrderedJson& l) { l["schemaVersion"] = 3; }, "Unsupported lexicon schema version; content check is unavailable."},
        {"schema text", [](OrderedJson& l) { l["schemaVersion"] = "4"; }, "Unsupported lexicon schema version; content check is unavailable."},
        {"schema flag", [](OrderedJson& l) { l["schemaVersion"] = true; }, "Unsupported lexicon schema version; content check is unavailable."},
        {"schema 4.0", [](OrderedJson& l) { l["schemaVersion"] = 4.0; }, ""},
        {"blank version", [](OrderedJson& l) { l["lexiconVersion"] = "   "; }, "Lexicon requires a nonempty version."},
        {"null version", [](OrderedJson& l) { l["lexiconVersion"] = nullptr; }, "Lexicon requires a nonempty version."},
        {"context 0", [](OrderedJson& l) { l["matching"]["contextCharacters"] = 0; }, ""},
        {"context 1001", [](OrderedJson& l) { l["matching"]["contextCharacters"] = 1001; }, "Invalid matching bound: contextCharacters."},
        {"merge 1000.9 cut to 1000", [](OrderedJson& l) { l["matching"]["nearbyMergeCharacters"] = 1000.9; }, ""},
        {"merge -0.5 cut to 0", [](OrderedJson& l) { l["matching"]["nearbyMergeCharacters"] = -0.5; }, ""},
        {"merge 1e300", [](OrderedJson& l) { l["matching"]["nearbyMergeCharacters"] = 1e300; }, "Invalid matching bound: nearbyMergeCharacters."},
        {"bound after schema", [](OrderedJson& l) { l["matching"]["contextCharacters"] = 5000; l["schemaVersion"] = 3; },
         "Unsupported lexicon schema version; content check is unavailable."},
        {"bound a flag", [](OrderedJson& l) { l["matching"]["contextCharacters"] = true; }, "Invalid matching bound: contextCharacters must be a number."},
        {"bound null", [](OrderedJson& l) { l["matching"]["nearbyMergeCharacters"] = nullptr; }, "Invalid matching bound: nearbyMergeCharacters must be a number."},
        {"matching a list", [](OrderedJson& l) { l["matching"] = OrderedJson::array(); }, "Evrelle content safety lexicon matching settings must be a JSON object."},
        {"no categories", [](OrderedJson& l) { l["categories"] = OrderedJson::object(); }, "Lexicon has no categories."},
        {"category a list", [](OrderedJson& l) { l["categories"]["abuse"] = OrderedJson::array(); }, "Category 'abuse' must be an object."},
        {"concepts missing", [](OrderedJson& l) { l["categories"]["abuse"].erase("concepts"); }, "Category 'abuse' has no concepts object."},
        {"empty concepts", [](OrderedJson& l) { l["categories"]["abuse"]["concepts"] = OrderedJson::object(); }, ""},
        {"rules an object", [](OrderedJson& l) { l["categories"]["abuse"]["concepts"]["bullying"] = OrderedJson::object(); }, "Rules for abuse.bullying must be a list."},
        {"blank term", [](OrderedJson& l) { rule(l, "abuse", "bullying")["term"] = " \t"; }, "Invalid rule in abuse.bullying; every rule needs a string term."},
        {"rule not an object", [](OrderedJson& l) { rule(l, "abuse", "bullying") = "stab"; }, "Invalid rule in abuse.bullying; every rule needs a string term."},
        {"youth null", [](OrderedJson& l) { rule(l, "abuse", "bullying")["youthHandling"] = nullptr; }, "Invalid youthHandling in abuse.bullying: stab."},
        {"youth missing", [](OrderedJson& l) { rule(l, "abuse", "bullying").erase("youthHandling"); }, ""},
        {"scope unknown", [](OrderedJson& l) { rule(l, "violence", "torture")["supportScope"] = "chapter"; }, "Invalid supportScope in violence.torture: tortured."},
        {"enumerations in order", [](OrderedJson& l) { auto& r = rule(l, "abuse", "bullying"); r["supportScope"] = 1; r["matchType"] = "x"; },
         "Invalid matchType in abuse.bullying: stab."},
        {"blank alias", [](OrderedJson& l) { rule(l, "violence", "assault")["aliases"].push_back(" "); }, "Invalid aliases in violence.assault."},
        {"hints null", [](OrderedJson& l) { rule(l, "violence", "assault")["contextHints"] = nullptr; }, "Invalid contextHints in violence.assault."},
        {"empty group", [](OrderedJson& l) { rule(l, "substances", "intoxication")["supportAllWithin120"].push_back(OrderedJson::array()); },
         "Invalid support cue groups in substances.intoxication."},
        {"contextual without cues", [](OrderedJson& l) { rule(l, "violence", "torture")["supportWithin120"] = OrderedJson::array(); },
         "Contextual rule has no support: violence.torture."},
        {"contextual with one group of one cue", [](OrderedJson& l) {
             // Has to be a reference; with a plain auto the two assignments would change a copy
             // and leave the lexicon as it was.
             auto& r = rule(l, "violence", "torture");
             // Emptying this list alone gets the rule refused, as the row above shows. What makes
             // this variant acceptable is therefore the group added next: one group with one cue
             // is enough support.
             r["supportWithin120"] = OrderedJson::array();
             // Parsed from text so that the value is surely a list holding a list. Nested braces
             // around a single element are ambiguous in nlohmann JSON and may collapse into fewer
             // levels.
             r["supportAllWithin120"] = OrderedJson::parse(R"([["prisoner"]])");
         }, ""},
        {"unknown source", [](OrderedJson& l) { rule(l, "violence", "assault")["sources"].push_back("elsewhere"); }, "Unknown research source in violence.assault."},
        {"no sources listed", [](OrderedJson& l) { l.erase("researchSources"); }, "Unknown research source in violence.assault."},
        {"trigger missing", [](OrderedJson& l) { rule(l, "abuse", "bullying").erase("triggerType"); }, "Invalid or missing triggerType in abuse.bullying."},
        {"trigger unknown", [](OrderedJson& l) { rule(l, "abuse", "bullying")["triggerType"] = "strong"; }, "Invalid or missing triggerType in abuse.bullying."},
        {"first failing rule decides", [](OrderedJson& l) {
             // This fault alone would be refused with a triggerType sentence, yet the one in
             // violence.weapons is reported. Which fault the edit makes first does not count.
             rule(l, "abuse", "bullying").erase("triggerType");
             rule(l, "violence", "weapons")["tags"] = "x";
         }, "Invalid tags in violence.weapons."},
        {"global exclusions after concepts", [](OrderedJson& l) {
             // Paired with a broken rule in another category: the exclusions of violence are
             // reported before the missing triggerType in abuse.bullying.
             l["categories"]["violence"]["globalExclusions"] = OrderedJson::array({""});
             rule(l, "abuse", "bullying").erase("triggerType");
         }, "Invalid exclusions in category violence."},
        {"global exclusions null", [](OrderedJson& l) { l["categories"]["abuse"]["globalExclusions"] = nullptr; }, "Invalid exclusions in category abuse."},
    };
    // One folder serves the whole loop; QTemporaryDir deletes it with its contents when the test
    // ends.
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the edits do not pile up and a refusal can only come
        // from the current edit.
        OrderedJson lexicon = test_lexicon();
        c.edit(lexicon);
        EXPECT_EQ(refusal(write_lexicon(folder, lexicon)), QString::fromUtf8(c.message));
    }
}

// Covers what can go wrong before the settings and rules are looked at: finding the file, reading
// and decoding it, parsing it, and the type of its root.
TEST(ContentLexicon, FilesThatAreNoLexicon) {
    QTemporaryDir folder;
    // Writes the raw bytes and returns the path. The QFile is destroyed when the lambda returns,
    // which flushes and closes it before refusal opens the same path.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and would
        // not compile in a lambda that returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    const QString missing = folder.filePath(QStringLiteral("missing.json"));
    EXPECT_EQ(refusal(missing), QStringLiteral("Evrelle content safety lexicon was not found at %1. Expected "
                                               "resources/content_safety_lexicon.json beside content_checker.").arg(missing));
    // The byte e9 is "é" in Latin-1, but in UTF-8 it announces two continuation bytes, and a
    // quotation mark follows instead. Only the start of the sentence is compared; the rest is left
    // open.
    EXPECT_TRUE(refusal(write("latin1.json", "{\"a\": \"caf\xe9\"}")).startsWith(QLatin1String("Could not read Evrelle content safety lexicon: ")));
    // A directory exists, so it must not get the "not found" sentence, but it cannot be read as a
    // file either.
    EXPECT_TRUE(refusal(folder.path()).startsWith(QLatin1String("Could not read Evrelle content safety lexicon: ")));
    // Well-formed JSON, so this gets the sentence about the root and no line or column.
    EXPECT_EQ(refusal(write("list.json", "[1, 2]")), QLatin1String("Evrelle content safety lexicon root must be a JSON object."));
    // Columns count characters: "é" and "—" are one each, though two and three bytes.
    EXPECT_EQ(refusal(write("broken.json", "{\n  \"é—\": x}")), QLatin1String("Evrelle content safety lexicon is invalid JSON: line 2, column 9."));
    // The text has 11 characters and ends inside the list, so the error sits one past the last
    // character, in column 12. The same rule gives column 1 for the file without bytes below.
    EXPECT_EQ(refusal(write("cut.json", "{\"a\": [1, 2")), QLatin1String("Evrelle content safety lexicon is invalid JSON: line 1, column 12."));
    EXPECT_EQ(refusal(write("empty.json", "")), QLatin1String("Evrelle content safety lexicon is invalid JSON: line 1, column 1."));
}

TEST(ContentLexicon, BoundsAndVersionAreRead) {
    QTemporaryDir folder;
    OrderedJson lexicon = test_lexicon();
    // The blanks around the version are kept as written; only a version made of nothing but blanks
    // is refused.
    lexicon["lexiconVersion"] = " v 2 ";
    // Replaces the whole matching object, so nearbyMergeCharacters is missing and takes its
    // default, while 7.9 is cut to 7.
    lexicon["matching"] = OrderedJson::parse(R"({"contextCharacters": 7.9})");
    const Lexicon read = load_lexicon(write_lexicon(folder, lexicon));
    EXPECT_EQ(read.version, QLatin1String(" v 2 "));
    EXPECT_EQ(read.context_chars, 7);
    EXPECT_EQ(read.merge_chars, DEFAULT_MERGE_CHARS);
}

TEST(ContentLexicon, RegressionCasesOfAnyShape) {
    OrderedJson lexicon = test_lexicon();
    // The number 7 still yields a case, with its type taken from the key and with no category or
    // text. The object under mustNotFlag is not a list and yields nothing, which leaves two cases.
    lexicon["regressionTests"] = OrderedJson::parse(R"({"mustFlag": [7, {"text": "a"}], "mustNotFlag": {"category": "x"}})");
    const std::vector<RegressionCase> cases = regression_cases(lexicon);
    // An ASSERT, since the lines below index into the vector and would read past its end if it
    // were shorter.
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].type, QLatin1String("mustFlag"));
    EXPECT_TRUE(cases[0].category.isEmpty() && cases[0].text.isEmpty());
    EXPECT_EQ(cases[1].text, QLatin1String("a"));
    // A value that is neither an object nor a list gives no cases instead of an error.
    lexicon["regressionTests"] = "none";
    EXPECT_TRUE(regression_cases(lexicon).empty());
}

TEST(ContentLexicon, KeptHostileFiles) {
    // Each file names the start of the sentence it must end with.
    const std::pair<const char*, const char*> expected[] = {
        {"deep-nesting.json", "Evrelle content safety lexicon is invalid JSON: line 1, column 257."},
        {"invalid-utf8.json", "Could not read Evrelle content safety lexicon: "},
        {"root-list.json", "Evrelle content safety lexicon root must be a JSON object."},
        {"null-term.json", "Invalid rule in violence.assault; every rule needs a string term."},
        {"null-categories.json", "Lexicon has no categories."},
        {"huge-bound.json", "Invalid matching bound: contextCharacters."},
        {"malformed-regression.json", ""},
    };
    const auto files = evrelle::testing::hostile_files(QStringLiteral("lexicon"));
    // Ties the table to the folder: a file added there without a row here, or the reverse, stops
    // the test.
    ASSERT_EQ(files.size(), std::size(expected));
    for (const auto& [name, start] : expected) {
        SCOPED_TRACE(name);
        const QString message = refusal(evrelle::testing::hostile_folder(QStringLiteral("lexicon")) + u'/' + QLatin1String(name));
        // A row without a sentence means that the file must load. Malformed regression cases do
        // not make the loader refuse a lexicon.
        if (*start) { EXPECT_TRUE(message.startsWith(QString::fromUtf8(start))) << message.toStdString(); }
        else EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    }
}
