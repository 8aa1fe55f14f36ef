#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The fixture catalogue: the JSON files under fixtures/ plus everything made
// from them at start (pack archives, previews, peaks, installers, bank files,
// the engine package) with their sizes and SHA-256 digests.
namespace devbackend {

using Json = nlohmann::ordered_json;

// Ids and e-mail addresses are compared without regard to ASCII case.
std::string lowerAscii(std::string text);

struct ServedFile {
    ServedFile() = default;
    ServedFile(std::string type, std::string content)
        : contentType(std::move(type))
        , bytes(std::move(content))
    {
    }

    std::string contentType;
    std::string bytes;
    // The validator of `bytes`, made once by Fixtures::computeETags (empty:
    // made per answer).
    std::string etag;
};

struct Account {
    std::string email; // lower-case
    Json ownedProducts = Json::array();
    Json subscription = Json::object();
    Json packDownloads = Json::array();
    bool needsConsent = false;
    std::string refuseCodeRequest; // reason word, e.g. "too_many_requests"
    std::string browserError;      // error word the browser sign-in returns

    bool owns(const std::string &productId) const;
    bool hasAllAccess() const;
};

struct Pack {
    std::string id;
    Json directoryEntry;
    int pageSize = 50;
    std::vector<Json> rows;                     // the pack's sample rows, in order
    std::vector<std::pair<int, Json>> extraRows; // page number, row as sent (duplicates, broken rows)
    std::string archivePath;                     // "/cdn/packs/ID.zip", empty when the pack has none
    bool free = false;
};

struct BankFile {
    std::string bankId;
    std::string file;
    std::string cdnPath;
    std::int64_t size = 0;
    std::string sha256;
    bool listsDigest = true; // false: the bank list leaves "sha256" out
};

struct Engine {
    std::string platform;
    std::string version;
    std::string cdnPath;
    std::string sha256;
};

class Fixtures {
public:
    // Reads every fixture file of `dir` and makes the generated files.
    // Throws std::runtime_error naming the file and the problem.
    static Fixtures load(const std::string &dir);

    // Replaces the placeholders "{{base}}", "{{sha256:NAME}}" and "{{size:NAME}}"
    // (NAME: a generated installer or engine file) in every JSON answer. A
    // string that is exactly "{{size:NAME}}" becomes a number.
    void resolve(const std::string &base);

    Json catalogue;                  // {"products": [...]}
    std::map<std::string, Json> versions; // product id -> version record
    Json legal;                      // data of /api/legalVersions
    Json blog;                       // the bare feed
    std::vector<Pack> packs;         // directory order
    Json malformedPacks = Json::array(); // appended to the directory as they stand
    std::map<std::string, Account> accounts; // by lower-case e-mail
    std::map<std::string, std::vector<BankFile>> banks; // by product id
    std::set<std::string> freeBankProducts;              // banks listed to every account
    std::map<std::string, std::string> bankArchives;     // product id -> "/cdn/banks/ID.zip"
    Engine engine;

    // Files behind signed addresses ("/cdn/...") and public files
    // ("/files/installers/...", "/media/preview/...", "/media/peaks/...").
    std::map<std::string, ServedFile> signedFiles;
    std::map<std::string, ServedFile> publicFiles;
    // The application's own update package, served under /files/installers/.
    static constexpr const char *hubPackageFile = "Kimbet-Hub-0.2.0.zip";

    const Pack *pack(const std::string &id) const;
    std::string currentTermsVersion() const;
    // Gives every served file its ETag; run again after any file changes.
    void computeETags();

private:
    std::map<std::string, std::string> m_digests; // generated file name -> SHA-256
    std::map<std::string, std::int64_t> m_sizes;  // generated file name -> bytes
};

} // namespace devbackend
