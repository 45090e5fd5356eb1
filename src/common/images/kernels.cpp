/*
 * Resizes, blurs and recolours 8-bit images. Resizing and blurring unpack the image into Planes,
 * run one-dimensional passes along rows and then columns, and round back to bytes once at the end.
 * Resizing weighs source pixels through a table made per axis, while blurring slides a running sum
 * along each line. Saturation edits a byte copy directly, and fit_within only computes a size. No
 * state is kept between calls.
 */
#include "common/images/kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace evrelle::kernels {

namespace {

// Planes of float channels, so repeated passes do not round in between.
struct Planes {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> data;  // interleaved, row by row
    float* row(int y) { return data.data() + size_t(y) * size_t(width) * size_t(channels); }
};

// An Alpha8 mask counts as grey too: it is filtered as one channel and comes back as Grayscale8.
bool grey(const QImage& image) {
    return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Alpha8;
}

Planes to_planes(const QImage& source) {
    const bool single = grey(source);
    const QImage image = single ? source.convertToFormat(QImage::Format_Grayscale8)
                                : source.convertToFormat(QImage::Format_RGBA8888);
    Planes planes{image.width(), image.height(), single ? 1 : 4, {}};
    planes.data.resize(size_t(planes.width) * size_t(planes.height) * size_t(planes.channels));
    for (int y = 0; y < planes.height; ++y) {
        const uchar* line = image.constScanLine(y);
        // Copies the pixel bytes alone, since QImage pads scan lines to a multiple of four: a grey
        // row 5 wide occupies 8 bytes, of which 5 belong here.
        std::copy(line, line + size_t(planes.width) * size_t(planes.channels), planes.row(y));
    }
    return planes;
}

QImage from_planes(Planes& planes) {
    QImage image(planes.width, planes.height,
                 planes.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
    for (int y = 0; y < planes.height; ++y) {
        uchar* line = image.scanLine(y);
        const float* values = planes.row(y);
        // The clamp is needed because Lanczos weights can be negative, so sums beside a sharp edge
        // may leave the 0 to 255 that a uchar holds.
        for (size_t i = 0, n = size_t(planes.width) * size_t(planes.channels); i < n; ++i)
            line[i] = uchar(std::clamp(std::nearbyint(values[i]), 0.0f, 255.0f));
    }
    return image;
}

// ---- Lanczos ----

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// weights[k] applies to source index first + k, a run that stays inside the source.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// The source pixels and weights of each output pixel along one axis.
std::vector<Taps> lanczos_taps(int source, int target) {
    const double scale = double(source) / target;
    // Shrinking widens the filter: 1000 to 250 pixels gives scale 4 and a support of 12 source
    // pixels on each side, while enlarging keeps it at 3.
    const double stretch = std::max(1.0, scale);
    const double support = 3.0 * stretch;
    std::vector<Taps> taps(static_cast<size_t>(target));
    for (int x = 0; x < target; ++x) {
        // Pixels are measured at their middles, so with scale 4 output 0 is centred on 2.0,
        // between source pixels 1 and 2, and the picture does not shift.
        const double centre = (x + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(source - 1, int(std::ceil(centre + support)));
        Taps& entry = taps[size_t(x)];
        entry.first = first;
        double total = 0;
        for (int i = first; i <= last; ++i) {
            const double weight = lanczos3((i + 0.5 - centre) / stretch);
            entry.weights.push_back(float(weight));
            total += weight;
        }
        // Makes the weights sum to 1, also where the border cut some off, so a flat area keeps its
        // value.
        if (total != 0)
            for (float& weight : entry.weights) weight = float(weight / total);
    }
    return taps;
}

Planes resize_rows(Planes& source, int width) {
    const std::vector<Taps> taps = lanczos_taps(source.width, width);
    const int channels = source.channels;
    Planes result{width, source.height, channels, {}};
    result.data.assign(size_t(width) * size_t(source.height) * size_t(channels), 0.0f);
    for (int y = 0; y < source.height; ++y) {
        const float* in = source.row(y);
        float* out = result.row(y);
        for (int x = 0; x < width; ++x) {
            const Taps& entry = taps[size_t(x)];
            float* target = out + size_t(x) * size_t(channels);
            for (size_t k = 0; k < entry.weights.size(); ++k) {
                const float weight = entry.weights[k];
                const float* pixel = in + size_t(entry.first + int(k)) * size_t(channels);
                for (int c = 0; c < channels; ++c) target[c] += weight * pixel[c];
            }
        }
    }
    return result;
}

// Adds whole source rows into an output row, each scaled by one weight, so memory is read row by
// row rather than down each column.
Planes resize_columns(Planes& source, int height) {
    const std::vector<Taps> taps = lanczos_taps(source.height, height);
    const size_t stride = size_t(source.width) * size_t(source.channels);
    Planes result{source.width, height, source.channels, {}};
    result.data.assign(stride * size_t(height), 0.0f);
    for (int y = 0; y < height; ++y) {
        const Taps& entry = taps[size_t(y)];
        float* out = result.row(y);
        for (size_t k = 0; k < entry.weights.size(); ++k) {
            const float weight = entry.weights[k];
            const float* in = source.row(entry.first + int(k));
            for (size_t i = 0; i < stride; ++i) out[i] += weight * in[i];
        }
    }
    return result;
}

// ---- Gaussian ----

// One extended box of the given radius (whole part `inner`, fractional weight `edge` on the two
// outer taps) along a line of `count` values `step` apart, edges repeated.
void box_line(float* values, int count, size_t step, int inner, float edge, std::vector<float>& scratch) {
    // Keeps the unblurred line, because results overwrite values while later positions still need
    // the old ones.
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i) scratch[size_t(i)] = values[size_t(i) * step];
    auto at = [&](int i) { return scratch[size_t(std::clamp(i, 0, count - 1))]; };
    const float norm = 1.0f / (2.0f * (float(inner) + edge) + 1.0f);
    double sum = 0;
    for (int i = -inner; i <= inner; ++i) sum += at(i);
    for (int i = 0; i < count; ++i) {
        const double value = sum + double(edge) * (at(i - inner - 1) + at(i + inner + 1));
        values[size_t(i) * step] = float(value * norm);
        // Slides the window one step, so the cost per value does not depend on the radius: with
        // inner 1, going from i = 4 to 5 adds value 6 and drops value 3.
        sum += at(i + inner + 1) - at(i - inner);
    }
}

void box_blur(Planes& planes, int inner, float edge) {
    std::vector<float> scratch;
    const int channels = planes.channels;
    for (int y = 0; y < planes.height; ++y)
        for (int c = 0; c < channels; ++c)
            box_line(planes.row(y) + c, planes.width, size_t(channels), inner, edge, scratch);
    const size_t stride = size_t(planes.width) * size_t(channels);
    for (int x = 0; x < planes.width; ++x)
        for (int c = 0; c < channels; ++c)
            box_line(planes.data.data() + size_t(x) * size_t(channels) + size_t(c), planes.height, stride, inner,
                     edge, scratch);
}

}  // namespace

QSize fit_within(QSize size, QSize box) {
    if (size.isEmpty() || (size.width() <= box.width() && size.height() <= box.height())) return size;
    // The tighter side decides: 4000 x 3000 in 1000 x 1000 gives min(0.25, 0.33) = 0.25, hence
    // 1000 x 750.
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    // A thin picture keeps at least one pixel: 10000 x 10 in 100 x 100 would otherwise round to
    // height 0.
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

QImage lanczos_resize(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    Planes planes = to_planes(image);
    // The narrowing axis first keeps the second pass small.
    if (size.width() != planes.width) planes = resize_rows(planes, size.width());
    if (size.height() != planes.height) planes = resize_columns(planes, size.height());
    return from_planes(planes);
}

QImage gaussian_blur(const QImage& image, double sigma) {
    if (image.isNull()) return {};
    Planes planes = to_planes(image);
    if (sigma > 0) {
        // Three passes of an extended box whose variance is a third of sigma squared each.
        constexpr int PASSES = 3;
        const double variance = sigma * sigma / PASSES;
        // A box of width w has variance (w * w - 1) / 12, solved here for w; edge then supplies
        // what whole taps miss. With sigma 2 the variance is 1.33 and the width 4.12, so inner is
        // 1 and edge 0.375.
        const double width = std::sqrt(12.0 * variance + 1.0);
        const int inner = int(std::floor((width - 1.0) / 2.0));
        const double edge = (2 * inner + 1) * (inner * (inner + 1) - 3.0 * variance) /
                            (6.0 * (variance - (inner + 1.0) * (inner + 1.0)));
        for (int pass = 0; pass < PASSES; ++pass) box_blur(planes, inner, float(edge));
    }
    return from_planes(planes);
}

QImage saturate(const QImage& image, double factor) {
    if (image.isNull()) return {};
    QImage result = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < result.height(); ++y) {
        uchar* pixel = result.scanLine(y);
        for (int x = 0; x < result.width(); ++x, pixel += 4) {
            // Taken before any channel changes, as all three are moved relative to it. For (200,
            // 100, 50) it is 124.2: factor 0.5 gives (162, 112, 87), while factor 2 overshoots and
            // is clamped to (255, 76, 0).
            const double luma = (pixel[0] * 299 + pixel[1] * 587 + pixel[2] * 114) / 1000.0;
            for (int c = 0; c < 3; ++c)
                pixel[c] = uchar(std::clamp(std::nearbyint(luma + factor * (pixel[c] - luma)), 0.0, 255.0));
        }
    }
    return result;
}

}  // namespace evrelle::kernels
