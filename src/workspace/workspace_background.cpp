/*
 * Turns a prepared picture and the manuscript's progress into the backdrop behind the pages. A
 * load runs on the worker while a timer polls it; collect() takes the result, records an import
 * and installs the frames under a new generation number. Progress arrives through set_goal(),
 * which sets the ratio behind the blur and may start the celebration. paint() composes a canvas
 * only when its cache key changes, and changed() makes the viewport repaint. close() cuts that
 * link, settles a pending job and shuts the pool down.
 */
#include "workspace/workspace_background.h"

#include "common/digest.h"
#include "common/error.h"
#include "shell/command_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace evrelle::workspace {

namespace {

bool known_mode(const QString& mode) {
    return std::any_of(MODES.begin(), MODES.end(), [&](const auto& entry) { return entry.first == mode; });
}

// The fallback stands in for "goal" while there is no ratio, so "goal" itself is not accepted
// here; it becomes "blur", as does unknown text.
QString sanitised_fallback(const QString& fallback) {
    return fallback == QLatin1String("blur") || fallback == QLatin1String("clear") || fallback == QLatin1String("none")
               ? fallback
               : QStringLiteral("blur");
}

// The frame's bytes as an image without copying them: the image keeps its own reference to the
// (shared, read-only) bytes and drops it with the last copy of the image, so installing a
// picture costs the interface thread no pixel work.
QImage frame_image(const Frame& frame) {
    // Four bytes per pixel: a 100 × 50 frame must hold exactly 20,000. The product is computed as
    // qsizetype so that large sizes do not overflow int. A null image tells install_frames() to
    // refuse the frame.
    if (frame.width <= 0 || frame.height <= 0 || frame.bytes.size() != qsizetype(frame.width) * frame.height * 4)
        return {};
    auto* kept = new QByteArray(frame.bytes);
    return QImage(reinterpret_cast<const uchar*>(kept->constData()), frame.width, frame.height, frame.width * 4,
                  QImage::Format_RGBA8888, [](void* bytes) { delete static_cast<QByteArray*>(bytes); }, kept);
}

}  // namespace

WritingWorkspaceBackground::WritingWorkspaceBackground(QWidget* viewport,
                                                       std::shared_ptr<shell::WorkspacePreferences> preferences,
                                                       shell::Prompts* prompts)
    : QObject(viewport), viewport_(viewport), preferences_(std::move(preferences)), prompts_(prompts) {
    options_ = preferences_->values();
    shadow_ = shadow_image();

    poll_.setInterval(POLL_MS);
    connect(&poll_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Workspace background"), this, &WritingWorkspaceBackground::collect));

    animation_.setDuration(ANIMATION_MS);
    animation_.setEasingCurve(QEasingCurve::Linear);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Values reported while the animation is not running are ignored, so setting its start and
        // end cannot leave a value behind in animation_value_.
        if (animation_.state() != QAbstractAnimation::Running) return;
        animation_value_ = value.toDouble();
        emit changed();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        // With the value gone, the blur and the page shadow follow ratio_ again.
        animation_value_.reset();
        emit changed();
    });

    // The label is a child of the viewport, which may delete it first. The QPointer then turns
    // null, hence the checks before later uses.
    notice_ = new QLabel(QStringLiteral("You reached your manuscript goal — congratulations!"), viewport_);
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->setStyleSheet(QStringLiteral(
        "background: rgba(246, 249, 248, 240); color: #345d55; padding: 8px 14px; border: 1px solid #d3dfda;"
        " border-radius: 6px;"));
    notice_->hide();
    notice_timer_.setSingleShot(true);
    notice_timer_.setInterval(NOTICE_MS);
    connect(&notice_timer_, &QTimer::timeout, this, [this] {
        if (notice_) notice_->hide();
    });

    if (viewport_) connect(this, &WritingWorkspaceBackground::changed, viewport_, qOverload<>(&QWidget::update));

    if (options_.mode != QLatin1String("none"))
        if (const std::optional<QString> path = stored_path()) start_load(*path, false);
}

WritingWorkspaceBackground::~WritingWorkspaceBackground() { close(); }

std::optional<QString> WritingWorkspaceBackground::stored_path() const {
    const std::optional<QString> path = preferences_->asset_path(options_.asset);
    // The preferences can still name a file that has since disappeared; that counts as no stored
    // picture.
    if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
    return path;
}

shell::Prompts& WritingWorkspaceBackground::prompts() {
    if (prompts_) return *prompts_;
    if (!own_prompts_) own_prompts_ = std::make_unique<shell::Prompts>();
    return *own_prompts_;
}

// ---- jobs ----

