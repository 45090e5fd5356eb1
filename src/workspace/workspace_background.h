#pragma once

#include "common/workers.h"
#include "editor/attachments.h"
#include "shell/prompts.h"
#include "shell/workspace_preferences.h"
#include "workspace/background_image.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QWidget;

namespace evrelle::workspace {

// The modes in dialog order: key and label.
inline const std::vector<std::pair<QString, QString>> MODES = {
    {QStringLiteral("goal"), QStringLiteral("Goal Progress")},
    {QStringLiteral("blur"), QStringLiteral("Always Blurred")},
    {QStringLiteral("clear"), QStringLiteral("Always Clear")},
    {QStringLiteral("none"), QStringLiteral("No Background")},
};

// What the viewport shows behind the pages of one session: the canvas colour, or the author's
// picture blurred, desaturated and dimmed, clearing as the manuscript nears its goal. The picture
// is prepared on a one-thread worker; painting only draws a cached canvas.
class WritingWorkspaceBackground : public QObject, public editor::WorkspaceBackground {
    Q_OBJECT
public:
    static constexpr const char* WORKER = "pagora-workspace";
    static constexpr int POLL_MS = 60;
    static constexpr int ANIMATION_MS = 850;
    static constexpr int NOTICE_MS = 3500;

    // Loads the stored picture when there is one and the mode is not "none". The settings dialog
    // asks through `prompts` (the window's, which outlives the session); the real dialogs without.
    WritingWorkspaceBackground(QWidget* viewport, std::shared_ptr<shell::WorkspacePreferences> preferences,
                               shell::Prompts* prompts = nullptr);
    ~WritingWorkspaceBackground() override;

    // ---- state ----
    QWidget* viewport() const { return viewport_; }
    shell::WorkspacePreferences& preferences() const { return *preferences_; }
    const shell::BackgroundValues& options() const { return options_; }
    const std::vector<QImage>& frames() const { return frames_; }
    const QImage& shadow() const { return shadow_; }
    const QColor& canvas_color() const { return canvas_color_; }
    bool night() const { return night_; }
    const std::optional<double>& ratio() const { return ratio_; }
    const std::optional<double>& animation_value() const { return animation_value_; }
    const QString& error() const { return error_; }
    bool pending() const { return job_.has_value(); }
    bool closed() const { return closed_; }
    QLabel* notice() const { return notice_; }
    // The last composed canvas.
    const QImage& canvas() const { return cache_; }
    // How many canvases were composed (each cache miss), for tests and measurements.
    long long compositions() const { return compositions_; }

    // ---- jobs ----
    bool choose_image(const QString& path) { return start_load(path, true); }
    bool start_load(const QString& path, bool importing);
    void collect();
    void set_options(const QString& mode, const QString& fallback, int intensity);
    void remove_image();

    // ---- goal ----
    void set_goal(const QString& project_id, const Json& words, const Json& goal) override;
    void reset_goal() override;
    QString effective_mode() const;
    double blur_amount() const;

    // ---- painting ----
    void paint(QPainter& painter, const QRect& rect) override;
    void paint_background(QPainter& painter, const QRect& rect);
    void paint_shadow(QPainter& painter, const QRectF& page);
    void set_canvas(const QColor& color, bool night) override;

    void settings_dialog(QWidget* parent) override;
    void close() override;

signals:
    void changed();
    void completed();

private:
    struct Job {
        bool importing = false;
        QFuture<PreparedImage> future;
    };
    struct CacheKey {
        int width = -1;
        int height = -1;
        qreal dpr = 0;
        long long generation = -1;
        double blur = -1;
        int intensity = -1;
        QRgb canvas = 0;
        bool night = false;
        bool operator==(const CacheKey&) const = default;
    };

    void install_frames(const std::vector<Frame>& frames);
    // Records the import's picture as the stored one and deletes the one it replaces.
    void record_import(const QString& name);
    void stop_animation();
    void show_notice();
    std::optional<QString> stored_path() const;
    shell::Prompts& prompts();

    QWidget* viewport_;
    std::shared_ptr<shell::WorkspacePreferences> preferences_;
    shell::Prompts* prompts_;
    std::unique_ptr<shell::Prompts> own_prompts_;
    shell::BackgroundValues options_;
    std::vector<QImage> frames_;
    long long generation_ = 0;
    QColor canvas_color_{CANVAS};
    bool night_ = false;
    QImage cache_;
    std::optional<CacheKey> cache_key_;
    long long compositions_ = 0;
    QImage shadow_;
    std::optional<double> ratio_;
    std::optional<std::pair<QString, QString>> previous_key_;
    std::optional<double> previous_ratio_;
    std::optional<double> animation_value_;
    QString error_;
    bool closed_ = false;
    std::optional<Job> job_;
    bool auto_enable_ = false;
    WorkerPool pool_{QString::fromLatin1(WORKER), 1};
    QTimer poll_;
    QVariantAnimation animation_;
    QPointer<QLabel> notice_;
    QTimer notice_timer_;
};

}  // namespace evrelle::workspace
