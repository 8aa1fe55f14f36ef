#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "BenchInstaller.h"
#include "Fixtures.h"
#include "PackageSigning.h"
#include "Signing.h"

namespace devbackend {

struct Options {
    int port = 8765;
    std::string fixedCode;         // every sign-in code, when set
    std::string fixturesDir;
    std::int64_t urlLifetimeSeconds = 3600;
    std::int64_t codeLifetimeSeconds = 600; // e-mailed and browser sign-in codes
    bool browserSignInEnabled = true;
    std::string publicKeyOut; // file that receives the package public key
    int cdnDelayMs = 0;    // every "/cdn/" answer waits this long (a CDN round trip)
    bool benchPack = false; // adds the "bench" pack (thousands of entries, one ~20 MB DEFLATE entry)
    std::int64_t benchInstallerBytes = 0; // adds the generated installer of the version record "bench"
    std::int64_t rateLimitBytesPerSecond = 0; // the bench installer is sent no faster than this (0: no limit)
    std::int64_t filesBytesPerSecond = 0; // "/files/" and "/cdn/" bodies go no faster than this (0: no limit)
    std::string hubVersion; // when set, the "hub" record publishes this version (no build number)
};

// The endpoints and the little state a backend keeps between calls: pending
// sign-in codes, browser sign-in codes and issued tokens. Handlers run on
// cpp-httplib's worker threads, so everything mutable sits behind one mutex.
class Backend {
public:
    Backend(Fixtures fixtures, Options options);

    // `base` is "http://127.0.0.1:PORT", known once the socket is bound.
    void setBase(const std::string &base) { m_base = base; }
    void resolveFixtures(const std::string &base);
    void install(httplib::Server &server);
    const PackageSigner &packageSigner() const { return m_packageSigner; }

private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    // sign-in
    void sendLoginCode(const Request &req, Response &res);
    void verifyLoginCode(const Request &req, Response &res);
    void legalVersions(const Request &req, Response &res);
    void browserStart(const Request &req, Response &res);
    void browserContinue(const Request &req, Response &res);
    void browserFinish(const Request &req, Response &res);

    // catalogue
    void productsManifest(const Request &req, Response &res);
    void version(const Request &req, Response &res);
    void packDirectory(const Request &req, Response &res);
    void packSamples(const Request &req, Response &res);
    void blogFeed(const Request &req, Response &res);

    // account
    void ownedProducts(const Request &req, Response &res);
    void subscription(const Request &req, Response &res);
    void packDownloads(const Request &req, Response &res);
    void bankManifest(const Request &req, Response &res);
    void downloadPack(const Request &req, Response &res);
    void downloadEngine(const Request &req, Response &res);

    // files
    void signedFile(const Request &req, Response &res);
    void publicFile(const Request &req, Response &res);
    void picture(const Request &req, Response &res);

    // The account of the request's bearer token (lower-case e-mail); answers
    // 401 itself and gives nothing when the token is missing or unknown.
    std::optional<std::string> requireAccount(const Request &req, Response &res);
    std::optional<std::string> bearerAccount(const Request &req);
    // Call with m_mutex held; makes an empty account for a new address.
    Account &accountLocked(const std::string &email);
    // A refusal word when the body's terms acceptance does not satisfy the account.
    std::optional<std::string> consentProblem(const Json &body, Account &account) const;
    std::string issueToken(const std::string &email);

    Fixtures m_fixtures;
    Options m_options;
    std::optional<BenchInstaller> m_benchInstaller;
    UrlSigner m_signer;
    PackageSigner m_packageSigner;
    std::string m_base;

    struct PendingCode {
        std::string code;
        std::int64_t createdAt = 0;
        int failures = 0;
    };
    struct BrowserCode {
        std::string email;
        std::string challenge;
        std::int64_t createdAt = 0;
    };

    std::mutex m_mutex;
    std::map<std::string, std::string> m_tokens;       // token -> e-mail
    std::map<std::string, PendingCode> m_codes;        // e-mail -> code
    std::map<std::string, BrowserCode> m_browserCodes; // code -> flow
    // Download addresses handed out, by signature: the account and the pack.
    // The history counts a pack when its whole archive was sent through one.
    std::map<std::string, std::pair<std::string, std::string>> m_downloadGrants;
    void countWholeDownload(const Request &req, const Response &res);
};

// Adds the benchmark pack "bench" to the fixtures (BenchPack.cpp).
void addBenchPack(Fixtures &fixtures);

// Answers a file, honouring a single "Range" (see README.md).
// With a rate above 0 the body goes out no faster than that many bytes a second.
// The body is sent from `file` itself, which must live until the answer is
// sent: the fixtures do; a file made for one answer is held by `keep`.
void serveBytes(const httplib::Request &req, httplib::Response &res, const ServedFile &file,
                std::int64_t bytesPerSecond = 0, std::shared_ptr<const void> keep = {});

} // namespace devbackend
