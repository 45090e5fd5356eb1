#pragma once

// Word documents in: one .docx becomes a new, self-contained manuscript record of type
// "document", with the sorted labels of what was left out or simplified.

#include "common/json.h"
#include "model/record/project.h"
#include "word/word_package.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace evrelle::word {

struct ImportResult {
    model::ProjectRecord project;
    QStringList warnings;  // sorted by code point, each once
    bool empty = false;    // the document held no text, picture or text box
    // What became of what the manuscript cannot hold as Word did (notes, comments, tracked
    // changes, pictures left out), one sentence each, in the notice before the labels.
    QStringList outcomes;

    // The notice the author reads after an import.
    QString message() const;
};

// Whether the path names a Word document by its suffix, in any case.
bool is_docx(const QString& path);

// Reads a regular file as a Word document. Throws Error when the file cannot be read, is no ZIP
// archive, the preflight refuses it, a table exceeds the supported size, or the result does
// not validate.
ImportResult import_docx(const QString& path);
// The same from the file's bytes; `filename` gives the title and the source name.
ImportResult import_docx_bytes(const QByteArray& bytes, const QString& filename);

// One conversion of an opened Word document.
class WordReader {
public:
    WordReader(const WordPackage& document, const QString& filename);
    ImportResult read();

    // The value as a number when it is finite and within [low, high]; else the fallback, with the
    // label "unusual formatting".
    double bounded(const std::optional<double>& value, double low, double high, double fallback);
    void warn(const char* label) { warnings_.insert(QString::fromLatin1(label)); }

    const WordPackage& document() const { return document_; }
    model::ProjectRecord& project() { return project_; }
    const std::map<QString, const XmlElement*>& style_objects() const { return styles_; }
    // The blocks of one paragraph element.
    std::vector<Json> blocks(const XmlElement& paragraph);
    // The borders a table style defines, when the table names one.
    const XmlElement* table_style_borders(const QString& style_id) const;
    // The paragraph whose mark was deleted in a tracked change and that found no paragraph to
    // join (the end of a cell, before a table): a block of its own when it kept any text.
    std::optional<Json> end_join();

private:
    void scan_features(const PartOutline& outline);
    void page_setup(const PartOutline& outline);
    const Json& style(const QString& ident);
    std::vector<const XmlElement*> chain(const QString& ident);
    void apply_character(Json& values, const XmlElement* properties);
    void apply_paragraph(Json& values, const XmlElement* properties);
    // The list entry of a paragraph; none for a level that shows no marker, whose indent then
    // goes to `indented` (the paragraph's values) when given.
    std::optional<Json> listing(const XmlElement* paragraph_properties, const QString& style_id,
                                Json* indented = nullptr);
    // A run (or a bookmark start) with the link of the hyperlink or simple field around it.
    struct LinkedRun {
        const XmlElement* run;
        QString link;
    };
    void runs_of(const XmlElement& container, std::vector<LinkedRun>& runs, const QString& link);
    QString hyperlink(const XmlElement& element) const;
    void follow_field(const XmlElement& run);
    QString field_link() const;
    void resolve_links();
    void read_run(const XmlElement& run, const Json& values, std::vector<Json>& blocks);
    void image_runs(const XmlElement& run, Json& block);
    bool text_box_runs(const XmlElement& run, Json& block);
    // Rule-only paragraphs between two paragraphs of prose become the standard scene marker.
    void rules_as_scene_breaks();
    QString theme_font(const QString& selector) const;

    // Footnotes, endnotes and comments (docx_import_notes.cpp).
    void read_note_parts();
    // A reference in the text: its mark, linked to the note; `custom` when the run's next text
    // is the mark Word shows.
    // Returns whether the note is kept.
    bool note_reference(const XmlElement& reference, const Json& values, Json& block, bool custom);
    // The mark at the head of a note's own text, linked back to its reference.
    void note_mark(const Json& values, Json& block);
    // The kept notes as numbered paragraphs at the end of their chapters.
    void place_notes();
    void comment_mark(const XmlElement& mark, const Json& block);
    // Each comment of the comments part as a note anchored to its range.
    void comment_notes();
    void picture_outcomes(QStringList& outcomes) const;

    const WordPackage& document_;
    model::ProjectRecord project_;
    std::set<QString> warnings_;
    std::map<QString, const XmlElement*> styles_;
    QString default_paragraph_style_;
    QString default_character_style_;
    const XmlElement* default_paragraph_ = nullptr;
    const XmlElement* default_character_ = nullptr;
    QString major_font_, minor_font_;
    std::map<QString, const XmlElement*> numbers_;    // w:num by id
    std::map<QString, const XmlElement*> abstracts_;  // w:abstractNum by id
    std::map<QString, QString> list_ids_;
    std::unordered_map<std::string, Json> resolved_;
    struct Field {
        QString instruction;
        bool shown = false;  // past its separator: the runs are its result
        QString link;        // its own, else that of the field it stands in
    };
    std::vector<Field> fields_;               // complex fields open at this point of the body
    QString link_;                            // the link of the run being read
    std::map<QString, QString> bookmarks_;    // bookmark name -> block id
    bool page_pending_ = false;
    bool page_transition_ = false;  // set by the last paragraph read

    std::optional<Json> joined_;  // a paragraph whose deleted mark joins it to the next
    QString next_block_id_;       // the id the next paragraph's first block takes
    std::map<QString, Json> rules_;  // block id -> the character values of its horizontal rule's run

    std::optional<XmlElement> footnotes_, endnotes_, comments_;
    std::map<QString, const XmlElement*> footnote_elements_, endnote_elements_;
    struct KeptNote {
        bool endnote = false;
        const XmlElement* element = nullptr;
        QString mark;
        QString block_id;   // the note's first paragraph
        QString reference;  // the block holding its reference
    };
    std::vector<KeptNote> kept_notes_;
    std::map<const XmlElement*, size_t> kept_by_element_;  // a Word note's place among the kept
    const KeptNote* reading_note_ = nullptr;  // while a note's own text is read
    bool note_marked_ = false;
    int endnote_count_ = 0;
    struct Place {
        QString block;
        qsizetype offset = 0;
    };
    std::map<QString, Place> comment_starts_, comment_ends_, comment_references_;
    int comment_count_ = 0;

    int missing_notes_ = 0;  // marks naming a note the file does not hold
    QStringList unread_parts_;  // notes or comments parts too damaged to read

    int external_pictures_ = 0;
    int oversized_pictures_ = 0;
    int scaled_pictures_ = 0;  // over the size limits, kept at the largest size within them
    std::vector<std::pair<double, double>> inline_picture_twips_;  // width and height of each in the text
    int unshowable_pictures_ = 0;
};

}  // namespace evrelle::word
