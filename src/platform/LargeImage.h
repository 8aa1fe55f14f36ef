#pragma once

#include <QImage>

namespace platform {

// A blank image (its pixels not yet written) whose pixels lie in memory
// mapped for it alone, beginning on a huge page's edge and advised onto huge
// pages (see adviseHugePages): a window-sized picture is some 5 MB, and
// written through 4 KiB page by page its first touch alone costs about as
// much as decoding or scaling it. Small images, and any the system will not
// map, are ordinary images. The memory is given back when the last copy of
// the image goes, on whichever thread that is.
QImage largeImage(const QSize &size, QImage::Format format);

} // namespace platform
