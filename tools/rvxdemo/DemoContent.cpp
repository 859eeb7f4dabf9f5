// Generates the demo movie's pictures and sound from formulas, so nothing large is stored.
#include "tools/rvxdemo/DemoContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// 5x7 digits, one byte per row, bit 4 the leftmost column.
constexpr std::array<std::array<uint8_t, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

constexpr double kPi = std::numbers::pi;

// The clamp comes before the cast because converting a double outside the byte's range is
// undefined. The fraction is dropped, so 254.9 becomes 254.
uint8_t ToByte(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Equal temperament: note 69 is 440 Hz and 12 steps double the frequency, so 57 gives 220 Hz and
// 60 about 261.6 Hz.
double Midi(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked-string-like tone: a few harmonics, the upper ones decaying faster.
double Tone(double freq, double t) {
    double v = 0;
    for (int h = 1; h <= 4; ++h) {
        // Harmonic h starts at amplitude 1/h and decays at 1.5h per second. The four together can
        // exceed 1, up to about 2.08, so the notes are scaled by small gains when mixed.
        v += std::sin(2 * kPi * freq * h * t) * std::exp(-t * 1.5 * h) / h;
    }
    return v;
}

// Attack, decay to a sustain level, release at the end of the note.
double Envelope(double t, double length) {
    const double attack = 0.02;
    const double release = 0.25;
    // Both branches give 1 at t = 0.02, so the level has no jump where the attack meets the decay
    // towards 0.6.
    double e = t < attack ? t / attack : 0.6 + 0.4 * std::exp(-(t - attack) * 3.0);
    // The release multiplies the sustain instead of replacing it: in a 0.5 s note the factor is
    // 0.5 at t = 0.375 and 0 at the end.
    if (t > length - release) e *= std::max(0.0, (length - t) / release);
    return e;
}

}  // namespace

DemoContent::DemoContent(int32_t width, int32_t height, double framesPerSecond, int32_t sampleRate)
    : width_(width), height_(height), framesPerSecond_(framesPerSecond), sampleRate_(sampleRate) {}

int32_t DemoContent::NumberWidth(int32_t value, int32_t scale) {
    int32_t digits = 1;
    // A negative value ends the loop at once and counts as one digit, matching DrawNumber, which
    // draws it as 0.
    for (int32_t v = value; v >= 10; v /= 10) ++digits;
    // A digit takes five columns and a blank one, less the blank after the last: 123 at scale 8 is
    // 3 * 48 - 8 = 136 pixels.
    return digits * 6 * scale - scale;
}

void DemoContent::DrawNumber(std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t x, int32_t y,
                             int32_t scale, int32_t value, const uint8_t colour[3]) {
    char text[16];
    int32_t count = 0;
    int32_t v = value < 0 ? 0 : value;
    // The body runs once even for 0, so that a digit is drawn. Digits come out lowest first, which
    // is why the drawing loop reads text from its end.
    do {
        text[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && count < 15);
    for (int32_t i = 0; i < count; ++i) {
        const auto& glyph = kDigits[text[count - 1 - i] - '0'];
        const int32_t gx = x + i * 6 * scale;
        for (int32_t row = 0; row < 7; ++row) {
            for (int32_t col = 0; col < 5; ++col) {
                if ((glyph[row] & (0x10 >> col)) == 0) continue;
                for (int32_t dy = 0; dy < scale; ++dy) {
                    const int32_t py = y + row * scale + dy;
                    // Rows and columns outside the picture are skipped, so a number may hang over
                    // an edge without writing outside rgb.
                    if (py < 0 || py >= height) continue;
                    for (int32_t dx = 0; dx < scale; ++dx) {
                        const int32_t px = gx + col * scale + dx;
                        if (px < 0 || px >= width) continue;
                        uint8_t* p = &rgb[(static_cast<size_t>(py) * width + px) * 3];
                        p[0] = colour[0];
                        p[1] = colour[1];
                        p[2] = colour[2];
                    }
                }
            }
        }
    }
}

void DemoContent::RenderFrame(int32_t n, std::vector<uint8_t>& rgb) const {
    rgb.assign(static_cast<size_t>(width_) * height_ * 3, 0);
    // All movement depends on t, and so on n alone. Frames can therefore be rendered in any order,
    // and by several threads sharing this object, as long as each has its own rgb.
    const double t = n / framesPerSecond_;
    // Two balls circling the centre.
    const double cx1 = width_ * (0.5 + 0.3 * std::cos(t * 1.3));
    const double cy1 = height_ * (0.5 + 0.3 * std::sin(t * 1.3));
    // The negated t sends this ball round the other way, more slowly, and the 2.0 starts it at a
    // different angle.
    const double cx2 = width_ * (0.5 + 0.25 * std::cos(-t * 0.9 + 2.0));
    const double cy2 = height_ * (0.5 + 0.35 * std::sin(-t * 0.9 + 2.0));
    // Both radii come from the height alone, so the balls stay round in a wide picture.
    const double r1 = height_ * 0.12;
    const double r2 = height_ * 0.09;
    // Smooth colour bands sliding across: band = sin(6u + a) + sin(5v + b) + sin(4(u + v) + c).
    // Every term splits into a row part and a column part (sin(p + q) = sin p cos q +
    // cos p sin q), and the colour of a band value comes from a table, so a pixel costs a few
    // multiplications instead of six sines.
    std::vector<double> colSin(width_), colS4(width_), colC4(width_);
    for (int32_t x = 0; x < width_; ++x) {
        const double u = x / static_cast<double>(width_);
        colSin[x] = std::sin(u * 6.0 + t * 1.7);
        // The diagonal term needs both the sine and the cosine of its column angle, because the
        // row angle is added to it later.
        colS4[x] = std::sin(u * 4.0 + t * 0.7);
        colC4[x] = std::cos(u * 4.0 + t * 0.7);
    }
    constexpr int kTable = 1024;
    std::array<std::array<uint8_t, 3>, kTable> palette{};
    for (int i = 0; i < kTable; ++i) {
        // Three sines add up to between -3 and 3, so entry 0 stands for -3 and entry 1023 for 3.
        const double band = -3.0 + 6.0 * i / (kTable - 1);
        // 128 plus or minus 100 stays within 28 to 228, so the bands never clip. The offsets 2.1
        // and 4.2 set the three colours about a third of a turn apart.
        palette[i] = {ToByte(128 + 100 * std::sin(band * 1.2)),
                      ToByte(128 + 100 * std::sin(band * 1.2 + 2.1)),
                      ToByte(128 + 100 * std::sin(band * 1.2 + 4.2))};
    }
    for (int32_t y = 0; y < height_; ++y) {
        const double v = y / static_cast<double>(height_);
        const double rowSin = std::sin(v * 5.0 - t * 1.1);
        const double rowS4 = std::sin(v * 4.0);
        const double rowC4 = std::cos(v * 4.0);
        for (int32_t x = 0; x < width_; ++x) {
            const double band = colSin[x] + rowSin + colS4[x] * rowC4 + colC4[x] * rowS4;
            // Maps the band back to its table entry: 0 gives 511.5, cut to 511. The clamp keeps
            // rounding at either end of the range from indexing outside the palette.
            const int index = std::clamp(static_cast<int>((band + 3.0) / 6.0 * (kTable - 1)), 0, kTable - 1);
            double r = palette[index][0];
            double g = palette[index][1];
            double b = palette[index][2];
            const double dx1 = x - cx1, dy1 = y - cy1, dx2 = x - cx2, dy2 = y - cy2;
            // Comparing squares saves the square root for pixels outside the ball. This ball is
            // tested first, so it covers the other where they overlap.
            if (dx1 * dx1 + dy1 * dy1 < r1 * r1) {
                // Brightness falls from 1 at the centre to 0.5 at the rim, so red goes from 255 to
                // about 127.
                const double shade = 1.0 - 0.5 * std::sqrt(dx1 * dx1 + dy1 * dy1) / r1;
                r = 255 * shade;
                g = 220 * shade;
                b = 40 * shade;
            } else if (dx2 * dx2 + dy2 * dy2 < r2 * r2) {
                const double shade = 1.0 - 0.5 * std::sqrt(dx2 * dx2 + dy2 * dy2) / r2;
                r = 40 * shade;
                g = 200 * shade;
                b = 255 * shade;
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width_ + x) * 3];
            p[0] = ToByte(r);
            p[1] = ToByte(g);
            p[2] = ToByte(b);
        }
    }
    // The frame counter: white digits on a dark plate at the top left.
    const int32_t scale = std::max(2, height_ / 60);
    // The plate is sized from the digits: at height 480 the scale is 8, so frame 123 needs 136
    // pixels and the plate is 136 + 32 = 168 wide.
    const int32_t textWidth = NumberWidth(n, scale);
    const int32_t plateX = scale * 2;
    const int32_t plateY = scale * 2;
    // Eleven font pixels hold the seven of a digit with two above and two below. The plate must be
    // filled before DrawNumber runs or it would cover the digits.
    for (int32_t y = plateY; y < std::min(height_, plateY + scale * 11); ++y) {
        for (int32_t x = plateX; x < std::min(width_, plateX + textWidth + scale * 4); ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width_ + x) * 3];
            p[0] = 16;
            p[1] = 16;
            p[2] = 24;
        }
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    DrawNumber(rgb, width_, height_, plateX + scale * 2, plateY + scale * 2, scale, n, kWhite);
}

