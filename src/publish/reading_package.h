#pragma once
// The private reading edition built from a manuscript and its publish draft: the reading stream and
// its HTML, the prepared cover, the ornaments, and a manifest that hashes them, stored in one
// bounded archive. The window's part is a copy taken on the interface thread; the build itself
// runs on any thread, so the window keeps painting while it works.
#include "common/json.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

struct DocumentReading;

// What an edition is built from, independent of the live document.
struct PackageSource {
    std::shared_ptr<const DocumentReading> reading;
    Json settings = Json::object();                // the manuscript's settings
    std::vector<publishing::Section> details;      // the wizard's book-details pages
    QString project_id;
    QString book_id;
    QString edition_id;
    QByteArray cover;                              // the Cover step's chosen file, as read
};

struct BuiltPackage {
    QByteArray archive;
    Json manifest;
};

// The window's manuscript as the build needs it: its publishing identity made sure of (and
// committed to the saved file), the document read once, the book-details pages and the cover's
// bytes. Interface thread. Throws Error with the author's sentence.
PackageSource package_source(shell::MainWindow& window);

// Builds and validates the edition for `draft` (the payload a "final_check" save writes) and the
// manuscript fingerprint. Any thread; throws Error with the author's sentence.
BuiltPackage build_package(const PackageSource& source, const Json& draft, const QString& fingerprint);

}  // namespace evrelle::publish
