#pragma once

#include <QtGlobal>

namespace platform {

// Asks the system to back a large buffer that is about to be filled with
// huge pages: written through page by page, each 4 KiB page costs a fault of
// its own, which on a virtual machine is several microseconds; a listing of a
// million entries fills some 40 MB at once. Only the whole 2 MiB pieces
// inside the buffer are advised, and where the system has no such advice
// nothing happens. The memory is the same; it is only mapped in larger steps.
void adviseHugePages(void *data, qint64 bytes);

} // namespace platform
