/*
 * Generates sounds, audio files, peak lists, pictures and filler bytes deterministically. A
 * private xorshift generator seeded by the caller supplies all noise, and stableHash turns names
 * into seeds and colours, so equal inputs give equal bytes. The voice helpers add into a shared
 * mono buffer and stop at its end, so hits can overlap. Clamping to -1..1 happens once, when
 * synthesize stores the interleaved samples that wavFile, aiffFile and peaks then read.
 */
#include "Media.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <zlib.h>

namespace devbackend {

namespace {

constexpr double pi = 3.14159265358979323846;

class Random {
public:
    // A zero state would stay zero under xorshift and give only zeros, so a zero seed is replaced.
    explicit Random(std::uint32_t seed)
        : m_state(seed ? seed : 0x9e3779b9u)
    {
    }
    // xorshift32: plenty for noise, and the same on every machine.
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Maps next() from 0..4294967295 onto -1..1: 0 would give -1 and the maximum gives 1.
    float uniform() { return float(next() / 4294967295.0 * 2.0 - 1.0); }

private:
    std::uint32_t m_state;
};

void addKick(std::vector<double> &out, std::size_t at, int rate, double gain)
{
    // At 44100 Hz a kick lasts 19845 frames. Its pitch falls from 155 Hz towards 45 Hz, and phase
    // is accumulated so the changing frequency stays continuous.
    const std::size_t length = std::size_t(rate * 0.45);
    double phase = 0;
    // Each helper stops at the buffer end, so a hit placed near it is cut short rather than
    // written past the end.
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double freq = 45.0 + 110.0 * std::exp(-t * 30.0);
        phase += 2 * pi * freq / rate;
        out[at + i] += gain * std::sin(phase) * std::exp(-t * 7.0);
    }
}

void addSnare(std::vector<double> &out, std::size_t at, int rate, double gain, Random &random)
{
    const std::size_t length = std::size_t(rate * 0.25);
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        // A fast-decaying 185 Hz body is mixed with slower-decaying noise; the two weights sum to
        // 1.
        const double body = std::sin(2 * pi * 185.0 * t) * std::exp(-t * 25.0);
        const double noise = random.uniform() * std::exp(-t * 14.0);
        out[at + i] += gain * (0.45 * body + 0.55 * noise);
    }
}

void addHat(std::vector<double> &out, std::size_t at, int rate, double gain, Random &random)
{
    const std::size_t length = std::size_t(rate * 0.06);
    double previous = 0;
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double n = random.uniform();
        // A first difference is a cheap high-pass: hats are mostly top end.
        out[at + i] += gain * (n - previous) * 0.5 * std::exp(-t * 60.0);
        previous = n;
    }
}

// Linear rise over `attack`, linear fall over the last `release` seconds, taking the lower value
// where they overlap. For example, length 1, release 0.3 at t 0.85 gives (1 - 0.85) / 0.3 = 0.5.
double envelope(double t, double length, double attack, double release)
{
    double e = 1.0;
    if (t < attack)
        e = t / attack;
    if (t > length - release)
        e = std::min(e, std::max(0.0, (length - t) / release));
    return e;
}

} // namespace

