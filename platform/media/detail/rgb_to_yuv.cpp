#include "platform/media/detail/rgb_to_yuv.h"

#include <algorithm>

namespace platform::media::detail {

namespace {

// BT.709 weights (Kr 0.2126, Kb 0.0722) with the limited range's scales (219/255 for luma,
// 224/255 for chroma), in 16-bit fixed point. Each chroma row sums to 0, so grey stays at 128.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int kUr = -6596, kUg = -22188, kUb = 28784;
constexpr int kVr = 28784, kVg = -26145, kVb = -2639;

template <int R, int B>
[[gnu::always_inline]] inline void lumaRow(const std::uint8_t* row, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + 4 * x;
        const int y = kYr * p[R] + kYg * p[1] + kYb * p[B] + (16 << 16) + (1 << 15);
        out[x] = static_cast<std::uint8_t>(y >> 16);
    }
}

inline std::uint8_t chroma(int cr, int cg, int cb, int rs, int gs, int bs) {
    return static_cast<std::uint8_t>((cr * rs + cg * gs + cb * bs + (128 << 18) + (1 << 17)) >> 18);
}

// One row of each chroma plane from two rows of pixels (the same row twice at an odd end).
template <int R, int B>
[[gnu::always_inline]] inline void chromaRow(const std::uint8_t* top, const std::uint8_t* bottom,
                                             int width, std::uint8_t* outU, std::uint8_t* outV) {
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) {
        const std::uint8_t* t = top + 8 * x;
        const std::uint8_t* d = bottom + 8 * x;
        const int rs = t[R] + t[4 + R] + d[R] + d[4 + R];
        const int gs = t[1] + t[5] + d[1] + d[5];
        const int bs = t[B] + t[4 + B] + d[B] + d[4 + B];
        outU[x] = chroma(kUr, kUg, kUb, rs, gs, bs);
        outV[x] = chroma(kVr, kVg, kVb, rs, gs, bs);
    }
    if (width % 2 != 0) {
        const std::uint8_t* t = top + 4 * (width - 1);
        const std::uint8_t* d = bottom + 4 * (width - 1);
        const int rs = 2 * (t[R] + d[R]), gs = 2 * (t[1] + d[1]), bs = 2 * (t[B] + d[B]);
        outU[pairs] = chroma(kUr, kUg, kUb, rs, gs, bs);
        outV[pairs] = chroma(kVr, kVg, kVb, rs, gs, bs);
    }
}

// The whole picture in one byte order. Plain loops, so that the compiler vectorises them; the
// AVX2 copy is taken where the processor has it.
template <int R, int B>
[[gnu::always_inline]] inline void convert(const std::uint8_t* pixels, int stride, int width,
                                           int height, std::uint8_t* const planes[3],
                                           const int strides[3]) {
    for (int y = 0; y < height; ++y) {
        lumaRow<R, B>(pixels + std::ptrdiff_t(y) * stride, width,
                      planes[0] + std::ptrdiff_t(y) * strides[0]);
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const std::uint8_t* top = pixels + std::ptrdiff_t(2 * y) * stride;
        const std::uint8_t* bottom =
            pixels + std::ptrdiff_t(std::min(2 * y + 1, height - 1)) * stride;
        chromaRow<R, B>(top, bottom, width, planes[1] + std::ptrdiff_t(y) * strides[1],
                        planes[2] + std::ptrdiff_t(y) * strides[2]);
    }
}

using ConvertPicture = void (*)(const std::uint8_t*, int, int, int, std::uint8_t* const[3],
                                const int[3]);

struct Converters {
    ConvertPicture rgba;
    ConvertPicture bgra;
};

[[gnu::target("avx2")]] void convertRgbaAvx2(const std::uint8_t* pixels, int stride, int width,
                                             int height, std::uint8_t* const planes[3],
                                             const int strides[3]) {
    convert<0, 2>(pixels, stride, width, height, planes, strides);
}

[[gnu::target("avx2")]] void convertBgraAvx2(const std::uint8_t* pixels, int stride, int width,
                                             int height, std::uint8_t* const planes[3],
                                             const int strides[3]) {
    convert<2, 0>(pixels, stride, width, height, planes, strides);
}

void convertRgbaPlain(const std::uint8_t* pixels, int stride, int width, int height,
                      std::uint8_t* const planes[3], const int strides[3]) {
    convert<0, 2>(pixels, stride, width, height, planes, strides);
}

void convertBgraPlain(const std::uint8_t* pixels, int stride, int width, int height,
                      std::uint8_t* const planes[3], const int strides[3]) {
    convert<2, 0>(pixels, stride, width, height, planes, strides);
}

// The copies for this processor, chosen on the first picture. The choice is made here rather
// than by the loader (an ifunc resolver, as target_clones makes): a resolver runs while the
// program is being relocated, before main and before a sanitizer's runtime is set up, and the
// instrumented resolver crashes there.
const Converters& converters() {
    static const Converters chosen = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return Converters{convertRgbaAvx2, convertBgraAvx2};
        return Converters{convertRgbaPlain, convertBgraPlain};
    }();
    return chosen;
}

}  // namespace

void convertRgbToYuv420(const std::uint8_t* pixels, int stride, RgbOrder order, int width,
                        int height, std::uint8_t* const planes[3], const int strides[3]) {
    const Converters& chosen = converters();
    (order == RgbOrder::rgba ? chosen.rgba : chosen.bgra)(pixels, stride, width, height, planes,
                                                          strides);
}

}  // namespace platform::media::detail
