// The benchmark pack (--bench-pack): a pack whose zip holds a few thousand
// small samples and one long recording of about 20 MB, stored with DEFLATE,
// so a directory read is large and one entry read is long.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Backend.h"
#include "ZipWriter.h"

namespace devbackend {

namespace {

void put16(std::string &out, std::uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A mono 16-bit 44.1 kHz WAV of `frames` frames: a slow sine with some
// noise, so it compresses like a real recording rather than to nothing.
std::string wav(std::uint32_t frames, std::uint32_t seed)
{
    std::string out;
    out.reserve(44 + std::size_t(frames) * 2);
    out += "RIFF";
    put32(out, 36 + frames * 2);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 44100);
    put32(out, 88200);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, frames * 2);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(std::int32_t(state >> 16) - 32768) / 32768.0;
        const double value = 0.45 * std::sin(double(i) * 0.031) + 0.08 * noise;
        put16(out, std::uint32_t(std::int16_t(std::lround(value * 32000.0))) & 0xFFFF);
    }
    return out;
}

} // namespace

void addBenchPack(Fixtures &fixtures)
{
    Pack pack;
    pack.id = "bench";
    pack.free = true;
    pack.pageSize = 50;
    pack.directoryEntry = Json{{"id", "bench"},
                               {"name", "BENCH"},
                               {"categories", Json::array({"Bench"})},
                               {"format", "WAV"},
                               {"downloadEndpoint", "/api/downloadPack?product=bench"},
                               {"samples", Json::array()}};
    ZipWriter zip;
    zip.addFolder("BENCH/");
    constexpr int smallCount = 3000;
    for (int i = 1; i <= smallCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "BENCH/Hits/%02d/Hit_%04d.wav", (i - 1) / 100, i);
        zip.addFile(name, wav(600, std::uint32_t(i)), i % 2 ? ZipWriter::Method::deflate : ZipWriter::Method::stored);
    }
    // 51,200 frames: a 100 KiB loop between the hits and the long take.
    zip.addFile("BENCH/Mid/Loop.wav", wav(51200, 5), ZipWriter::Method::deflate);
    // 10,485,760 frames of 16-bit mono: 20 MiB of samples.
    zip.addFile("BENCH/Long/Field Recording.wav", wav(10485760, 7), ZipWriter::Method::deflate);
    pack.archivePath = "/cdn/packs/bench.zip";
    fixtures.signedFiles[pack.archivePath] = {"application/zip", zip.finish()};
    fixtures.packs.push_back(pack);
}

} // namespace devbackend
