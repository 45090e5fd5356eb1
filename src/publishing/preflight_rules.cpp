/*
 * Keeps the preflight's findings and recognised section names in three constant tables, so that
 * the pass can report a problem by a short code and take its wording from here. Findings are
 * reached through rule(), which searches a table private to this file; the other two arrays are
 * exported and indexed directly. A null message marks a finding whose text depends on the
 * manuscript, and "unsupported" leaves its title empty as well, since add_table, for one, passes
 * in a case's title. Nothing here changes at run time, so references into the tables last as long
 * as the program.
 */
#include "publishing/preflight_rules.h"

#include <stdexcept>
#include <string_view>

namespace evrelle::publishing::preflight_rules {

namespace {

// The findings of the preflight: severity, whether the author may leave them, title, message.
const Rule RULES[] = {
    {"write-master-layout", "WARNING", true, "Rudiz master layout is not part of this edition",
     "Format builds its own book pages and running headers. Master objects and page assignments from Rudiz remain "
     "saved in the source document; use Rudiz PDF/print to reproduce that layout exactly."},
    {"invalid-list", "BLOCKING", false, "List format needs review",
     "This list has no usable bullet or numbering style. Reapply bullets or numbering in the manuscript, then choose "
     "Recheck Manuscript."},
    {"unsupported", "BLOCKING", false, "", nullptr},  // title and message by case
    {"page-break-text", "BLOCKING", false, "Text in a page-break block",
     "Move this text into a normal paragraph so it can be included safely."},
    {"scene-layout", "INFO", false, "Scene-break spacing",
     "Excessive blank lines around this recognized scene break have been removed in the formatted edition."},
    {"scene", "WARNING", true, "Scene-break marker needs review", nullptr},
    {"scene-no-chapter", "BLOCKING", false, "Scene break outside a chapter", "Add a chapter heading before this scene break."},
    {"chapter-space", "INFO", false, "Chapter heading spacing",
     "Evrelle normalizes spacing around this heading in the formatted edition."},
    {"possible-heading", "WARNING", true, "Possible chapter heading",
     "This standalone line may be a chapter heading. Choose its role, or Leave As Is to retain this interpretation."},
    {"long-title", "WARNING", true, "Long chapter heading", nullptr},
    {"sequence", "WARNING", true, "Possible missing or unexpected chapter", nullptr},
    {"first-number", "WARNING", true, "Opening chapter number", nullptr},
    {"unclassified", "WARNING", true, "Opening material needs review",
     "Text before the first chapter is retained as front matter."},
    {"passage-alignment", "WARNING", true, "Special passage alignment",
     "This centered or right-aligned passage may be a poem, letter, or quotation. Its alignment is retained. Choose "
     "Leave As Is to keep it, or review it in the manuscript."},
    {"blank-gap", "WARNING", true, "Possible unmarked scene break", nullptr},
    {"no-chapters", "BLOCKING", false, "Cannot determine chapter boundary",
     "No chapter was found. Apply Heading 1 to chapter headings, or use the legacy three-blank-line pattern, and rerun "
     "preflight."},
    {"summary", "INFO", false, "Structure detected", nullptr},
    {"orphan-classification", "WARNING", false, "Section override needs review", nullptr},
};

}  // namespace

// Looks a finding up by its exact code and returns the table's own entry, not a copy. The code
// must not be null, and the caller must still handle a null message in the entry it gets back.
const Rule& rule(const char* code) {
    // A linear search over whole strings, comparing characters rather than pointers: "scene"
    // passes over "scene-layout", which stands before it, and stops at its own entry. If two
    // entries shared a code, the later one would never be found.
    for (const Rule& entry : RULES)
        if (std::string_view(entry.code) == code) return entry;
    // An unknown code is a mistake in the program, not in the manuscript, so it throws instead of
    // returning a made-up finding. A code newly used by the preflight needs its entry in RULES
    // first.
    throw std::logic_error("unknown preflight rule");
}

// Position is the key here: add_table takes entry 0 for its title, so inserting or reordering
// entries changes which text a case shows. The size is repeated in the header and both must agree;
// a size larger than the list would compile and leave null strings at the end. The explanations
// hold typographic apostrophes, so they are not plain ASCII.
const Unsupported UNSUPPORTED[7] = {
    {"Table cannot be included in this book layout",
     "A cell of this table holds a picture or a text box, which a table in the book cannot carry. In the manuscript, "
     "move the picture or the text into its own paragraph beside the table."},
    {"Bulleted or numbered list needs conversion",
     "This paragraph uses list formatting. Book Formatter cannot preserve its bullets or numbering. In the manuscript, "
     "turn off the list and use ordinary paragraphs; keep any needed numbers as text. Use Rudiz\u2019s DOCX/PDF export "
     "if the list layout is essential."},
    {"Text box cannot be included in this book layout",
     "This passage contains a text box. Its text is separate from the manuscript\u2019s reading flow. Copy that text into "
     "ordinary manuscript paragraphs and remove the text box, or use Rudiz\u2019s DOCX/PDF export to preserve its "
     "position."},
    {"Image file is missing",
     "An image file is missing from this project. Reinsert the original image in the manuscript, or remove the missing "
     "image placeholder."},
    {"Image needs a separate paragraph",
     "This image shares a paragraph with text or another object. Put the image on its own paragraph and move its "
     "caption or surrounding text into separate paragraphs."},
    {"Image cannot be read",
     "This image file is damaged or uses an unsupported format. Replace it with a still PNG or JPEG on its own "
     "paragraph."},
    {"Embedded object cannot be included in this book layout",
     "This passage contains an embedded object that Book Formatter cannot reproduce. Replace it with ordinary text or "
     "a still PNG/JPEG on its own paragraph, or use Rudiz\u2019s DOCX/PDF export to preserve the original layout."},
};

// Several wordings may lead to one kind: both spellings of "acknowledgments" give
// "Acknowledgments", and "half title" with or without its hyphen gives "HalfTitle". Names are
// written in lower case, while kinds keep their exact capitals and spaces. The region is separate
// from the kind: a prologue and an epilogue count as "body", not as front or back matter. A new
// wording needs the size raised here and in the header.
const Special SPECIAL[15] = {
    {"prologue", "Prologue", "body"},
    {"epilogue", "Epilogue", "body"},
    {"introduction", "Introduction", "front"},
    {"afterword", "Afterword", "back"},
    {"acknowledgments", "Acknowledgments", "back"},
    {"acknowledgements", "Acknowledgments", "back"},
    {"about the author", "AboutTheAuthor", "back"},
    {"dedication", "Dedication", "front"},
    {"copyright", "Copyright", "front"},
    {"also by", "AlsoBy", "front"},
    {"epigraph", "Epigraph", "front"},
    {"half title", "HalfTitle", "front"},
    {"half-title", "HalfTitle", "front"},
    {"title page", "TitlePage", "front"},
    {"the end", "Custom Back Matter", "back"},
};

}  // namespace evrelle::publishing::preflight_rules