std::uint32_t stableHash(const std::string &text)
{
    // Works byte by byte on unsigned values, so a text gives the same number on every machine.
    std::uint32_t h = 2166136261u; // FNV-1a
    for (const unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

Audio synthesize(const SoundRecipe &recipe, std::uint32_t seed)
{
    Audio audio;
    // Channel counts outside 1..2 are clamped, and lengths under 0.01 s (441 frames) are raised to
    // that.
    audio.channels = std::clamp(recipe.channels, 1, 2);
    const int rate = audio.sampleRate;
    const std::size_t frames = std::size_t(std::max(0.01, recipe.seconds) * rate);
    std::vector<double> mono(frames, 0.0);
    Random random(seed);

    const std::string &kind = recipe.kind;
    if (kind == "kick") {
        addKick(mono, 0, rate, 0.95);
    } else if (kind == "snare" || kind == "clap") {
        addSnare(mono, 0, rate, 0.85, random);
        if (kind == "clap") {
            // A clap is three snare hits 12 ms and 24 ms apart with falling gain.
            addSnare(mono, std::size_t(rate * 0.012), rate, 0.5, random);
            addSnare(mono, std::size_t(rate * 0.024), rate, 0.4, random);
        }
    } else if (kind == "hat") {
        addHat(mono, 0, rate, 0.8, random);
    } else if (kind == "loop") {
        // Tempos under 40 bpm are raised to 40. Each step is half a beat: at 120 bpm a step is
        // 0.25 s, or 11025 frames. Kicks fall on steps 0, 4, 8..., snares on 2, 6..., and hats on
        // every step.
        const double beat = 60.0 / std::max(40, recipe.bpm);
        for (std::size_t step = 0;; ++step) {
            const std::size_t at = std::size_t(step * beat / 2 * rate);
            if (at >= frames)
                break;
            // Gains leave headroom: a kick, a snare tail and a hat can overlap.
            if (step % 4 == 0)
                addKick(mono, at, rate, 0.65);
            if (step % 4 == 2)
                addSnare(mono, at, rate, 0.45, random);
            addHat(mono, at, rate, 0.25, random);
        }
    } else if (kind == "bass") {
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            double v = 0;
            // Harmonics 1 to 6 at amplitude 1/k approximate a sawtooth.
            for (int k = 1; k <= 6; ++k) // a soft saw: the first harmonics only
                v += std::sin(2 * pi * recipe.frequency * k * t) / k;
            mono[i] = 0.5 * v * envelope(t, recipe.seconds, 0.005, 0.08) * std::exp(-t * 1.5);
        }
    } else if (kind == "pad") {
        // Unison, 2^(3/12), 2^(7/12) and the octave. Each partial's phase is offset by its ratio,
        // and attack and release each take 30% of the length.
        const double ratios[] = {1.0, 1.189207, 1.498307, 2.0};
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            double v = 0;
            for (const double r : ratios)
                v += std::sin(2 * pi * recipe.frequency * r * t + r);
            mono[i] = 0.2 * v * envelope(t, recipe.seconds, recipe.seconds * 0.3, recipe.seconds * 0.3);
        }
    } else if (kind == "noise") {
        double low = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            // A one-pole low-pass with 0.97 feedback; the factor 3 below makes up the level it
            // removes.
            low = 0.97 * low + 0.03 * random.uniform(); // brown-ish hiss
            mono[i] = (3.0 * low + 0.08 * random.uniform()) * envelope(t, recipe.seconds, 0.05, 0.2);
        }
    } else if (kind == "tone") {
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            mono[i] = 0.6 * std::sin(2 * pi * recipe.frequency * t) * envelope(t, recipe.seconds, 0.01, 0.05);
        }
    } else {
        throw std::runtime_error("unknown sound kind \"" + kind + "\"");
    }

    // Frames are interleaved left then right; the second channel is 0.9 times the first.
    audio.samples.reserve(frames * audio.channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = float(std::clamp(mono[i], -1.0, 1.0));
        audio.samples.push_back(v);
        if (audio.channels == 2) // a touch of width so the two channels differ
            audio.samples.push_back(float(std::clamp(mono[i] * 0.9, -1.0, 1.0)));
    }
    return audio;
}

