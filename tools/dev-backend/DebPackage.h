#pragma once

#include <cstddef>
#include <string>

// Real Debian packages for the catalogue's Linux installers, built at start
// with dpkg-deb from a staging folder that is removed afterwards.
namespace devbackend {

struct DebPackageContents {
    std::string package;     // Debian package name, e.g. "kimbet-morvane"
    std::string version;     // e.g. "2.1.0"
    std::string description; // one line
    // A VST3 plug-in: usr/lib/vst3/<vst3Name>.vst3 with its shared object and
    // Contents/Resources/moduleinfo.json. Empty for an application.
    std::string vst3Name;
    // An application: opt/<appName>/Info.json and opt/<appName>/bin/<executable>.
    std::string appName;
    std::string executable;
    // The bundle's moduleinfo.json as the VST3 SDK writes it (JSON5:
    // trailing commas and a comment) rather than strict JSON.
    bool sdkModuleInfo = false;
    // The payload (shared object or executable body) is padded with filler
    // bytes to about this size, so transfers take a realistic while.
    std::size_t payloadBytes = 0;
};

// The package's bytes. Throws std::runtime_error when dpkg-deb is missing or fails.
std::string buildDebPackage(const DebPackageContents &contents);

} // namespace devbackend
