#pragma once
// What the section editor's sources share; only they include this.
#include <QString>

class QLabel;

namespace evrelle::format_workspace {

// The type that keeps a section's own, undesignated content.
extern const QString STANDARD;
// The editor shows the author a stored kind by a readable name ("Standard Content" for
// "StandardContent", "Front matter" for the opening material's "FrontMatterSection") and stores
// the kind back under its own name.
QString shown_kind(const QString& stored);
QString stored_kind(const QString& shown);
// The keys of the entries table's columns, in order.
extern const char* const ENTRY_KEYS[5];
// A label in the editor's muted hint style.
QLabel* muted(const QString& value);

}  // namespace evrelle::format_workspace
