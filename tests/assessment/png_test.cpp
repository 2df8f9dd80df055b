// The report's own PNG encoder, read back by Qt's decoder (what the program's rich-text browser and
// every browser use): pixels, sizes and the base64 of the data URIs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "assessment/Png.h"

namespace tsr::assessment {
namespace {

TEST(Png, QtDecodesWhatTheEncoderWrites) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{320, 320}, std::pair{721, 5}}) {
        Image image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.set(x, y, std::uint8_t(x * 7), std::uint8_t(y * 13), std::uint8_t(x ^ y));
        const std::vector<std::uint8_t> png = encodePng(image);
        ASSERT_FALSE(png.empty());
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(png.data(), int(png.size()), "PNG")) << w << " x " << h;
        ASSERT_EQ(decoded.width(), w);
        ASSERT_EQ(decoded.height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(decoded.pixel(x, y), qRgb((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255))
                    << x << ", " << y;
    }
    EXPECT_TRUE(encodePng(Image()).empty());
}

TEST(Png, Base64MatchesQtsForEveryTailLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 8; ++n) {
        const QByteArray qt =
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toBase64();
        EXPECT_EQ(base64(bytes), qt.toStdString()) << n << " bytes";
        bytes.push_back(std::uint8_t(250 - 37 * n));
    }
}

}  // namespace
}  // namespace tsr::assessment
