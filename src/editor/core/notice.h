#pragma once

#include <QString>

namespace evrelle::editor {

// What a command tells the author instead of acting; the view shows it as an information box.
struct Notice {
    QString title;
    QString text;
};

}  // namespace evrelle::editor
