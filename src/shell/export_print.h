#pragma once

#include <QString>

namespace evrelle::shell {

class MainWindow;

// The window's commands that take the active manuscript out of the program. PDF and printing
// draw the editor's own pages in print colours; none of them is refused for a read-only
// manuscript. Everything runs on the UI thread.

// Asks for a file name, writes the PDF, reports it in the status bar and opens it.
void export_pdf(MainWindow& window);
// Writes every page of the active manuscript to `filename` as a PDF, replacing the file only once
// the PDF is complete. Shows nothing; returns the notice of links it could not carry (or
// nothing); throws Error.
QString write_pdf(MainWindow& window, const QString& filename);

// Asks for a file name and writes a Word document from a fresh snapshot through the Word
// subsystem's writer; does nothing while no writer is installed (the command is disabled then).
void export_docx(MainWindow& window);
// The editing-copy dialog of the Word subsystem; nothing while it is not installed.
void create_editing_copy(MainWindow& window);

// The print preview of the active manuscript, from which the author prints.
void print_preview(MainWindow& window);
// What "Print…" does: the same as the preview.
void print_document(MainWindow& window);

// The export failure box; `kind` is "PDF" or "Word", `filename` the full target path.
void export_error(MainWindow& window, const QString& kind, const QString& filename, const QString& error);
// A title as a file name without its suffix: the characters no file name may hold dropped, the
// spaces simplified; empty when nothing is left.
QString file_name_for_title(const QString& title);
// Opens a finished export in the system's viewer, or says where it is when no viewer starts or
// the system opens no exports (outside Windows).
void open_export(MainWindow& window, const QString& filename, const QString& kind);

}  // namespace evrelle::shell
