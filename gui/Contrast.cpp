/*
 * Compares two colours by relative luminance, a weighted sum of their linearised sRGB channels,
 * and falls back to black or white when a text colour reads too poorly.
 */
#include "gui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

double relativeLuminance(const QColor &color)
{
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green())
        + 0.0722 * linear(color.blue());
}

}  // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so argument order does not matter; white and black give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &color, const QColor &background)
{
    if (contrast(color, background) >= kLeastTextContrast)
        return color;
    // A tie goes to black.
    return contrast(Qt::black, background) >= contrast(Qt::white, background) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

}  // namespace gui
