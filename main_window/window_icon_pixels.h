// SPDX-License-Identifier: MIT
// The window icon built into the program as plain pixels, one image per
// size, generated at build time from the committed PNGs in packaging/icons/
// (by embed_icon_pixels). Plain pixels need no image decoder at start-up:
// reading a PNG through Qt's image reader scans the image format plug-ins,
// and some readers load them all, the SVG one with its library among them.
// This holds only the pixels; application_identity.cpp makes the icon.
#pragma once

#include <cstdint>
#include <span>

struct WindowIconImage {
    int width;
    int height;
    // width * height pixels, row by row from the top, each 0xAARRGGBB with
    // the colour premultiplied by alpha (QImage::Format_ARGB32_Premultiplied):
    // the format of Qt's pixmaps, so that a pixmap can share these pixels
    // instead of converting them into a copy of its own.
    const std::uint32_t* argb;
};

// Every size, smallest first.
std::span<const WindowIconImage> WindowIconImages();