namespace {

// Writes the low `bytes` bytes of `v`, least significant first; putBE writes them most significant
// first.
void putLE(std::string &out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

void putBE(std::string &out, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xff);
}

std::int16_t pcm16(float v)
{
    // Scales by 32767, so -1 becomes -32767 and the range stays symmetric.
    return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// The 80-bit IEEE extended float AIFF uses for its sample rate.
void putExtended(std::string &out, double value)
{
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
    // frexp gives a mantissa in [0.5, 1), while the 80-bit form wants [1, 2) with an explicit
    // leading bit, hence exponent - 1. For 44100, frexp gives exponent 16 and the stored exponent
    // is 15 + 16383 = 16398.
    const std::uint16_t biased = std::uint16_t(exponent - 1 + 16383);
    // Scaling by 2^64 puts the leading 1 in bit 63.
    const auto bits = std::uint64_t(std::ldexp(mantissa, 64));
    putBE(out, biased, 2);
    putBE(out, std::uint32_t(bits >> 32), 4);
    putBE(out, std::uint32_t(bits & 0xffffffffu), 4);
}

} // namespace

std::string wavFile(const Audio &audio)
{
    // Each sample takes two bytes, and the header is 44 bytes. The RIFF size is the file size
    // minus its first 8 bytes, hence 36 + data.
    const std::uint32_t dataBytes = std::uint32_t(audio.samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    putLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, std::uint32_t(audio.channels), 2);
    putLE(out, std::uint32_t(audio.sampleRate), 4);
    // Bytes per second, then bytes per frame (block align).
    putLE(out, std::uint32_t(audio.sampleRate * audio.channels * 2), 4);
    putLE(out, std::uint32_t(audio.channels * 2), 2);
    putLE(out, 16, 2);
    out += "data";
    putLE(out, dataBytes, 4);
    for (const float v : audio.samples)
        putLE(out, std::uint16_t(pcm16(v)), 2);
    return out;
}

std::string aiffFile(const Audio &audio)
{
    const std::uint32_t dataBytes = std::uint32_t(audio.samples.size() * 2);
    std::string out;
    out += "FORM";
    // FORM size counts "AIFF", the COMM chunk with its 18-byte body, and the SSND chunk with its
    // offset and block-size fields plus the data.
    putBE(out, 4 + (8 + 18) + (8 + 8 + dataBytes), 4);
    out += "AIFF";
    out += "COMM";
    putBE(out, 18, 4);
    putBE(out, std::uint32_t(audio.channels), 2);
    // AIFF stores the frame count here, not the sample count.
    putBE(out, std::uint32_t(audio.frames()), 4);
    putBE(out, 16, 2);
    putExtended(out, audio.sampleRate);
    out += "SSND";
    putBE(out, 8 + dataBytes, 4);
    putBE(out, 0, 4); // offset
    putBE(out, 0, 4); // block size
    for (const float v : audio.samples)
        putBE(out, std::uint16_t(pcm16(v)), 2);
    return out;
}

std::vector<double> peaks(const Audio &audio, int bins)
{
    // The result always has max(bins, 0) entries and stays all zeros for empty audio.
    std::vector<double> out(std::size_t(std::max(bins, 0)), 0.0);
    const std::int64_t frames = audio.frames();
    if (frames == 0 || bins <= 0)
        return out;
    for (std::int64_t f = 0; f < frames; ++f) {
        // Spreads frames evenly over the bins: with 10 frames and 4 bins, frames 0-2 go to bin 0,
        // 3-4 to 1, 5-7 to 2 and 8-9 to 3. Since f < frames, the bin is never `bins`.
        const std::size_t bin = std::size_t(f * bins / frames);
        for (int c = 0; c < audio.channels; ++c)
            out[bin] = std::max(out[bin], double(std::fabs(audio.samples[std::size_t(f * audio.channels + c)])));
    }
    for (double &p : out)
        p = std::round(p * 1000.0) / 1000.0;
    return out;
}

namespace {

void pngChunk(std::string &out, const char *type, const std::string &data)
{
    // The length field counts only the data, while the CRC covers the type and data.
    putBE(out, std::uint32_t(data.size()), 4);
    std::string body(type, 4);
    body += data;
    out += body;
    putBE(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))), 4);
}

} // namespace

std::string pngPicture(const std::string &name, int width, int height)
{
    const std::uint32_t h = stableHash(name);
    // The start colour comes from the hash's low three bytes; the end colour comes from those
    // values and the top byte.
    const int r0 = int(h & 0xff), g0 = int((h >> 8) & 0xff), b0 = int((h >> 16) & 0xff);
    const int r1 = 255 - r0 / 2, g1 = 255 - g0 / 3, b1 = int((h >> 24) & 0xff);

    std::string raw;
    raw.reserve(std::size_t(height) * (1 + std::size_t(width) * 3));
    for (int y = 0; y < height; ++y) {
        // Each scanline begins with its filter byte.
        raw += char(0); // filter type none
        for (int x = 0; x < width; ++x) {
            // t runs from 0 at the top-left pixel to just under 1 at the bottom-right.
            const double t = double(x + y) / double(width + height);
            raw += char(int(r0 + (r1 - r0) * t));
            raw += char(int(g0 + (g1 - g0) * t));
            raw += char(int(b0 + (b1 - b0) * t));
        }
    }
    // compressBound gives the worst-case size; compress2 writes the real length back into
    // packedSize, which then trims the buffer.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("zlib could not compress a picture");
    packed.resize(packedSize);

    std::string header;
    putBE(header, std::uint32_t(width), 4);
    putBE(header, std::uint32_t(height), 4);
    header += char(8); // bit depth
    header += char(2); // colour type RGB
    // Compression method, filter method and no interlacing.
    header += char(0);
    header += char(0);
    header += char(0);

    std::string out = "\x89PNG\r\n\x1a\n";
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", std::string());
    return out;
}

std::string fillerBytes(const std::string &header, std::size_t size, std::uint32_t seed)
{
    // A header longer than `size` is cut to `size`; the rest is the low byte of each generator
    // step, so the same seed gives the same bytes.
    std::string out = header.substr(0, size);
    Random random(seed);
    while (out.size() < size)
        out += char(random.next() & 0xff);
    return out;
}

} // namespace devbackend
