#pragma once
// Reading the look back from widgets as Qt paints them: render offscreen, read pixels, and
// collect the warnings Qt gives for style sheets it cannot parse.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace evrelle::testing {

// Lays out and shows `widget` off screen at `size` (its size hint when empty) and paints it.
inline QImage render_widget(QWidget* widget, QSize size = {}) {
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    widget->resize(size.isEmpty() ? widget->sizeHint() : size);
    QApplication::processEvents();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The pixel at `at` of `widget` inside the rendered `image` of `root`.
inline QColor pixel_of(const QImage& image, QWidget* root, QWidget* widget, QPoint at) {
    return image.pixelColor(widget->mapTo(root, at));
}

inline ::testing::AssertionResult same_colour(const QColor& actual, const QColor& expected, int tolerance = 3) {
    const bool close = std::abs(actual.red() - expected.red()) <= tolerance &&
                       std::abs(actual.green() - expected.green()) <= tolerance &&
                       std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (close) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Collects Qt's warnings about style sheets while it lives: syntax errors and unknown properties.
class WarningCatcher {
public:
    WarningCatcher() {
        caught().clear();
        previous_ = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    static QStringList& caught() {
        static QStringList all;
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        const bool about_sheets = message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive) ||
                                  message.startsWith(QLatin1String("Unknown property"));
        if (type != QtDebugMsg && type != QtInfoMsg && about_sheets) caught().append(message);
    }
    QtMessageHandler previous_;
};

}  // namespace evrelle::testing
