#pragma once
// The contrast of two colours as the web's accessibility guidelines define it, from 1 (the
// same luminance) to 21 (black on white), and the text colours that keep to it.
#include <QColor>

namespace gui {

constexpr double kLeastTextContrast = 4.5;

double contrast(const QColor &a, const QColor &b);

// The colour as it is when it reads at least kLeastTextContrast on the background, else black
// or white, whichever reads better there.
QColor readableOn(const QColor &color, const QColor &background);

}  // namespace gui
