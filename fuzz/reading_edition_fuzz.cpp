// The reading-edition validator against hostile bytes: it never crashes, and an edition it accepts
// holds the files its manifest lists, within the archive limits.
#include "common/error.h"
#include "common/reading_edition.h"
#include "require.h"

#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Json manifest = reading_edition::validate_package(bytes);
        require(manifest.is_object() && manifest["files"].is_object(), "an accepted edition has a manifest listing files");
        require(manifest["files"].size() < size_t(reading_edition::MAX_FILES), "an accepted edition stays within the entry limit");
    } catch (const Error&) {
        // Refused with a sentence: what the validator is for.
    }
    return 0;
}
