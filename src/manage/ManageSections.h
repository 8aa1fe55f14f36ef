#pragma once

// Registers the DOWNLOADS, UPDATES, SETTINGS and SUPPORT pages with the
// shell's section-to-screen factory.
class ManageSections final
{
public:
    ManageSections() = delete;
    static void registerSections();
};
