// Pixel tests against reviewed golden images: reading back the frame, the image files and the
// comparison with its tolerance; AQUASIM_REWRITE_GOLDEN=1 writes the image anew instead.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace golden {

// The back buffer as rows of RGB from the top, as the image files hold them.
inline std::vector<uint8_t> ReadBackRgb(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4), rgb(size_t(width) * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&rgb[(size_t(height - 1 - y) * width + x) * 3], &rgba[(size_t(y) * width + x) * 4], 3);
    return rgb;
}

inline bool ReadPpm(const char* path, std::vector<uint8_t>& rgb, int& w, int& h) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    int maxValue = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxValue) == 3 && maxValue == 255 && w > 0 && h > 0 &&
              w <= 4096 && h <= 4096 && std::fgetc(f) != EOF;
    if (ok) {
        rgb.resize(size_t(w) * size_t(h) * 3);
        ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    }
    std::fclose(f);
    return ok;
}

inline bool WritePpm(const char* path, const std::vector<uint8_t>& rgb, int w, int h) {
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

// Compares a frame with the golden image at path. Rasterisers may differ in a few edge pixels by a
// little: at most 1 % of the pixels more than 4 levels off in a channel, none more than 48.
inline void ExpectMatchesGolden(const char* path, const std::vector<uint8_t>& got, int width, int height) {
    const char* rewrite = std::getenv("AQUASIM_REWRITE_GOLDEN");
    if (rewrite && std::strcmp(rewrite, "1") == 0) {
        ASSERT_TRUE(WritePpm(path, got, width, height));
        GTEST_SKIP() << "golden image written: review it before committing";
    }
    std::vector<uint8_t> golden;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPpm(path, golden, w, h)) << path;
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    int off = 0, worst = 0;
    for (size_t i = 0; i < got.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(got[i + c]) - int(golden[i + c])));
        off += d > 4;
        worst = std::max(worst, d);
    }
    EXPECT_LE(off, width * height / 100);
    EXPECT_LE(worst, 48);
}

}  // namespace golden