std::vector<int16_t> DemoContent::RenderSound(double seconds) const {
    // Counts sample frames, each a left and right pair, with a fraction of a frame dropped.
    const int64_t frames = static_cast<int64_t>(seconds * sampleRate_);
    std::vector<double> left(static_cast<size_t>(frames), 0.0);
    std::vector<double> right(static_cast<size_t>(frames), 0.0);
    // Adds a note to what is already mixed. A pan of 0 is fully left, 1 fully right, and 0.5 puts
    // half in each.
    auto addNote = [&](double start, double length, int note, double gain, double pan) {
        const double freq = Midi(note);
        const int64_t first = static_cast<int64_t>(start * sampleRate_);
        const int64_t count = static_cast<int64_t>(length * sampleRate_);
        // A note that runs past the end is cut there: with 3 seconds of sound, the chord starting
        // at 2 s loses its second half.
        for (int64_t i = 0; i < count && first + i < frames; ++i) {
            // Time counts from the note's own start, so its attack and decay begin there.
            const double t = static_cast<double>(i) / sampleRate_;
            const double s = Tone(freq, t) * Envelope(t, length) * gain;
            left[static_cast<size_t>(first + i)] += s * (1.0 - pan);
            right[static_cast<size_t>(first + i)] += s * pan;
        }
    };
    // C major, A minor, F major, G major: two seconds each.
    static constexpr int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    static constexpr int kMelody[16] = {72, 74, 76, 79, 76, 74, 72, 69, 72, 74, 76, 74, 72, 71, 72, 67};
    const double bar = 2.0;
    // A bar is played if it starts before the end. The four chords and sixteen melody notes both
    // span four bars, so the music repeats every 8 seconds.
    for (int b = 0; b * bar < seconds; ++b) {
        const double start = b * bar;
        const auto& chord = kChords[b % 4];
        for (int k = 0; k < 3; ++k) addNote(start, bar, chord[k], 0.12, 0.3 + 0.2 * k);
        // The bass plays two octaves below the chord's first note, then seven semitones higher for
        // the second half of the bar: 36, then 43 under C major.
        addNote(start, bar * 0.5, chord[0] - 24, 0.25, 0.5);
        addNote(start + bar * 0.5, bar * 0.5, chord[0] - 17, 0.2, 0.5);
        for (int q = 0; q < 4; ++q) {
            const int note = kMelody[(b * 4 + q) % 16];
            addNote(start + q * bar / 4, bar / 4, note, 0.18, q % 2 == 0 ? 0.75 : 0.6);
        }
    }
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        // A short fade at both ends so the sound neither clicks in nor out.
        const double fade = std::min({1.0, i / (0.05 * sampleRate_), (frames - i) / (0.5 * sampleRate_)});
        // Left goes to even indices and right to odd ones. Overlapping notes may add up to more
        // than full scale, so the sum is clamped before it is narrowed to 16 bits.
        pcm[static_cast<size_t>(2 * i)] = static_cast<int16_t>(
            std::clamp(left[static_cast<size_t>(i)] * fade * 32767.0, -32768.0, 32767.0));
        pcm[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(
            std::clamp(right[static_cast<size_t>(i)] * fade * 32767.0, -32768.0, 32767.0));
    }
    return pcm;
}
