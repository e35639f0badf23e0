// SPDX-License-Identifier: MIT
#include "main_window/font_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QWidget>

#include <cmath>

namespace {

// Qt's own default application font where no platform theme gives one,
// which Form1's pixels were designed at.
QFont DesignFont() { return QFont(QStringLiteral("Sans Serif"), 9); }

struct FontMeasure {
    double averageWidth = 0;
    double height = 0;
};

FontMeasure Measure(const QFont& font, const QPaintDevice* device) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetricsF metrics(font, device);
    return {metrics.horizontalAdvance(letters) / static_cast<double>(letters.size()), metrics.height()};
}

int Scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

}  // namespace

FontScale ScaleAgainstDesignFont(const QFont& font, const QPaintDevice* device) {
    const FontMeasure designed = Measure(DesignFont(), device);
    const FontMeasure measured = Measure(font, device);
    // With no usable font at all (no font files), keep the design places.
    if (designed.averageWidth <= 0 || designed.height <= 0 || measured.averageWidth <= 0 || measured.height <= 0) {
        return {};
    }
    return {measured.averageWidth / designed.averageWidth, measured.height / designed.height};
}

QRect ScaledRect(const QRect& designed, const FontScale& scale) {
    return {Scaled(designed.x(), scale.horizontal), Scaled(designed.y(), scale.vertical),
            Scaled(designed.width(), scale.horizontal), Scaled(designed.height(), scale.vertical)};
}

QSize ScaledSize(const QSize& designed, const FontScale& scale) {
    return {Scaled(designed.width(), scale.horizontal), Scaled(designed.height(), scale.vertical)};
}

void FontFollowingLayout::Capture(QWidget& window) {
    window_ = &window;
    designedSize_ = window.size();
    places_.clear();
    for (QWidget* control : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        places_.push_back({control, control->geometry()});
    }
}

void FontFollowingLayout::Apply() {
    if (window_ == nullptr) return;
    const FontScale scale = ScaleAgainstDesignFont(window_->font(), window_);
    for (const Place& place : places_) {
        if (place.control != nullptr) place.control->setGeometry(ScaledRect(place.designed, scale));
    }
    window_->setFixedSize(ScaledSize(designedSize_, scale));
}
