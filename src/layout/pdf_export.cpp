#include "layout/pdf_export.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "layout/book_layout.h"
#include "layout/pdf_links.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <optional>

namespace evrelle::layout {

struct PdfSteps::State {
    BookLayout& book;
    QString filename;
    QString title;
    TemporaryGuard temporary;
    QFile file;
    std::unique_ptr<QPdfWriter> writer;
    std::optional<OutputSteps> output;  // ends its painting before the writer goes
    bool done = false;
    PdfLinks links;

    State(BookLayout& b, const QString& f, const QString& t) : book(b), filename(f), title(t) {}

    void open() {
        temporary.path = export_temporary(filename, QStringLiteral(".pdf"));
        file.setFileName(temporary.path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw Error(QStringLiteral("Could not write %1: %2").arg(temporary.path, file.errorString()));
        writer = std::make_unique<QPdfWriter>(&file);
        writer->setResolution(96);
        writer->setTitle(title);
        writer->setCreator(QStringLiteral("Evrelle"));
        book.configure_device(*writer);
        output.emplace(book, *writer);
    }

    void close() {
        output.reset();
        writer.reset();
        if (const std::map<QByteArray, PdfPlace> places = link_places(book, links);
            links.internal > 0 || links.pictures > 0) {
            // Same length in, same length out: the file's cross-reference table stays true.
            if (!file.flush() || !file.seek(0))
                throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
            QByteArray pdf = file.readAll();
            place_picture_links(pdf);
            point_internal_links(pdf, places);
            if (!file.seek(0) || file.write(pdf) != pdf.size())
                throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
        }
        if (!file.flush()) throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
        if (file.size() < 100) throw Error("Empty PDF output");
        sync_file_descriptor(file.handle(), temporary.path);
        file.close();
        replace_file(temporary.path, QFileInfo(filename).absoluteFilePath());
        temporary.renamed = true;
        done = true;
    }
};

PdfSteps::PdfSteps(BookLayout& book, const QString& filename, const QString& title)
    : state_(std::make_unique<State>(book, filename, title)) {}

PdfSteps::~PdfSteps() = default;

bool PdfSteps::step(double budget_ms) {
    State& s = *state_;
    if (s.done) return true;
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return double(clock.nsecsElapsed()) / 1e6 >= budget_ms; };
    if (!s.writer) {
        s.book.refresh();
        if (!s.book.extend(budget_ms)) return false;
        s.open();
        if (spent()) return false;
    }
    if (!s.output->step(budget_ms - double(clock.nsecsElapsed()) / 1e6)) return false;
    s.close();
    return true;
}

bool PdfSteps::writing() const { return bool(state_->writer) || state_->done; }
int PdfSteps::pages_written() const { return state_->output ? state_->output->painted() : state_->done ? pages() : 0; }
int PdfSteps::pages() const { return state_->book.pages(); }
const PdfLinks& PdfSteps::links() const { return state_->links; }

PdfLinks write_pdf(BookLayout& book, const QString& filename, const QString& title) {
    PdfSteps steps(book, filename, title);
    while (!steps.step(1e12)) {
    }
    return steps.links();
}

}  // namespace evrelle::layout
