// The content-check lexicon reader against hostile bytes: it ends with a lexicon or its own
// error, never a crash; what it accepts scans a text made of its own phrases without failing.
#include "content_checks/lexicon.h"
#include "content_checks/scan.h"
#include "require.h"

#include <cstdint>

using namespace evrelle;
using namespace evrelle::content_checks;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Lexicon lexicon = lexicon_from_bytes(bytes, QStringLiteral("fuzz.json"));
        require(lexicon.context_chars >= 0 && lexicon.context_chars <= 1000, "the context bound is in range");
        require(lexicon.merge_chars >= 0 && lexicon.merge_chars <= 1000, "the merge bound is in range");
        require(!lexicon.version.trimmed().isEmpty(), "an accepted lexicon has a version");
        // Every phrase of the lexicon, joined, is a text the scan must take without failing.
        QString text;
        for (const auto& category : lexicon.data["categories"])
            for (const auto& rules : category["concepts"])
                for (const auto& rule : rules)
                    for (auto it = rule.begin(); it != rule.end(); ++it)
                        if (it->is_string()) text += to_qstring(it->get<std::string>()) + u' ';
                        else if (it->is_array())
                            for (const auto& item : *it)
                                if (item.is_string()) text += to_qstring(item.get<std::string>()) + u' ';
        const ContentChecker checker(lexicon);
        const OrderedJson result = checker.scan(text, true);
        require(result["totalFindings"] == result["findings"].size(), "the total counts the findings");
        for (const auto& finding : result["findings"]) {
            const qsizetype start = finding["start"].get<qsizetype>(), end = finding["end"].get<qsizetype>();
            require(0 <= start && start < end && end <= text.size(), "a finding lies inside the text");
            require(to_qstring(finding["matchedText"].get<std::string>()) == text.mid(start, end - start),
                    "a finding's text is the text at its place");
        }
        (void)checker.run_regression_tests();
    } catch (const ContentLexiconError& error) {
        require(!error.message().isEmpty(), "a refusal says why");
    }
    return 0;
}
