#include "layout/pdf_export.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/workers.h"
#include "layout/book_layout.h"
#include "layout/pdf_links.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPdfWriter>
#include <QThread>
#include <map>
#include <memory>
#include <optional>
#include <utility>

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

    // Ends the writing and finishes the file on a worker: reading a long illustrated book's PDF back
    // to place its links, writing it and forcing it to disk held the window for a tenth of a second.
    // The file replaces the target once it is finished, on the next step.
    void close() {
        output.reset();
        writer.reset();
        std::map<QByteArray, PdfPlace> places = link_places(book, links);
        const bool rewrite = links.internal > 0 || links.pictures > 0;
        if (!file.flush()) throw Error(QStringLiteral("Could not write %1: %2").arg(filename, file.errorString()));
        file.close();
        if (!finisher) finisher = std::make_unique<WorkerPool>(QStringLiteral("evrelle-export"));
        finishing = finisher->submit([path = temporary.path, shown = filename, places = std::move(places), rewrite] {
            finish_file(path, shown, places, rewrite);
        });
    }

    static void finish_file(const QString& path, const QString& shown, const std::map<QByteArray, PdfPlace>& places,
                            bool rewrite) {
        QFile file(path);
        const auto failed = [&] { return Error(QStringLiteral("Could not write %1: %2").arg(shown, file.errorString())); };
        if (!file.open(QIODevice::ReadWrite)) throw failed();
        if (rewrite) {
            // Same length in, same length out: the file's cross-reference table stays true.
            QByteArray pdf = file.readAll();
            place_picture_links(pdf);
            point_internal_links(pdf, places);
            if (!file.seek(0) || file.write(pdf) != pdf.size()) throw failed();
        }
        if (!file.flush()) throw failed();
        if (file.size() < 100) throw Error("Empty PDF output");
        sync_file_descriptor(file.handle(), path);
        file.close();
    }

    // Waits for the file to be finished, for about `budget_ms` at most, and then puts it in the
    // target's place: true once it did. Throws the worker's Error.
    bool finished(double budget_ms) {
        QElapsedTimer clock;
        clock.start();
        // A short nap between looks: a caller that steps with no budget does not spin.
        while (!finishing->isFinished()) {
            QThread::msleep(1);
            if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return false;
        }
        QFuture<void> ended = *std::exchange(finishing, std::nullopt);
        ended.waitForFinished();  // throws what the worker threw
        replace_file(temporary.path, QFileInfo(filename).absoluteFilePath());
        temporary.renamed = true;
        done = true;
        return true;
    }

    std::optional<QFuture<void>> finishing;
    // Last, so that it goes first: its end waits for the file it is finishing.
    std::unique_ptr<WorkerPool> finisher;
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
    if (s.finishing) return s.finished(budget_ms);
    if (!s.writer) {
        s.book.refresh();
        if (!s.book.extend(budget_ms)) return false;
        s.open();
        if (spent()) return false;
    }
    if (!s.output->step(budget_ms - double(clock.nsecsElapsed()) / 1e6)) return false;
    s.close();
    return s.finished(budget_ms - double(clock.nsecsElapsed()) / 1e6);
}

bool PdfSteps::writing() const { return bool(state_->writer) || state_->finishing || state_->done; }
int PdfSteps::pages_written() const {
    if (state_->output) return state_->output->painted();
    return state_->finishing || state_->done ? pages() : 0;
}
int PdfSteps::pages() const { return state_->book.pages(); }
const PdfLinks& PdfSteps::links() const { return state_->links; }

PdfLinks write_pdf(BookLayout& book, const QString& filename, const QString& title) {
    PdfSteps steps(book, filename, title);
    while (!steps.step(1e12)) {
    }
    return steps.links();
}

}  // namespace evrelle::layout