bool WritingWorkspaceBackground::start_load(const QString& path, bool importing) {
    // One job at a time: a second request is refused with false and leaves the running job and the
    // last error untouched.
    if (job_ || closed_) return false;
    error_.clear();
    // Remembers that an import began with the background off, so that record_import() can switch
    // it to "goal". set_options() clears the flag, so a mode chosen while the import runs wins.
    auto_enable_ = importing && options_.mode == QLatin1String("none");
    const std::optional<QString> folder = importing ? std::optional<QString>(preferences_->assets()) : std::nullopt;
    // The task captures copies of the path and folder and not `this`, so the worker touches no
    // member.
    job_ = Job{importing, pool_.submit([path, folder] { return prepare_image(path, folder); })};
    poll_.start();
    emit changed();
    return true;
}

void WritingWorkspaceBackground::collect() {
    if (!job_ || !job_->future.isFinished()) return;
    // The job is taken out before its result is read, so a result that throws still leaves room
    // for a new load.
    const Job job = *job_;
    job_.reset();
    poll_.stop();
    try {
        const PreparedImage prepared = future_result(job.future);
        if (job.importing) record_import(prepared.name);
        install_frames(prepared.frames);
    } catch (...) {
        // A failed import keeps the picture already on show. After a failed load of the stored one
        // no frames remain, and paint() falls back to the plain canvas colour.
        if (!job.importing) {
            frames_.clear();
            ++generation_;
        }
        error_ = IMAGE_ERROR;
    }
    emit changed();
}

void WritingWorkspaceBackground::record_import(const QString& name) {
    // Read before options_.asset changes, or the old path would be lost. The old file is deleted
    // only after the new name has been saved, and not when both have the same file name.
    const std::optional<QString> previous = preferences_->asset_path(options_.asset);
    options_.asset = name;
    if (auto_enable_ && options_.mode == QLatin1String("none")) options_.mode = QStringLiteral("goal");
    preferences_->save(options_);
    // A file that cannot be deleted stays behind unused; nothing refers to it any more.
    if (previous && options_.asset != QFileInfo(*previous).fileName()) QFile::remove(*previous);
}

void WritingWorkspaceBackground::install_frames(const std::vector<Frame>& frames) {
    // The images are gathered aside and replace frames_ only when all are valid, so a bad frame
    // leaves the old set whole. There must be one per entry of RADII, because paint_background()
    // uses the same index for both.
    std::vector<QImage> images;
    for (const Frame& frame : frames) {
        QImage image = frame_image(frame);
        if (image.isNull()) throw Error(IMAGE_ERROR);
        images.push_back(std::move(image));
    }
    if (images.size() != RADII.size()) throw Error(IMAGE_ERROR);
    frames_ = std::move(images);
    ++generation_;
}

void WritingWorkspaceBackground::set_options(const QString& mode, const QString& fallback, int intensity) {
    auto_enable_ = false;
    options_.mode = known_mode(mode) ? mode : QStringLiteral("none");
    options_.fallback = sanitised_fallback(fallback);
    // 80 becomes 65, for example. The cap also keeps the divisor 1 − I·f in paint_background() at
    // 0.35 or more.
    options_.intensity = std::clamp(intensity, 0, 65);
    preferences_->save(options_);
    // The frames stay in memory when the mode becomes "none", so switching back needs no new load.
    if (options_.mode == QLatin1String("none")) {
        if (notice_) notice_->hide();
        stop_animation();
    } else if (frames_.empty() && !job_) {
        if (const std::optional<QString> path = stored_path()) start_load(*path, false);
    }
    emit changed();
}

void WritingWorkspaceBackground::remove_image() {
    // Nothing is removed while a job is pending, since its result would bring a picture back.
    if (job_) return;
    const std::optional<QString> path = preferences_->asset_path(options_.asset);
    options_.asset.clear();
    preferences_->save(options_);
    frames_.clear();
    ++generation_;
    if (notice_) notice_->hide();
    cache_key_.reset();
    stop_animation();
    if (path) QFile::remove(*path);
    emit changed();
}

// ---- goal ----

void WritingWorkspaceBackground::stop_animation() {
    animation_.stop();
    // stop() alone would leave the last animated value in place, and the blur would stay frozen at
    // it.
    animation_value_.reset();
}

