#pragma once
// A small PNG encoder (8-bit RGB, zlib) so the report embeds pictures without a GUI toolkit.
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::assessment {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel
    Image() = default;
    Image(int w, int h, std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255);
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
};

/// The PNG file's bytes; empty when compression fails.
std::vector<std::uint8_t> encodePng(const Image& image);
std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace tsr::assessment
