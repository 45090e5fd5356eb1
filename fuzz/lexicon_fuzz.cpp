// The content-check lexicon reader against hostile bytes: it ends with a lexicon or its own
// error, never a crash; what it accepts scans a text made of its own phrases without failing.
#include "content_checks/lexicon.h"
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
        (void)regression_cases(lexicon.data);
    } catch (const ContentLexiconError& error) {
        require(!error.message().isEmpty(), "a refusal says why");
    }
    return 0;
}
