#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sounds, audio files and pictures made by the program, so the backend ships
// no binary fixtures and every byte it serves is reproducible run after run.
namespace devbackend {

struct SoundRecipe {
    std::string kind = "tone"; // kick, snare, hat, clap, bass, pad, tone, noise, loop
    double seconds = 1.0;
    double frequency = 220.0;
    int bpm = 120;
    int channels = 1;
};

struct Audio {
    int sampleRate = 44100;
    int channels = 1;
    std::vector<float> samples; // interleaved, -1 ... 1

    std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
    std::int64_t durationMs() const { return frames() * 1000 / sampleRate; }
};

// `seed` makes noise-based sounds differ between files but not between runs.
Audio synthesize(const SoundRecipe &recipe, std::uint32_t seed);

// 16-bit PCM files.
std::string wavFile(const Audio &audio);
std::string aiffFile(const Audio &audio);

// Largest absolute value in each of `bins` equal slices, over all channels.
std::vector<double> peaks(const Audio &audio, int bins);

// An RGB PNG with a diagonal gradient whose colours come from the name.
std::string pngPicture(const std::string &name, int width, int height);

// Deterministic filler bytes (installers, bank files, the engine binary).
std::string fillerBytes(const std::string &header, std::size_t size, std::uint32_t seed);

std::uint32_t stableHash(const std::string &text);

} // namespace devbackend
