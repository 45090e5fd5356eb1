#pragma once

#include <QTextDocument>

namespace evrelle::editor {

// A rich-text document that never loads a resource from a path or URL: only the resources the
// program installed itself (the manuscript's "evrelle-image://" images) resolve. Used for the
// manuscript and for every scratch document a paste or copy builds.
class SafeDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace evrelle::editor
