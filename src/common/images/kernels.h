#pragma once

#include <QImage>
#include <QSize>

// Pixel kernels that no installed library offers: Lanczos resampling, Gaussian blur and a
// saturation change. Each works on 8-bit channels and returns a new image.
namespace evrelle::kernels {

// Resamples `image` to `size` with a Lanczos-3 filter (widened when shrinking, so nothing
// aliases). The result is RGBA 8888, or Grayscale8 for a grey source; an empty size or
// image gives a null image.
QImage lanczos_resize(const QImage& image, QSize size);

// The largest size within `box` with the aspect ratio of `size`, never larger than `size`.
QSize fit_within(QSize size, QSize box);

// A Gaussian blur of standard deviation `sigma` pixels, approximated by three extended box
// passes per axis (the same variance; cost independent of sigma). Edges repeat their outer
// pixel. The result is RGBA 8888, or Grayscale8 for a grey source.
QImage gaussian_blur(const QImage& image, double sigma);

// Blends each pixel with its luma grey: `factor` 1 keeps the colour, 0 gives grey. Alpha stays.
QImage saturate(const QImage& image, double factor);

}  // namespace evrelle::kernels
