/*
 * Rounds a buffer's bounds inward to 2 MiB edges and advises that span onto huge pages.
 */
#include "platform/LargeBuffers.h"

#include <cstdint>

#include <sys/mman.h>

namespace platform {

void adviseHugePages(void *data, qint64 bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (!data || bytes < qint64(2 * huge))
        return;
    // Example: data at 0x100000 and 5 MiB give start 0x200000 and end 0x600000, two whole pieces.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(bytes)) & ~(huge - 1);
    if (end > start)
        (void)::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE); // advice only: a refusal changes nothing
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace platform
