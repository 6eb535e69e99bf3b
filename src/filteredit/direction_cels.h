#pragma once
// The direction picture (bitmap 2400): four cels of 64 by 32 pixels side by side, showing no
// direction, address 1 to 2, address 2 to 1 and both.

#include <QPixmap>

class QPalette;

inline constexpr int kDirectionCelCount = 4;

/// Drawn on the palette's button face, as the light grey of the bitmap was mapped.
QPixmap directionCels(const QPalette& palette);
