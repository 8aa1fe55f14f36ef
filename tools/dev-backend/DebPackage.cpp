/*
 * Builds a real Debian package in memory. A fresh staging folder under /tmp receives either a VST3
 * bundle or an application folder, plus DEBIAN/control. dpkg-deb is run on that folder, and the
 * resulting .deb is read back as a string before the folder is removed. The payload is filler
 * seeded from the package name and version, so the same contents always give the same payload.
 */
#include "DebPackage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "Media.h"

// The spawned child is handed this process's environment, which is how SOURCE_DATE_EPOCH reaches
// dpkg-deb.
extern char **environ;

namespace devbackend {

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders and replaces existing content. The mode is applied only after
// the bytes are written, and a failed write or close throws with the path.
void writeFile(const fs::path &path, const std::string &bytes, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("deb: cannot write " + path.string());
    fs::permissions(path, mode);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw std::runtime_error("deb: cannot read " + path.string());
    return text.str();
}

// Runs dpkg-deb without a shell; its output goes to /dev/null unless it fails.
void runDpkgDeb(const fs::path &tree, const fs::path &out)
{
    const std::string root = tree.string();
    const std::string target = out.string();
    // Stored uncompressed: the filler payload would not shrink, and building
    // stays fast; the timestamps come from SOURCE_DATE_EPOCH.
    const char *argv[] = {"dpkg-deb", "--root-owner-group", "-Znone", "--build", root.c_str(), target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only STDOUT_FILENO is reopened on /dev/null; standard error is inherited from this process.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for dpkg-deb; a nonzero return means no child was started, so
    // there is nothing to wait for.
    const int started = posix_spawnp(&pid, "dpkg-deb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        throw std::runtime_error("deb: dpkg-deb could not be started (is dpkg installed?)");
    int status = 0;
    // waitpid is retried when a signal interrupts it (EINTR), and any other failure throws. A
    // child killed by a signal fails just like a nonzero exit code.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("deb: waiting for dpkg-deb failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("deb: dpkg-deb failed for " + target);
}

// The layout the VST3 SDK's module info tool writes: a comma after the last
// member of every object and list, which strict JSON refuses.
std::string sdkStyleModuleInfo(const DebPackageContents &contents)
{
    // Dumping through nlohmann::json quotes and escapes the name, so a name containing a quote or
    // a backslash still yields a valid string literal.
    const std::string name = nlohmann::json(contents.vst3Name).dump();
    return "{\n"
           "  // Kimbet dev backend, written as the VST3 SDK's moduleinfotool writes it\n"
           "  \"Name\": " + name + ",\n"
           "  \"Version\": " + nlohmann::json(contents.version).dump() + ",\n"
           "  \"Factory Info\": {\n"
           "    \"Vendor\": \"Kimbet DSP\",\n"
           "    \"Flags\": {\n"
           "      \"Unicode\": true,\n"
           "      \"Classes Discardable\": false,\n"
           "    },\n"
           "  },\n"
           "  \"Compatibility\": [\n"
           "  ],\n"
           "  \"Classes\": [\n"
           "    {\n"
           "      \"Category\": \"Audio Module Class\",\n"
           "      \"Name\": " + name + ",\n"
           "      \"Sub Categories\": [\n"
           "        \"Fx\",\n"
           "      ],\n"
           "    },\n"
           "  ],\n"
           "}\n";
}

// The machine's own Debian architecture, so the package service accepts the
// package here; "amd64" when dpkg cannot tell.
std::string hostArchitecture()
{
    // A function-local static, so dpkg is asked once per process and later calls reuse the answer.
    // fgets keeps only the first line, and its trailing newline and spaces are trimmed before the
    // empty check.
    static const std::string architecture = [] {
        std::string out;
        if (FILE *pipe = ::popen("dpkg --print-architecture 2>/dev/null", "r")) {
            char buffer[64] = {};
            if (std::fgets(buffer, sizeof buffer, pipe))
                out = buffer;
            ::pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out.empty() ? std::string("amd64") : out;
    }();
    return architecture;
}

} // namespace

std::string buildDebPackage(const DebPackageContents &contents)
{
    char pattern[] = "/tmp/kimbet-dev-deb-XXXXXX";
    // mkdtemp replaces XXXXXX in place and creates the folder, so pattern then holds the real
    // path.
    if (!::mkdtemp(pattern))
        throw std::runtime_error("deb: cannot make a staging folder");
    const fs::path stage(pattern);
    // Removes the staging folder on every way out, including the throws below. Removal errors are
    // swallowed so the destructor never throws.
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{stage};

    const fs::path tree = stage / "root";
    const std::string payload = fillerBytes("Kimbet dev package " + contents.package + " " + contents.version + "\n",
                                            contents.payloadBytes, stableHash(contents.package + contents.version));
    if (!contents.vst3Name.empty()) {
        const fs::path bundle = tree / "usr/lib/vst3" / (contents.vst3Name + ".vst3") / "Contents";
        // The filler becomes the shared object. moduleinfo.json is strict JSON indented by two
        // spaces unless the SDK layout is requested.
        writeFile(bundle / "x86_64-linux" / (contents.vst3Name + ".so"), payload);
        const nlohmann::ordered_json info{{"Name", contents.vst3Name},
                                          {"Version", contents.version},
                                          {"Factory Info", {{"Vendor", "Kimbet DSP"}}}};
        writeFile(bundle / "Resources" / "moduleinfo.json",
                  contents.sdkModuleInfo ? sdkStyleModuleInfo(contents) : info.dump(2) + "\n");
    } else {
        const fs::path app = tree / "opt" / contents.appName;
        const nlohmann::ordered_json info{{"CFBundleName", contents.appName},
                                          {"CFBundleShortVersionString", contents.version},
                                          {"CFBundleExecutable", contents.executable}};
        writeFile(app / "Info.json", info.dump(2) + "\n");
        // A shell script that exits at once. The padding follows as a single comment line of
        // payloadBytes hash marks, so the script stays runnable whatever its size.
        writeFile(app / "bin" / contents.executable,
                  "#!/bin/sh\n# Stand-in for " + contents.appName + " " + contents.version + " (dev backend).\nexit 0\n#"
                      + std::string(contents.payloadBytes, '#') + "\n",
                  fs::perms(0755));
    }
    std::ostringstream control;
    control << "Package: " << contents.package << "\n"
            << "Version: " << contents.version << "\n"
            << "Architecture: " << hostArchitecture() << "\n"
            << "Maintainer: Kimbet DSP <dev@kimbet.test>\n"
            << "Section: sound\n"
            << "Priority: optional\n"
            << "Description: " << contents.description << "\n";
    // dpkg-deb reads the control file from DEBIAN at the root of the tree it builds; Architecture
    // is set to the host's.
    writeFile(tree / "DEBIAN" / "control", control.str());
    const fs::path out = stage / "package.deb";
    runDpkgDeb(tree, out);
    // The bytes are read before cleanup runs, so the returned string outlives the staging folder.
    return readFile(out);
}

} // namespace devbackend
