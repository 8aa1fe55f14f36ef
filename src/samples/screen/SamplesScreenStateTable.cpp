/*
 * Hashes a BPM band from its label and both range bounds, mixed with the seed.
 */
#include "samples/screen/SamplesScreenState.h"

#include <QHashFunctions>

size_t qHash(const HubBpmBand &band, size_t seed) noexcept
{
    return qHashMulti(seed, band.label, band.range.lower, band.range.upper);
}
