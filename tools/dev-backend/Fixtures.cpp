/*
 * Builds every fixture the backend serves from a folder of JSON files. load reads them in a fixed
 * order and generates installer filler, Debian packages, the application and engine zips, preset
 * banks and sample packs, filing their bytes in publicFiles or signedFiles. For installer and
 * engine files it also records the SHA-256 and size by file name in m_digests and m_sizes. resolve
 * depends on those maps: it rewrites {{base}}, {{sha256:name}} and {{size:name}} placeholders
 * across the kept JSON trees. computeETags stamps each stored file with an ETag taken from its
 * bytes. Malformed input throws std::runtime_error naming the file and field.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "DebPackage.h"
#include "Media.h"
#include "Signing.h"
#include "ZipWriter.h"

namespace devbackend {

namespace {

// Both an unopenable file and a JSON syntax error become a runtime_error prefixed with the path,
// e.g. "dir/packs.json: ...".
Json readJson(const std::string &dir, const std::string &name)
{
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be opened");
    std::stringstream text;
    text << in.rdbuf();
    try {
        return Json::parse(text.str());
    } catch (const Json::exception &e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Throws when object is not a JSON object or lacks key, so callers need no checks of their own.
// The result is a reference into object and is valid only as long as object lives.
const Json &member(const Json &object, const char *key, const std::string &where)
{
    if (!object.is_object() || !object.contains(key))
        throw std::runtime_error(where + ": \"" + key + "\" is missing");
    return object.at(key);
}

std::string text(const Json &object, const char *key, const std::string &where)
{
    const Json &value = member(object, key, where);
    // Only a JSON string passes; a number such as 5 is refused, not converted.
    if (!value.is_string())
        throw std::runtime_error(where + ": \"" + key + "\" must be a text");
    return value.get<std::string>();
}

// Sizes of generated files: whole, not negative and small enough to hold in memory.
std::size_t byteCount(const Json &object, const std::string &where)
{
    const Json &value = member(object, "bytes", where);
    // is_number_unsigned rejects negatives and fractions such as -1 or 1.5. The cap is 64 << 20 =
    // 67,108,864 bytes, so 67,108,865 is refused.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > (64u << 20))
        throw std::runtime_error(where + ": \"bytes\" must be a whole number from 0 to 64 MiB");
    return value.get<std::size_t>();
}

SoundRecipe soundRecipe(const Json &json, const std::string &where)
{
    SoundRecipe recipe;
    // Each key missing from json keeps the SoundRecipe default; only seconds is range-checked.
    recipe.kind = json.value("kind", recipe.kind);
    recipe.seconds = json.value("seconds", recipe.seconds);
    recipe.frequency = json.value("frequency", recipe.frequency);
    recipe.bpm = json.value("bpm", recipe.bpm);
    recipe.channels = json.value("channels", recipe.channels);
    // 0, -1 and 60.5 are refused; 60 passes.
    if (!(recipe.seconds > 0 && recipe.seconds <= 60))
        throw std::runtime_error(where + ": a sound lasts more than 0 and at most 60 seconds");
    return recipe;
}

std::string peaksJson(const Audio &audio)
{
    Json peaks = Json::object();
    // Every sound gets 64 peak bins whatever its length, and the bin count is written alongside
    // them.
    peaks["bins"] = 64;
    peaks["durationMs"] = audio.durationMs();
    peaks["peaks"] = devbackend::peaks(audio, 64);
    return peaks.dump();
}

// The Max for Live device package: the folder the device installer verifies,
// with a manifest listing every file's size and digest.
std::string enginePackage(const std::string &version)
{
    // Entry names in the zip carry this top folder, while the manifest keys stay relative to it.
    const std::string root = "Kimbet QUARLO/";
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("package-info.json",
                       Json{{"name", "Kimbet QUARLO"}, {"version", version}}.dump(2) + "\n");
    files.emplace_back("patchers/QUARLO.amxd", fillerBytes("ampf dev build of QUARLO " + version + "\n", 24576, 11));
    files.emplace_back("externals/vexel.mxo/Contents/Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleExecutable</key><string>vexel</string>"
                       "<key>CFBundleShortVersionString</key><string>" + version + "</string>"
                       "</dict></plist>\n");
    files.emplace_back("externals/vexel.mxo/Contents/MacOS/vexel",
                       fillerBytes("dev engine binary, not signed\n", 65536, 12));

    Json manifest = Json::object();
    manifest["package"] = "Kimbet QUARLO";
    manifest["version"] = version;
    manifest["files"] = Json::object();
    // The manifest covers only the four files, not itself, and is computed from the same byte
    // strings that go into the zip.
    for (const auto &[path, bytes] : files)
        manifest["files"][path] = Json{{"bytes", bytes.size()}, {"sha256", sha256Hex(bytes)}};

    ZipWriter zip;
    // Each parent folder gets its own entry, outermost first, before any file beneath it.
    zip.addFolder(root);
    zip.addFolder(root + "patchers/");
    zip.addFolder(root + "externals/");
    zip.addFolder(root + "externals/vexel.mxo/");
    zip.addFolder(root + "externals/vexel.mxo/Contents/");
    zip.addFolder(root + "externals/vexel.mxo/Contents/MacOS/");
    zip.addFile(root + "BRELL.manifest.json", manifest.dump(2) + "\n", ZipWriter::Method::deflate);
    for (const auto &[path, bytes] : files)
        zip.addFile(root + path, bytes, ZipWriter::Method::deflate);
    return zip.finish();
}

} // namespace

std::string lowerAscii(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool Account::owns(const std::string &productId) const
{
    // Matching ignores ASCII case, so "ABC" owns "abc". Entries that are not objects, or that have
    // an empty product_id, never match.
    const std::string wanted = lowerAscii(productId);
    for (const Json &owned : ownedProducts)
        if (owned.is_object() && owned.value("product_id", std::string()) != ""
            && lowerAscii(owned.value("product_id", std::string())) == wanted)
            return true;
    return false;
}

bool Account::hasAllAccess() const
{
    // A missing or non-object subscription, or a missing all_access flag, counts as no all-access.
    return subscription.is_object() && subscription.value("all_access", false);
}

const Pack *Fixtures::pack(const std::string &id) const
{
    // A linear search that ignores case. The returned pointer points into packs and goes stale if
    // packs grows.
    const std::string wanted = lowerAscii(id);
    for (const Pack &p : packs)
        if (lowerAscii(p.id) == wanted)
            return &p;
    return nullptr;
}

std::string Fixtures::currentTermsVersion() const
{
    // Empty when legal.json has no terms_privacy_version.
    return legal.value("terms_privacy_version", std::string());
}

Fixtures Fixtures::load(const std::string &dir)
{
    Fixtures f;

    // catalogue.json is kept whole for resolve; only the products list is checked here.
    f.catalogue = readJson(dir, "catalogue.json");
    if (!member(f.catalogue, "products", "catalogue.json").is_array())
        throw std::runtime_error("catalogue.json: \"products\" must be a list");

    const Json installers = readJson(dir, "installers.json");
    for (const Json &installer : member(installers, "installers", "installers.json")) {
        const std::string file = text(installer, "file", "installers.json");
        const std::size_t size = byteCount(installer, "installers.json " + file);
        // The filler is seeded by stableHash of the file name, so each start yields the same bytes
        // and the same recorded digest.
        const std::string bytes = fillerBytes("Kimbet dev installer " + file + "\n", size, stableHash(file));
        // Keyed by bare file name, the name used in {{sha256:...}} and {{size:...}} placeholders;
        // a later file with the same name replaces the earlier entry.
        f.m_digests[file] = sha256Hex(bytes);
        f.m_sizes[file] = std::int64_t(bytes.size());
        f.publicFiles["/files/installers/" + file] = {"application/octet-stream", bytes};
    }
    // The Linux installers: real Debian packages holding a VST3 bundle or an
    // application folder, built with dpkg-deb.
    for (const Json &entry : member(installers, "packages", "installers.json")) {
        const std::string file = text(entry, "file", "installers.json packages");
        DebPackageContents contents;
        contents.package = text(entry, "package", "installers.json " + file);
        contents.version = text(entry, "version", "installers.json " + file);
        contents.description = "Kimbet " + contents.package + " (dev backend package)";
        contents.vst3Name = entry.value("vst3", std::string());
        contents.appName = entry.value("app", std::string());
        contents.executable = entry.value("exec", std::string());
        contents.sdkModuleInfo = entry.value("moduleinfo", std::string()) == "sdk";
        contents.payloadBytes = byteCount(entry, "installers.json " + file);
        // Exactly one of vst3 and app must be set, and app needs exec. Giving both, neither, or
        // app without exec throws.
        if (contents.vst3Name.empty() == contents.appName.empty() || (!contents.appName.empty() && contents.executable.empty()))
            throw std::runtime_error("installers.json " + file + ": give either \"vst3\" or \"app\" with \"exec\"");
        // This runs dpkg-deb, so load fails with its error when dpkg is missing or the build
        // fails.
        const std::string bytes = buildDebPackage(contents);
        f.m_digests[file] = sha256Hex(bytes);
        f.m_sizes[file] = std::int64_t(bytes.size());
        f.publicFiles["/files/installers/" + file] = {"application/vnd.debian.binary-package", bytes};
    }
    {
        // The application's own update: a real package with the single top
        // folder "Kimbet Hub", its information list and a tiny executable
        // that leaves a line in $HUB_RELAUNCH_MARK when that is set.
        ZipWriter zip;
        zip.addFolder("Kimbet Hub/");
        zip.addFile("Kimbet Hub/Info.json",
                    Json{{"CFBundleName", "Kimbet Hub"},
                         {"CFBundleIdentifier", "com.kimbetdsp.Kimbet-Hub"},
                         {"CFBundleShortVersionString", "0.2.0"},
                         {"CFBundleVersion", "2"}}
                            .dump(2)
                        + "\n",
                    ZipWriter::Method::deflate);
        zip.addFolder("Kimbet Hub/bin/");
        // Mode 0755 makes the script executable once unpacked; it appends a line only when
        // HUB_RELAUNCH_MARK is non-empty.
        zip.addFile("Kimbet Hub/bin/kimbet-hub",
                    "#!/bin/sh\n"
                    "# Stand-in for the updated application (dev backend).\n"
                    "if [ -n \"$HUB_RELAUNCH_MARK\" ]; then\n"
                    "  echo \"kimbet-hub 0.2.0 started $(date +%s.%N)\" >> \"$HUB_RELAUNCH_MARK\"\n"
                    "fi\n",
                    ZipWriter::Method::deflate, 0755);
        const std::string bytes = zip.finish();
        // Recorded like the installers, so placeholders can name it by hubPackageFile's value.
        const std::string file = hubPackageFile;
        f.m_digests[file] = sha256Hex(bytes);
        f.m_sizes[file] = std::int64_t(bytes.size());
        f.publicFiles["/files/installers/" + file] = {"application/zip", bytes};
    }
    const Json &engine = member(installers, "engine", "installers.json");
    f.engine.platform = text(engine, "platform", "installers.json engine");
    f.engine.version = text(engine, "version", "installers.json engine");
    const std::string engineFile = text(engine, "file", "installers.json engine");
    const std::string engineBytes = enginePackage(f.engine.version);
    // Unlike the installers, the engine zip is served only under a signed /cdn path, and its
    // digest is also kept in engine.sha256.
    f.engine.cdnPath = "/cdn/engine/" + engineFile;
    f.engine.sha256 = sha256Hex(engineBytes);
    f.m_digests[engineFile] = f.engine.sha256;
    f.m_sizes[engineFile] = std::int64_t(engineBytes.size());
    f.signedFiles[f.engine.cdnPath] = {"application/zip", engineBytes};

    // Each file is held in a local: a range over a member of a temporary would dangle.
    const Json versions = readJson(dir, "versions.json");
    // Keyed by product; a second record for the same product replaces the first.
    for (const Json &record : member(versions, "versions", "versions.json"))
        f.versions[text(record, "product", "versions.json")] = record;

    f.legal = readJson(dir, "legal.json");
    f.blog = readJson(dir, "blog.json");

    const Json banks = readJson(dir, "banks.json");
    for (const auto &[product, files] : member(banks, "banks", "banks.json").items()) {
        for (const Json &entry : files) {
            BankFile bank;
            bank.bankId = text(entry, "bank_id", "banks.json");
            bank.file = text(entry, "file", "banks.json");
            const std::size_t size = byteCount(entry, "banks.json " + bank.file);
            const std::string bytes = fillerBytes("Kimbet dev preset bank " + bank.bankId + "\n", size,
                                                  stableHash(product + "/" + bank.file));
            bank.cdnPath = "/cdn/banks/" + product + "/" + bank.file;
            bank.size = std::int64_t(bytes.size());
            bank.sha256 = sha256Hex(bytes);
            // listsDigest changes only when sha256 is a boolean; any other value keeps the
            // BankFile default.
            if (entry.contains("sha256") && entry["sha256"].is_boolean())
                bank.listsDigest = entry["sha256"].get<bool>();
            f.signedFiles[bank.cdnPath] = {"application/octet-stream", bytes};
            f.banks[product].push_back(bank);
        }
    }
    if (banks.contains("free_products"))
        for (const Json &product : banks["free_products"])
            f.freeBankProducts.insert(product.get<std::string>());
    if (banks.contains("archives")) {
        // A preset bank also downloads whole, as one zip of its files.
        for (const Json &item : banks["archives"]) {
            const std::string product = item.get<std::string>();
            ZipWriter zip;
            // Runs after every bank is loaded and reads the bytes already stored in signedFiles. A
            // product with no banks gets an empty zip, because operator[] creates an empty list.
            for (const BankFile &bank : f.banks[product])
                zip.addFile(bank.file, f.signedFiles[bank.cdnPath].bytes, ZipWriter::Method::deflate);
            const std::string path = "/cdn/banks/" + product + ".zip";
            f.signedFiles[path] = {"application/zip", zip.finish()};
            f.bankArchives[product] = path;
        }
    }

    const Json packs = readJson(dir, "packs.json");
    for (const Json &recipe : member(packs, "packs", "packs.json")) {
        Pack pack;
        pack.directoryEntry = member(recipe, "directory", "packs.json");
        pack.id = text(pack.directoryEntry, "id", "packs.json directory");
        const std::string where = "packs.json pack " + pack.id;
        // Defaults to 50 rows per page; 0 or a negative value throws.
        pack.pageSize = recipe.value("pageSize", 50);
        if (pack.pageSize < 1)
            throw std::runtime_error(where + ": pageSize must be at least 1");
        pack.free = recipe.value("free", false);
        std::int64_t longestMs = 0;

        // Each sample gets a public WAV preview and a 64-bin peaks file under /media/preview and
        // /media/peaks at <pack>/<sample>.
        const auto addMedia = [&](const std::string &sampleId, const Audio &audio) {
            const std::string stem = pack.id + "/" + sampleId;
            f.publicFiles["/media/preview/" + stem + ".wav"] = {"audio/wav", wavFile(audio)};
            f.publicFiles["/media/peaks/" + stem + ".json"] = {"application/json", peaksJson(audio)};
        };
        const auto mediaURL = [&](const char *kind, const std::string &sampleId, const char *ext) {
            // {{base}} stays in the URL until resolve replaces it; encodePath is applied only to
            // the pack and sample part.
            return "{{base}}/media/" + std::string(kind) + "/" + encodePath(pack.id + "/" + sampleId) + ext;
        };

        if (recipe.contains("archive")) {
            ZipWriter zip;
            // Entries are handled in order: a folder entry adds a folder, a text entry stores its
            // text, and any other entry must carry a sound recipe. Only entries with sample also
            // become browsable rows.
            for (const Json &entry : recipe.at("archive")) {
                if (entry.contains("folder")) {
                    zip.addFolder(text(entry, "folder", where));
                    continue;
                }
                const std::string path = text(entry, "path", where);
                // Any method other than "stored", including a misspelt one, gives deflate.
                const auto method = entry.value("method", std::string("deflate")) == "stored"
                    ? ZipWriter::Method::stored : ZipWriter::Method::deflate;
                if (entry.contains("text")) {
                    zip.addFile(path, text(entry, "text", where), method);
                    continue;
                }
                // Seeded by the entry path, so the sound is the same on every start.
                const Audio audio = synthesize(soundRecipe(member(entry, "sound", where + " " + path), where + " " + path),
                                               stableHash(path));
                const std::string format = entry.value("format", std::string("wav"));
                const std::string bytes = format == "aiff" ? aiffFile(audio) : wavFile(audio);
                zip.addFile(path, bytes, method);
                if (!entry.contains("sample"))
                    continue;

                const Json &sample = entry.at("sample");
                const std::string id = text(sample, "id", where + " " + path);
                Json row = Json::object();
                row["id"] = id;
                // Indexes are 1-based and continue across archive rows and preview-only rows:
                // after 3 archive rows, the first preview-only row gets index 4.
                row["index"] = pack.rows.size() + 1;
                row["title"] = sample.value("title", id);
                for (const char *key : {"bpm", "key"})
                    if (sample.contains(key))
                        row[key] = sample.at(key);
                // Rounded to whole seconds but never below 1: 400 ms gives llround(0.4) = 0, which
                // is raised to 1, and 2500 ms gives 3.
                row["seconds"] = std::max<std::int64_t>(1, std::llround(audio.durationMs() / 1000.0));
                row["category"] = sample.value("category", std::string());
                row["tags"] = sample.value("tags", Json::array());
                row["format"] = format;
                row["file"] = path;
                row["bytes"] = bytes.size();
                row["durationMs"] = audio.durationMs();
                for (const char *key : {"browseCategory", "form"})
                    if (sample.contains(key))
                        row[key] = sample.at(key);
                row["previewURL"] = mediaURL("preview", id, ".wav");
                row["peaksURL"] = mediaURL("peaks", id, ".json");
                pack.rows.push_back(row);
                addMedia(id, audio);
                longestMs = std::max(longestMs, audio.durationMs());
            }
            pack.archivePath = "/cdn/packs/" + pack.id + ".zip";
            f.signedFiles[pack.archivePath] = {"application/zip", zip.finish()};
        }

        // Preview-only rows have audio and media but no file in the archive; their ids are
        // <pack>-01, <pack>-02 and so on.
        for (int i = 1; i <= recipe.value("previewOnlyRows", 0); ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", i);
            const std::string id = pack.id + "-" + number;
            SoundRecipe sound;
            sound.seconds = 0.4;
            // Pitches step by semitones up from 220 Hz and wrap every 12 rows: row 1 is about
            // 233.1 Hz, and row 12 is 220 Hz again.
            sound.frequency = 220.0 * std::pow(2.0, (i % 12) / 12.0);
            const Audio audio = synthesize(sound, stableHash(id));
            Json row = Json::object();
            row["id"] = id;
            row["index"] = pack.rows.size() + 1;
            row["title"] = "Tail " + std::string(number);
            row["durationMs"] = audio.durationMs();
            row["category"] = "FX";
            row["tags"] = Json::array({"tail", "one-shot"});
            row["format"] = "wav";
            row["browseCategory"] = "FX";
            row["previewURL"] = mediaURL("preview", id, ".wav");
            row["peaksURL"] = mediaURL("peaks", id, ".json");
            pack.rows.push_back(row);
            addMedia(id, audio);
            longestMs = std::max(longestMs, audio.durationMs());
        }

        // duplicateOf copies, by id, a row built above, so it can name archive or preview-only
        // rows but not another extra row. The copy is independent and is resolved on its own.
        for (const Json &extra : recipe.value("extraRows", Json::array())) {
            const int page = member(extra, "page", where + " extraRows").get<int>();
            if (extra.contains("duplicateOf")) {
                const std::string of = text(extra, "duplicateOf", where + " extraRows");
                const auto found = std::find_if(pack.rows.begin(), pack.rows.end(),
                                                [&](const Json &row) { return row.at("id") == of; });
                if (found == pack.rows.end())
                    throw std::runtime_error(where + ": duplicateOf names no row: " + of);
                pack.extraRows.emplace_back(page, *found);
            } else {
                pack.extraRows.emplace_back(page, member(extra, "row", where + " extraRows"));
            }
        }

        Json &entry = pack.directoryEntry;
        // Values already given in the directory entry win. longestSeconds rounds up, so 1001 ms
        // gives 2.
        if (!entry.contains("sampleCount"))
            entry["sampleCount"] = pack.rows.size();
        if (!entry.contains("longestSeconds"))
            entry["longestSeconds"] = (longestMs + 999) / 1000;
        // embedRows is capped at the row count, so 10 with 4 rows embeds 4; 0 leaves samples as
        // written.
        const std::size_t embedded = std::min<std::size_t>(recipe.value("embedRows", 0), pack.rows.size());
        if (embedded > 0)
            entry["samples"] = Json(std::vector<Json>(pack.rows.begin(), pack.rows.begin() + std::ptrdiff_t(embedded)));
        f.packs.push_back(std::move(pack));
    }
    // Kept as raw JSON; only its placeholders are resolved later.
    f.malformedPacks = packs.value("malformed", Json::array());

    const Json accounts = readJson(dir, "accounts.json");
    for (const Json &recipe : member(accounts, "accounts", "accounts.json")) {
        Account account;
        // Emails are lowercased before they become the map key, so a later account with the same
        // email in any case replaces the earlier one.
        account.email = lowerAscii(text(recipe, "email", "accounts.json"));
        account.ownedProducts = recipe.value("owned_products", Json::array());
        // Without a subscription, the account gets one with all_access false and status none.
        account.subscription = recipe.value("subscription", Json{{"all_access", false}, {"status", "none"}});
        account.packDownloads = recipe.value("pack_downloads", Json::array());
        account.needsConsent = recipe.value("needs_consent", false);
        account.refuseCodeRequest = recipe.value("refuse_code_request", std::string());
        account.browserError = recipe.value("browser_error", std::string());
        f.accounts[account.email] = account;
    }
    return f;
}

namespace {

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again; "{{base}}/x" with base "B" gives "B/x".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

void Fixtures::resolve(const std::string &base)
{
    // After {{base}} and every known {{sha256:name}} are substituted, any remaining "{{" throws. A
    // misspelt name, or a size placeholder inside longer text, fails here.
    const auto resolveText = [&](std::string value) {
        value = replaceAll(value, "{{base}}", base);
        for (const auto &[name, digest] : m_digests)
            value = replaceAll(value, "{{sha256:" + name + "}}", digest);
        if (const auto open = value.find("{{"); open != std::string::npos)
            throw std::runtime_error("fixtures: unknown placeholder in \"" + value + "\"");
        return value;
    };
    const std::function<void(Json &)> walk = [&](Json &node) {
        if (node.is_string()) {
            const std::string value = node.get<std::string>();
            // A size placeholder counts only as a whole string, and it turns the node into a
            // number: "{{size:a.deb}}" has 14 characters, so substr(7, 5) yields "a.deb".
            if (value.starts_with("{{size:") && value.ends_with("}}")) {
                const std::string name = value.substr(7, value.size() - 9);
                const auto size = m_sizes.find(name);
                if (size == m_sizes.end())
                    throw std::runtime_error("fixtures: no generated file named " + name);
                node = size->second;
            } else {
                node = resolveText(value);
            }
        } else if (node.is_structured()) {
            // Arrays and objects are walked recursively; numbers, booleans and null are left
            // alone.
            for (auto &child : node)
                walk(child);
        }
    };

    // Only these trees are rewritten; account data and stored file bytes keep any braces as they
    // are.
    walk(catalogue);
    for (auto &[id, record] : versions)
        walk(record);
    walk(legal);
    walk(blog);
    walk(malformedPacks);
    for (Pack &pack : packs) {
        walk(pack.directoryEntry);
        for (Json &row : pack.rows)
            walk(row);
        for (auto &[page, row] : pack.extraRows)
            walk(row);
    }
}

void Fixtures::computeETags()
{
    // Every file in both maps at call time gets an ETag from its bytes; files added afterwards are
    // not stamped.
    for (auto *files : {&signedFiles, &publicFiles})
        for (auto &[path, file] : *files)
            file.etag = etagOf(file.bytes);
}

} // namespace devbackend