void WritingWorkspaceBackground::set_goal(const QString& project_id, const Json& words, const Json& goal) {
    const std::optional<double> ratio = progress_ratio(words, goal);
    const std::pair<QString, QString> key{project_id, goal_text(goal)};
    // Another project or another goal ends the celebration of the previous one.
    if (key != previous_key_) {
        stop_animation();
        if (notice_) notice_->hide();
    }
    const std::optional<double> before = previous_ratio_;
    // Only a rise under the same project and goal counts: 0.98 followed by 1.0 is a crossing,
    // while a manuscript first seen at 1.0 is not, as it has no earlier ratio.
    const bool crossed = key == previous_key_ && before && *before < 1.0 && ratio == 1.0;
    ratio_ = ratio;
    previous_key_ = key;
    previous_ratio_ = ratio;
    if (crossed) {
        // Project and goal together identify the achievement, so a changed goal gets a digest of
        // its own. mark_completed() has to stay first in the condition below; behind another test,
        // && could skip the recording.
        const QString digest =
            QString::fromLatin1(sha256_hex((key.first + QLatin1Char(':') + key.second).toUtf8()));
        // Recorded whatever the mode, so a goal reached without the effect is never celebrated later.
        if (preferences_->mark_completed(digest) && options_.mode == QLatin1String("goal") && !frames_.empty() &&
            options_.intensity > 0) {
            animation_.stop();
            animation_.setStartValue(*before);
            animation_.setEndValue(1.0);
            // ratio_ is already 1.0 here. Starting from the earlier ratio keeps the picture from
            // jumping to its clear state before the first animation step.
            animation_value_ = *before;
            animation_.start();
            show_notice();
            emit completed();
        }
    }
    emit changed();
}

void WritingWorkspaceBackground::show_notice() {
    if (!notice_ || !viewport_) return;
    notice_->adjustSize();
    // Centring needs the width that adjustSize() has just set. A 400 px label sits at x = 100 in a
    // 600 px viewport; in one of 300 px the result would be −50, so the margin of 8 applies.
    notice_->move(std::max(8, (viewport_->width() - notice_->width()) / 2), 10);
    notice_->raise();
    notice_->show();
    notice_timer_.start();
}

// Forgets the earlier key and ratio, so the next set_goal() has nothing to compare with and cannot
// celebrate. ratio_ itself stays until that call replaces it.
void WritingWorkspaceBackground::reset_goal() {
    previous_key_.reset();
    previous_ratio_.reset();
    stop_animation();
    if (notice_) notice_->hide();
}

QString WritingWorkspaceBackground::effective_mode() const {
    if (options_.mode == QLatin1String("goal") && !ratio_) return options_.fallback;
    return options_.mode;
}

double WritingWorkspaceBackground::blur_amount() const {
    const QString mode = effective_mode();
    if (mode == QLatin1String("blur")) return 32.0;
    if (mode == QLatin1String("goal")) {
        const double r = animation_value_ ? *animation_value_ : ratio_.value_or(0.0);
        // Runs from 32 at no progress down to 1.5 at the goal, the same value "clear" uses;
        // halfway it is 16.75. A running animation takes precedence over the real ratio.
        return 1.5 + 30.5 * (1.0 - r);
    }
    return 1.5;
}

// ---- painting ----

void WritingWorkspaceBackground::set_canvas(const QColor& color, bool night) {
    // Emits no signal: the new colour appears at the next paint, which the caller has to bring
    // about.
    canvas_color_ = color;
    night_ = night;
    cache_key_.reset();
}

