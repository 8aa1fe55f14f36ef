/*
 * Builds an image over an anonymous mapping whose pixels begin on a 2 MiB edge, trims the slack,
 * and gives QImage a cleanup that unmaps it. Empty, small, oversized or unmappable requests get an
 * ordinary image.
 */
#include "platform/LargeImage.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/LargeBuffers.h"

namespace platform {

namespace {

// The trimmed range that unmap gives back.
struct Mapping
{
    void *data = nullptr;
    std::size_t length = 0;
};

void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    ::munmap(mapping->data, mapping->length);
    delete mapping;
}

} // namespace

QImage largeImage(const QSize &size, QImage::Format format)
{
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0)
        return QImage(size, format);
    // Lines padded to 32 bits, as QImage lays them out itself.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    // Example: 1920 wide at 32 bits is 7680 bytes a line, so 1080 lines make 8294400 bytes.
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes < qint64(huge) || bytes > (qint64(1) << 40))
        return QImage(size, format);

    // One huge page more than needed, so the pixels can begin on a huge
    // page's edge; the slack before and after is given back at once.
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::size_t length = std::size_t(bytes) + huge;
    void *mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return QImage(size, format);
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + huge - 1) & ~(huge - 1);
    // The end rounds up to a whole system page because munmap works in pages.
    const std::uintptr_t end = (start + std::uintptr_t(bytes) + page - 1) & ~(page - 1);
    if (start > base)
        ::munmap(mapped, start - base);
    if (base + length > end)
        ::munmap(reinterpret_cast<void *>(end), base + length - end);
    adviseHugePages(reinterpret_cast<void *>(start), bytes);

    auto *mapping = new Mapping{reinterpret_cast<void *>(start), std::size_t(end - start)};
    QImage image(reinterpret_cast<uchar *>(start), size.width(), size.height(), qsizetype(bytesPerLine), format, unmap,
                 mapping);
    // A null image is given up: the mapping is freed here and an ordinary image is made.
    if (image.isNull()) {
        unmap(mapping);
        return QImage(size, format);
    }
    return image;
}

} // namespace platform
