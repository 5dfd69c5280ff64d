// SPDX-License-Identifier: BSD-2-Clause
// Writes a deterministic synthetic 4:2:0 reference sequence and a distorted
// copy of it, for demos and benchmarks: make_demo_pair W H FRAMES SRC DST
// [BITS]; samples of 9 to 16 bits as 16-bit little-endian words, the 8-bit
// picture scaled up, its noise too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// xorshift32: the same bytes on every machine, no seeding from the clock.
std::uint32_t next_random(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

int main(int argc, char** argv)
{
    // Five or six arguments follow the program name, so argc is 6 or 7.
    if (argc != 6 && argc != 7) {
        std::fputs("usage: make_demo_pair width height frames source.yuv distorted.yuv [bits]\n",
                   stderr);
        return 1;
    }
    // Without a sixth argument samples are 8 bits. strtol returns 0 for text that is not a number,
    // and the range check refuses that.
    const long bits = argc == 7 ? std::strtol(argv[6], nullptr, 10) : 8;
    if (bits < 8 || bits > 16) {
        std::fputs("make_demo_pair: bits must be 8 to 16\n", stderr);
        return 1;
    }
    const long width = std::strtol(argv[1], nullptr, 10);
    const long height = std::strtol(argv[2], nullptr, 10);
    const long frames = std::strtol(argv[3], nullptr, 10);
    // 4:2:0 halves both sides, so odd sizes are refused. Zero frames is allowed and leaves both
    // files empty.
    if (width <= 0 || height <= 0 || frames < 0 || width % 2 != 0 || height % 2 != 0) {
        std::fputs("make_demo_pair: width and height must be even and positive\n", stderr);
        return 1;
    }
    std::FILE* source = std::fopen(argv[4], "wb");
    std::FILE* distorted = std::fopen(argv[5], "wb");
    if (source == nullptr || distorted == nullptr) {
        std::perror("make_demo_pair");
        return 1;
    }
    const auto luma = static_cast<std::size_t>(width * height);
    // A frame is luma plus two quarter-size chroma planes, 1.5 x luma; for example 16x8 gives 192
    // bytes.
    std::vector<std::uint8_t> reference(luma * 3 / 2);
    std::vector<std::uint8_t> copy(reference.size());
    // The word buffers are sized only when bits exceed 8, at two bytes per sample.
    std::vector<std::uint8_t> words[2] = {std::vector<std::uint8_t>(bits > 8 ? 2 * reference.size() : 0),
                                          std::vector<std::uint8_t>(bits > 8 ? 2 * reference.size() : 0)};
    // xorshift never leaves a zero state, so the seed is nonzero. Being fixed, it makes every run
    // produce the same bytes.
    std::uint32_t state = 2463534242U;
    for (long f = 0; f < frames; ++f) {
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                // A diagonal wave that moves 4 steps per frame, folded into a triangle over 512
                // steps and mapped to 16..235. Wave 0 gives 16 and 255 gives 235; 300 folds to 211
                // and gives 197.
                const long wave = (x * 3 + y * 2 + f * 4) % 512;
                reference[static_cast<std::size_t>(y * width + x)] =
                    static_cast<std::uint8_t>(16 + (wave < 256 ? wave : 511 - wave) * 219 / 255);
            }
        }
        // Chroma is flat, and its value cycles through 128..143 over 16 frames.
        std::fill(reference.begin() + static_cast<std::ptrdiff_t>(luma), reference.end(),
                  static_cast<std::uint8_t>(128 + f % 16));
        // 10 bits gives scale 4.
        const int scale = 1 << (bits - 8);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            // Noise in -3..3 is drawn once per sample, in order across all planes. It is scaled
            // with the picture, so at 10 bits it moves in steps of 4.
            const int noise = static_cast<int>(next_random(state) % 7) - 3;
            const int value = reference[i] * scale;
            // The result is clamped to the scaled 8-bit range, for example 0..1020 at 10 bits.
            const int distorted_value = std::clamp(value + noise * scale, 0, 255 * scale);
            if (bits == 8) {
                copy[i] = static_cast<std::uint8_t>(distorted_value);
            } else {
                // Low byte first: little-endian words.
                words[0][2 * i] = static_cast<std::uint8_t>(value);
                words[0][2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
                words[1][2 * i] = static_cast<std::uint8_t>(distorted_value);
                words[1][2 * i + 1] = static_cast<std::uint8_t>(distorted_value >> 8);
            }
        }
        const std::vector<std::uint8_t>& out_source = bits == 8 ? reference : words[0];
        const std::vector<std::uint8_t>& out_distorted = bits == 8 ? copy : words[1];
        if (std::fwrite(out_source.data(), 1, out_source.size(), source) != out_source.size() ||
            std::fwrite(out_distorted.data(), 1, out_distorted.size(), distorted) !=
                out_distorted.size()) {
            std::perror("make_demo_pair");
            return 1;
        }
    }
    if (std::fclose(source) != 0 || std::fclose(distorted) != 0) {
        std::perror("make_demo_pair");
        return 1;
    }
    return 0;
}