void WritingWorkspaceBackground::paint(QPainter& painter, const QRect& rect) {
    if (frames_.empty() || effective_mode() == QLatin1String("none") || options_.intensity == 0) {
        painter.fillRect(rect, canvas_color_);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Holds what the composed canvas depends on; an input added to paint_background() belongs here
    // too, or stale canvases would be drawn. The position is left out because the canvas is
    // composed at the origin and only drawn at the rectangle's corner.
    const CacheKey key{rect.width(), rect.height(), dpr, generation_, blur_amount(), options_.intensity,
                       canvas_color_.rgba(), night_};
    if (key != cache_key_) {
        // The canvas is sized in device pixels, so 800 units at a ratio of 1.5 give 1200. With the
        // ratio set on the image, the composer still works in logical units.
        QImage canvas(std::max(1, int(std::lround(rect.width() * dpr))),
                      std::max(1, int(std::lround(rect.height() * dpr))), QImage::Format_RGB32);
        canvas.setDevicePixelRatio(dpr);
        QPainter composer(&canvas);
        paint_background(composer, QRect(0, 0, rect.width(), rect.height()));
        composer.end();
        cache_ = std::move(canvas);
        cache_key_ = key;
        ++compositions_;
    }
    painter.drawImage(rect.topLeft(), cache_);
}

void WritingWorkspaceBackground::paint_background(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, canvas_color_);
    if (frames_.empty() || effective_mode() == QLatin1String("none") || options_.intensity == 0) return;
    const QImage& first = frames_.front();
    const QRectF crop = cover_crop(first.width(), first.height(), rect.width(), rect.height());
    if (crop.isEmpty()) return;
    const double blur = blur_amount();
    // The blur is meant in screen units, but the frames have their own scale: a crop 400 px wide
    // shown at 1600 turns a blur of 32 into a radius of 8.
    const double radius = std::min(64.0, blur * crop.width() / std::max(1, rect.width()));
    size_t high = RADII.size() - 1;
    for (size_t i = 0; i < RADII.size(); ++i)
        if (RADII[i] >= radius) {
            high = i;
            break;
        }
    // The wanted radius lies between two prepared ones, and `fraction` is its place between them:
    // 8 between 4 and 12 would give 0.5. At or below the smallest radius both indices are 0 and
    // the first frame is used alone.
    const size_t low = high > 0 ? high - 1 : 0;
    const double fraction = high == low ? 0.0 : (radius - RADII[low]) / double(RADII[high] - RADII[low]);
    double intensity = options_.intensity / 100.0;
    if (night_) intensity *= 0.45;

    // Mixed and dimmed at the frames' own size, where it costs a fraction of the screen's pixels,
    // then scaled once; mixing is linear, so the order does not change the colours.
    const QRect source = crop.toAlignedRect() & first.rect();
    QImage mixed(source.size(), QImage::Format_RGB32);
    mixed.fill(canvas_color_);
    {
        QPainter mixer(&mixed);
        // Over the canvas the two frames end with the weights I·(1−f) and I·f.
        mixer.setOpacity(intensity * (1.0 - fraction) / (1.0 - intensity * fraction));
        mixer.drawImage(QPoint(0, 0), frames_[low], source);
        // This layer leaves only 1 − I·f of what lies below it, which is why the first opacity was
        // divided by that. With I = 0.6 and f = 0.5 the opacities are about 0.43 and 0.3; each
        // frame ends at 0.3 and the canvas keeps 0.4.
        mixer.setOpacity(intensity * fraction);
        mixer.drawImage(QPoint(0, 0), frames_[high], source);
        mixer.setOpacity(1.0);
        // The tint deepens with the blur: alpha 20 to 36 by day and 75 to 91 at night, for blurs
        // from 1.5 to 32.
        const int alpha = (night_ ? 75 : 20) + int(std::nearbyint(16.0 * (blur - 1.5) / 30.5));
        mixer.fillRect(mixed.rect(), QColor(28, 43, 49, alpha));
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // `mixed` starts at the whole pixel where `source` starts, so the crop is moved by that
    // corner. A crop beginning at 10.4 reads from 0.4, which keeps the picture from shifting by
    // part of a pixel.
    painter.drawImage(QRectF(rect), mixed, crop.translated(-source.topLeft()));
    painter.restore();
}

// Stretches one shadow image around a page of any size: the corners keep their shape while the
// strips between them grow. The shadow reaches 96 units beyond the page and is moved down by 14,
// and it fades from full opacity to 0.88 as the goal is reached.
void WritingWorkspaceBackground::paint_shadow(QPainter& painter, const QRectF& page) {
    const double r = animation_value_ ? *animation_value_ : ratio_.value_or(0.0);
    const QRectF outer = page.adjusted(-96, -96, 96, 96).translated(0, 14);
    // A narrow or low page gets smaller corners so that opposite ones do not overlap: a page 40
    // wide has an outer width of 232, hence corners of 116.
    const double corner = std::min({128.0, outer.width() / 2, outer.height() / 2});
    const double source[4] = {0, 128, 192, 320};
    const double xs[4] = {outer.left(), outer.left() + corner, outer.right() - corner, outer.right()};
    const double ys[4] = {outer.top(), outer.top() + corner, outer.bottom() - corner, outer.bottom()};
    painter.save();
    painter.setOpacity(1.0 - 0.12 * r);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // The middle cell lies within the page's own rectangle, so it is left out.
            if (row == 1 && column == 1) continue;
            const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            const QRectF from(QPointF(source[column], source[row]), QPointF(source[column + 1], source[row + 1]));
            painter.drawImage(target, shadow_, from);
        }
    painter.restore();
}

// ---- closing ----

void WritingWorkspaceBackground::close() {
    // The destructor calls this again after an explicit close, so a second call must do nothing.
    // The flag also makes start_load() refuse new work.
    if (closed_) return;
    closed_ = true;
    // Closing may run inside the viewport's destruction: from here on no repaint is sent to it,
    // not even by the animation that stopping ends.
    if (viewport_) disconnect(this, nullptr, viewport_, nullptr);
    animation_.disconnect(this);
    poll_.stop();
    notice_timer_.stop();
    stop_animation();
    if (job_) {
        const Job job = *job_;
        job_.reset();
        // A picture the worker already stored is recorded rather than left behind.
        try {
            const PreparedImage prepared = future_result(job.future);
            if (job.importing && !prepared.name.isEmpty()) record_import(prepared.name);
        } catch (...) {
        }
    }
    pool_.shutdown();
}

}  // namespace evrelle::workspace

#include "moc_workspace_background.cpp"
