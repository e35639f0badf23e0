// SPDX-License-Identifier: MIT
// Form1's places are fixed pixels, designed at Qt's default font ("Sans
// Serif" 9 pt, DejaVu Sans at 96 DPI). A user's larger or smaller font would
// clip or strand them, so the places follow the window's font the way a
// Windows dialog's follow its font through dialog units: horizontally by
// the font's average character width, vertically by its height, each
// against the design font's. An average can fall short of the window's own
// texts in a font of other proportions (a monospaced one widens "Status
// Destination Protocol Unreachable" more than the average letter), so the
// horizontal scale is at least each of those texts' own. Display scaling
// (QT_SCALE_FACTOR, QT_FONT_DPI) is not in these figures: Qt applies it to
// the window as a whole.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <vector>

class QFont;
class QPaintDevice;
class QWidget;

// How much wider and taller than the design font a font is.
struct FontScale {
    double horizontal = 1.0;
    double vertical = 1.0;
};

// The average width of the Latin letters A-Z and a-z (as Windows averages
// them for dialog units), or the width of a text to fit where that grew
// more, and the height of the font, each divided by the design font's, all
// measured on the same device.
FontScale ScaleAgainstDesignFont(const QFont& font, const QPaintDevice* device, const QStringList& textsToFit);

// Every line Form1 may show: the report's lines for each status text with
// the widest address and a four-digit time, an octet, the button's caption.
QStringList Form1TextsToFit();

// A rectangle designed at the design font, placed at a font's scale: the
// left edge and the width are scaled each on their own, so controls that
// share a pixel at the design font still share about one scaled pixel.
QRect ScaledRect(const QRect& designed, const FontScale& scale);
QSize ScaledSize(const QSize& designed, const FontScale& scale);

// A window of fixed size and the places of its direct children as designed
// (read once, when captured), laid out again at the window's font on Apply.
class FontFollowingLayout {
public:
    void Capture(QWidget& window, QStringList textsToFit);
    // Places the window's children and fixes its size at its font's scale.
    void Apply();

private:
    struct Place {
        QPointer<QWidget> control;
        QRect designed;
    };
    QPointer<QWidget> window_;
    QSize designedSize_;
    QStringList textsToFit_;
    std::vector<Place> places_;
};
