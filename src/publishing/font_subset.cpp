/*
 * Cuts a font down to a set of characters with HarfBuzz. Callers gather the characters with
 * add_characters over all their texts, then pass the set to font_subset once for each font file.
 */
#include "publishing/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace evrelle::publishing {

namespace {

// These deleters let unique_ptr release the HarfBuzz objects on each early return.
struct BlobFree {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceFree {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputFree {
    void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};

}  // namespace

// toUcs4 joins surrogate pairs, so a character beyond the basic plane goes in as one code point.
void add_characters(std::set<char32_t>& used, const QString& text) {
    for (const char32_t code : text.toUcs4()) used.insert(code);
}

QByteArray font_subset(const QByteArray& font, const std::set<char32_t>& used) {
    if (font.isEmpty()) return {};
    // HarfBuzz reads the bytes in place; they outlive every object made from them here.
    const std::unique_ptr<hb_blob_t, BlobFree> blob(
        hb_blob_create(font.constData(), unsigned(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    const std::unique_ptr<hb_face_t, FaceFree> face(hb_face_create(blob.get(), 0));
    // HarfBuzz returns an empty face rather than null for bytes it cannot read, so the glyph count
    // is what tells.
    if (hb_face_get_glyph_count(face.get()) == 0) return {};
    const std::unique_ptr<hb_subset_input_t, InputFree> input(hb_subset_input_create_or_fail());
    if (!input) return {};
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (const char32_t code : used) hb_set_add(unicodes, hb_codepoint_t(code));
    const std::unique_ptr<hb_face_t, FaceFree> subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset) return {};
    const std::unique_ptr<hb_blob_t, BlobFree> made(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(made.get(), &length);
    // The bytes belong to the blob, which is released on return, so they are copied.
    return length == 0 ? QByteArray() : QByteArray(data, qsizetype(length));
}

}  // namespace evrelle::publishing
