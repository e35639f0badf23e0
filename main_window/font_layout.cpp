// SPDX-License-Identifier: MIT
#include "main_window/font_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "ping_command/ping_command.h"

namespace {

// Qt's own default application font where no platform theme gives one,
// which Form1's pixels were designed at.
QFont DesignFont() { return QFont(QStringLiteral("Sans Serif"), 9); }

// Windows averages the Latin letters' widths for its dialog units.
double AverageLetterWidth(const QFontMetricsF& metrics) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return metrics.horizontalAdvance(letters) / static_cast<double>(letters.size());
}

// Rounds to the nearest pixel, halves away from zero: 10 at 1.25 is 12.5 and gives 13.
int Scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

}  // namespace

FontScale ScaleAgainstDesignFont(const QFont& font, const QPaintDevice* device, const QStringList& textsToFit) {
    const QFontMetricsF designed(DesignFont(), device);
    const QFontMetricsF measured(font, device);
    // With no usable font at all (no font files), keep the design places.
    if (AverageLetterWidth(designed) <= 0 || designed.height() <= 0 || AverageLetterWidth(measured) <= 0 ||
        measured.height() <= 0) {
        // The default scale is 1.0 both ways; going on would divide by zero.
        return {};
    }
    double horizontal = AverageLetterWidth(measured) / AverageLetterWidth(designed);
    for (const QString& text : textsToFit) {
        const double designWidth = designed.horizontalAdvance(text);
        // The widest growth wins: with an average ratio of 1.1, a text growing from 200 to 250
        // pixels raises the scale to 1.25. Texts without width are skipped, as they have no ratio.
        if (designWidth > 0) horizontal = std::max(horizontal, measured.horizontalAdvance(text) / designWidth);
    }
    return {horizontal, measured.height() / designed.height()};
}

QStringList Form1TextsToFit() {
    QStringList texts;
    // The widest address and a time of four digits (a probe waits at most
    // 1000 ms).
    for (const std::u16string& line : PingCommand::EveryReportLine(u"255.255.255.255", 1000)) {
        texts.append(QString::fromStdU16String(line));
    }
    texts.append(QStringLiteral("255"));
    texts.append(QStringLiteral("Ping"));
    return texts;
}

// Rounding each part alone can move a shared edge by a pixel: at 1.25, x 10 and width 10 become 13
// and 13, ending at 26, while a neighbour at 20 moves to 25.
QRect ScaledRect(const QRect& designed, const FontScale& scale) {
    return {Scaled(designed.x(), scale.horizontal), Scaled(designed.y(), scale.vertical),
            Scaled(designed.width(), scale.horizontal), Scaled(designed.height(), scale.vertical)};
}

QSize ScaledSize(const QSize& designed, const FontScale& scale) {
    return {Scaled(designed.width(), scale.horizontal), Scaled(designed.height(), scale.vertical)};
}

// Must run after the children exist and before the first Apply, since it takes the current
// geometry as the design; captured later, scaled places would be scaled again.
void FontFollowingLayout::Capture(QWidget& window, QStringList textsToFit) {
    window_ = &window;
    textsToFit_ = std::move(textsToFit);
    designedSize_ = window.size();
    places_.clear();
    // Direct children only: their geometry is relative to the window, and anything nested moves
    // along with its parent.
    for (QWidget* control : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        places_.push_back({control, control->geometry()});
    }
}

void FontFollowingLayout::Apply() {
    // Null before Capture, and again once the window is destroyed, as QPointer clears itself.
    if (window_ == nullptr) return;
    const FontScale scale = ScaleAgainstDesignFont(window_->font(), window_, textsToFit_);
    // Each pass starts from the captured places, not the current ones, so repeated font changes
    // add up no rounding errors and returning to an earlier font restores its layout.
    for (const Place& place : places_) {
        if (place.control != nullptr) place.control->setGeometry(ScaledRect(place.designed, scale));
    }
    window_->setFixedSize(ScaledSize(designedSize_, scale));
}
