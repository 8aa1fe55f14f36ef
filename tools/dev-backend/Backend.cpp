// Route table, catalogue and account endpoints. The sign-in endpoints are in
// SignIn.cpp, the file answers in FileServing.cpp.
#include "Backend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "Answers.h"

namespace devbackend {

namespace {

// Formats the current UTC time as "YYYY-MM-DDTHH:MM:SSZ" (20 characters, well inside the 32-byte
// buffer), at second precision; the download history stores these stamps.
std::string isoNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r is the POSIX form that fills the caller's struct instead of a shared one, which
    // matters because handlers run on several worker threads.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

// m_signer is built from m_options.urlLifetimeSeconds, which works only because m_options is
// declared before m_signer in the class; members initialise in declaration order, so moving
// m_signer above m_options would read an unset lifetime.
Backend::Backend(Fixtures fixtures, Options options)
    : m_fixtures(std::move(fixtures))
    , m_options(std::move(options))
    , m_signer(m_options.urlLifetimeSeconds)
{
    // The generated installer exists only for a positive size; with 0 the bench route and the
    // "bench" version record are both left out.
    if (m_options.benchInstallerBytes > 0)
        m_benchInstaller = BenchInstaller::make(m_options.benchInstallerBytes);
    // A detached signature beside every package the app installs itself.
    const std::string &engine = m_fixtures.engine.cdnPath;
    // Stores the base64 signature of the engine archive, plus a newline, as a text/plain file at
    // the archive's own path with ".sig" added. at() throws std::out_of_range if the engine's
    // cdnPath has no entry in signedFiles, so construction fails rather than publishing a
    // signature of nothing.
    m_fixtures.signedFiles[engine + ".sig"] = {"text/plain",
                                               m_packageSigner.signBase64(m_fixtures.signedFiles.at(engine).bytes)
                                                   + "\n"};
    // The hub package lives among the public files under "/files/installers/". Its signature goes
    // there too, so the publicFile route serves it without a signed address.
    const std::string hub = std::string("/files/installers/") + Fixtures::hubPackageFile;
    m_fixtures.publicFiles[hub + ".sig"] = {"text/plain",
                                            m_packageSigner.signBase64(m_fixtures.publicFiles.at(hub).bytes) + "\n"};
    // Hashing an archive per range request would cost more than the answer.
    m_fixtures.computeETags();
}

// Runs once the listening base is known, because resolve and the bench record both need it.
void Backend::resolveFixtures(const std::string &base)
{
    m_fixtures.resolve(base);
    // The application's own version, so a build is not offered a stand-in
    // update of itself.
    if (!m_options.hubVersion.empty() && m_fixtures.versions.contains("hub")) {
        Json &hub = m_fixtures.versions["hub"];
        hub["latest_version"] = m_options.hubVersion;
        hub["mac_latest_version"] = m_options.hubVersion;
        hub["windows_latest_version"] = m_options.hubVersion;
        // The build number is nulled rather than left stale, so it cannot disagree with the
        // overridden version.
        hub["mac_build_number"] = nullptr;
    }
    // The bench record's download URL is base + BenchInstaller::path, the same path install()
    // registers. Its digest comes from the generated bytes, so a client can verify what that route
    // sends.
    if (m_benchInstaller)
        m_fixtures.versions["bench"] = Json{{"product", "bench"},
                                            {"latest_version", "1.0.0"},
                                            {"mac_latest_version", "1.0.0"},
                                            {"linux_sha256", m_benchInstaller->sha256},
                                            {"linux_download_url", base + BenchInstaller::path}};
}

// Routes are registered once, before the server starts listening, and every handler captures this,
// so the Backend must outlive the server.
void Backend::install(httplib::Server &server)
{
    // The bench installer route bypasses the route adaptor because it passes extra arguments: the
    // generated installer and the configured rate limit.
    if (m_benchInstaller)
        server.Get(BenchInstaller::path, [this](const Request &req, Response &res) {
            serveBenchInstaller(req, res, *m_benchInstaller, m_options.rateLimitBytesPerSecond);
        });
    // Adapts a member-function pointer into a cpp-httplib handler bound to this object, so each
    // route line names only the method.
    const auto route = [this](void (Backend::*handler)(const Request &, Response &)) {
        return [this, handler](const Request &req, Response &res) { (this->*handler)(req, res); };
    };

    server.Post("/api/sendHubLoginCode", route(&Backend::sendLoginCode));
    server.Post("/api/verifyHubLoginCode", route(&Backend::verifyLoginCode));
    server.Get("/api/legalVersions", route(&Backend::legalVersions));
    server.Get("/api/googleStart", route(&Backend::browserStart));
    server.Get("/api/googleContinue", route(&Backend::browserContinue));
    // googleContinue answers both GET and POST with the same method.
    server.Post("/api/googleContinue", route(&Backend::browserContinue));
    server.Post("/api/googleFinish", route(&Backend::browserFinish));

    server.Get("/api/productsManifest", route(&Backend::productsManifest));
    server.Get("/api/getVersion", route(&Backend::version));
    server.Get("/api/packDirectory", route(&Backend::packDirectory));
    server.Get("/api/packSamples", route(&Backend::packSamples));
    server.Get("/api/hub-feed.json", route(&Backend::blogFeed));

    server.Get("/api/getOwnedProducts", route(&Backend::ownedProducts));
    server.Get("/api/getSubscription", route(&Backend::subscription));
    server.Get("/api/getPackDownloads", route(&Backend::packDownloads));
    server.Post("/api/getBankManifest", route(&Backend::bankManifest));
    server.Get("/api/downloadPack", route(&Backend::downloadPack));
    server.Get("/api/downloadBrellEngine", route(&Backend::downloadEngine));

    server.Get("/cdn/.+", route(&Backend::signedFile));
    server.Get("/files/.+", route(&Backend::publicFile));
    server.Get("/media/art/.+\\.png", route(&Backend::picture));
    server.Get("/media/.+", route(&Backend::publicFile));

    // Builds a handler for a fixed HTML page; title and text are captured by value, so the handler
    // keeps its own copies.
    const auto page = [](const std::string &title, const std::string &text) {
        return [title, text](const Request &, Response &res) {
            res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title
                                + "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>",
                            "text/html; charset=utf-8");
        };
    };
    server.Get("/", page("kimbet-dev-backend", "The local development backend. See tools/dev-backend/README.md."));
    server.Get("/account", page("Your Kimbet account", "Plans and billing live here on the real site."));
    server.Get("/legal/terms", page("Terms of use", "Development copy of the terms."));
    server.Get("/legal/privacy", page("Privacy policy", "Development copy of the privacy policy."));

    // cpp-httplib applies a request's "Range" to whatever body a route answers,
    // refusals included, and would cut a file a second time after serveBytes.
    // The request is a mutable object the server owns, so dropping its parsed
    // ranges before routing leaves range handling to serveBytes alone (the
    // header itself stays for it to read).
    server.set_pre_routing_handler([](const Request &req, Response &) {
        // ranges belongs to the parsed request; the Range header stays in place for serveBytes to
        // read.
        const_cast<Request &>(req).ranges.clear();
        // Unhandled lets routing continue normally after the ranges are cleared.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Routes answer their own refusals; this fills only empty error answers
    // (no route, or a failed handler) so the client always gets the envelope.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request &, Response &res) {
        // A non-empty body means a route already wrote its own answer, so it is left as sent.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        // Keeps the status and picks the reason word: 404 gives "not_found", 413 gives
        // "too_large", and any other status gives "error".
        const std::string reason = res.status == 404 ? "not_found"
            : res.status == 413                      ? "too_large"
                                                     : "error";
        res.set_content(Json{{"ok", false}, {"reason", reason}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Logs the exception's message to stderr and answers 500 "server_error". Anything thrown that
    // is not a std::exception is logged as "unknown".
    server.set_exception_handler([](const Request &, Response &res, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "[dev-backend] handler failed: %s\n", what.c_str());
        sendJson(res, 500, Json{{"ok", false}, {"reason", "server_error"}});
    });
}

// ---- catalogue -------------------------------------------------------------

std::optional<std::string> Backend::bearerAccount(const Request &req)
{
    // The header must start with "Bearer " and carry at least one character after it, so a bare
    // "Bearer " yields no account.
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    // m_tokens is shared with the sign-in handlers on other threads, so the lookup happens under
    // the mutex; the e-mail is returned by value.
    std::lock_guard lock(m_mutex);
    const auto found = m_tokens.find(header.substr(prefix.size()));
    if (found == m_tokens.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> Backend::requireAccount(const Request &req, Response &res)
{
    auto email = bearerAccount(req);
    if (!email)
        refuse(res, 401, "unauthorized");
    return email;
}

// Works on a copy of the catalogue, so marking "owned" for one caller never leaks into another
// answer. Without a valid token the copy goes out unmarked.
void Backend::productsManifest(const Request &req, Response &res)
{
    Json manifest = m_fixtures.catalogue;
    if (const auto email = bearerAccount(req)) {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
        // Entries that are not objects or have no string "id" are passed through untouched.
        for (Json &product : manifest["products"])
            if (product.is_object() && product.contains("id") && product["id"].is_string()
                && account.owns(product["id"].get<std::string>()))
                product["owned"] = true;
    }
    ok(res, manifest);
}

void Backend::version(const Request &req, Response &res)
{
    if (!req.has_param("product"))
        return refuse(res, 400, "bad_request");
    // Product names match case-insensitively. The first id in map order whose lower-case form
    // equals the request wins.
    const std::string product = lowerAscii(req.get_param_value("product"));
    for (const auto &[id, record] : m_fixtures.versions)
        if (lowerAscii(id) == product)
            return ok(res, Json{{"version", record}});
    refuse(res, 404, "unknown_product");
}

void Backend::packDirectory(const Request &, Response &res)
{
    Json packs = Json::array();
    for (const Pack &pack : m_fixtures.packs)
        packs.push_back(pack.directoryEntry);
    // Malformed entries are appended after the well-formed packs, so clients see both kinds in one
    // list.
    for (const Json &broken : m_fixtures.malformedPacks)
        packs.push_back(broken);
    ok(res, Json{{"packs", packs}});
}

void Backend::packSamples(const Request &req, Response &res)
{
    if (!req.has_param("product"))
        return refuse(res, 400, "bad_request");
    const Pack *pack = m_fixtures.pack(req.get_param_value("product"));
    if (!pack)
        return refuse(res, 404, "unknown_pack");
    // Page defaults to 1. strtol with a full-consumption check rejects "", "2x", out-of-range
    // values, and anything below 1.
    long page = 1;
    if (req.has_param("page")) {
        const std::string text = req.get_param_value("page");
        char *end = nullptr;
        errno = 0;
        page = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE || page < 1)
            return refuse(res, 400, "bad_page");
    }

    const std::size_t total = pack->rows.size();
    const std::size_t size = std::size_t(pack->pageSize);
    // Ceiling division with a floor of one page: 25 rows of 10 give 3 pages, and 0 rows still give
    // page 1 (empty).
    const std::size_t pages = std::max<std::size_t>(1, (total + size - 1) / size);
    Json samples = Json::array();
    if (std::size_t(page) <= pages) { // checked first: a huge page number must not wrap the offset
        // For page 3 of that example, from is 20 and the loop stops at min(25, 30), giving rows 20
        // to 24.
        const std::size_t from = std::size_t(page - 1) * size;
        for (std::size_t i = from; i < std::min(total, from + size); ++i)
            samples.push_back(pack->rows[i]);
    }
    // Extra rows are tied to a page number and added even past the last real page, so a page
    // beyond the range can still carry samples.
    for (const auto &[extraPage, row] : pack->extraRows)
        if (extraPage == page)
            samples.push_back(row);

    Json data = Json::object();
    data["product"] = pack->id;
    data["page"] = page;
    data["pageSize"] = pack->pageSize;
    data["total"] = total;
    // "next" appears only while pages remain; page 3 of 3 has none.
    if (std::size_t(page) < pages)
        data["next"] = page + 1;
    data["samples"] = samples;
    ok(res, data);
}

void Backend::blogFeed(const Request &, Response &res)
{
    // The blog feed goes out as stored, without the ok/data envelope.
    sendJson(res, 200, m_fixtures.blog);
}

// ---- account ---------------------------------------------------------------

void Backend::ownedProducts(const Request &req, Response &res)
{
    // requireAccount has already written the 401 when it returns nothing.
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    if (req.has_param("email")) {
        // A "+" left unencoded in a query reads as a blank on this side; an
        // address holds no blanks, so the two count as the same character.
        std::string asked = lowerAscii(trimmed(req.get_param_value("email")));
        // Runs after trimming and lower-casing, so " A b@x " becomes "a+b@x" and is compared with
        // the token's account.
        std::replace(asked.begin(), asked.end(), ' ', '+');
        if (asked != *email)
            return refuse(res, 403, "email_mismatch");
    }
    std::lock_guard lock(m_mutex);
    ok(res, Json{{"owned_products", accountLocked(*email).ownedProducts}});
}

void Backend::subscription(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    std::lock_guard lock(m_mutex);
    ok(res, accountLocked(*email).subscription);
}

void Backend::packDownloads(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    std::lock_guard lock(m_mutex);
    ok(res, Json{{"downloads", accountLocked(*email).packDownloads}});
}

// This endpoint answers in its own {valid, reason} shape, not the ok envelope. Every outcome after
// authentication, including refusals, is a 200.
void Backend::bankManifest(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("product") || !body["product"].is_string())
        return sendJson(res, 400, Json{{"valid", false}, {"reason", "bad_request"}});
    const std::string product = lowerAscii(body["product"].get<std::string>());

    // The catalogue check is case-insensitive, like the lower-cased key used to look up the banks.
    bool inCatalogue = false;
    for (const Json &entry : m_fixtures.catalogue["products"])
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string()
            && lowerAscii(entry["id"].get<std::string>()) == product)
            inCatalogue = true;
    const auto files = m_fixtures.banks.find(product);
    if (files == m_fixtures.banks.end()) {
        // A catalogue product with no bank files is valid with an empty list; a product in neither
        // place is "unknown_product".
        if (inCatalogue)
            return sendJson(res, 200, Json{{"valid", true}, {"banks", Json::array()}});
        return sendJson(res, 200, Json{{"valid", false}, {"reason", "unknown_product"}});
    }
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
        // Bank access comes from owning the product, all-access, or the product being in the free
        // list.
        if (!account.owns(product) && !account.hasAllAccess() && !m_fixtures.freeBankProducts.count(product))
            return sendJson(res, 200, Json{{"valid", false}, {"reason", "not_owned"}});
    }
    Json banks = Json::array();
    for (const BankFile &file : files->second) {
        Json bank{{"bank_id", file.bankId},
                  {"file", file.file},
                  {"url", m_base + m_signer.sign(file.cdnPath)},
                  {"size_bytes", file.size}};
        // The digest is included only for files flagged to list it.
        if (file.listsDigest)
            bank["sha256"] = file.sha256;
        banks.push_back(bank);
    }
    sendJson(res, 200, Json{{"valid", true}, {"banks", banks}});
}

void Backend::downloadPack(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    // A missing "product" parameter reads as an empty string and so reaches the 404 below.
    const Pack *pack = m_fixtures.pack(req.get_param_value("product"));
    std::string productId;
    std::string archivePath;
    bool freeArchive = false;
    if (pack) {
        productId = pack->id;
        archivePath = pack->archivePath;
        freeArchive = pack->free;
    }
    // Falls back to the bank archives both when no pack matches and when the pack has no archive
    // path. The bank's key then becomes the product id.
    if (archivePath.empty()) {
        // A preset bank that downloads whole, like a pack (the directory may
        // list it without an archive of its own).
        const auto bank = m_fixtures.bankArchives.find(lowerAscii(req.get_param_value("product")));
        if (bank != m_fixtures.bankArchives.end()) {
            productId = bank->first;
            archivePath = bank->second;
        }
    }
    if (archivePath.empty())
        return refuse(res, 404, "unknown_pack");
    const std::string intent = req.get_param_value("intent");
    // Checked after the product lookup, so an unknown product gets 404 even with a bad intent.
    if (intent != "download" && intent != "preview")
        return refuse(res, 400, "bad_intent");
    {
        std::lock_guard lock(m_mutex);
        Account &account = accountLocked(*email);
        // A preview needs only a valid token; the entitlement check applies to "download" alone.
        if (intent == "download") {
            if (!account.owns(productId) && !account.hasAllAccess() && !freeArchive)
                return refuse(res, 403, "not_owned");
        }
    }
    // The redirect carries the signed path alone, relative to this server, unlike the absolute
    // bank URLs.
    const std::string location = m_signer.sign(archivePath);
    if (intent == "download") {
        // Counted when the whole archive goes out through this address, not
        // when it is signed (a single sample reads a few ranges of it).
        const auto sig = location.find("sig=");
        std::lock_guard lock(m_mutex);
        if (sig != std::string::npos)
            m_downloadGrants[location.substr(sig + 4)] = {*email, productId};
    }
    res.status = 302;
    res.set_header("Location", location);
}

void Backend::countWholeDownload(const Request &req, const Response &res)
{
    // Counts a 200, or a 206 whose Content-Range starts at byte 0 and ends at the last byte.
    // "bytes 0-99/100" counts (99 + 1 == 100); "bytes 0-49/100" does not.
    const bool whole = res.status == 200
        || (res.status == 206 && res.get_header_value("Content-Range").rfind("bytes 0-", 0) == 0
            && [&] {
                   const std::string range = res.get_header_value("Content-Range");
                   const auto dash = range.find('-');
                   const auto slash = range.find('/');
                   if (dash == std::string::npos || slash == std::string::npos)
                       return false;
                   const std::string last = range.substr(dash + 1, slash - dash - 1);
                   const std::string size = range.substr(slash + 1);
                   return !last.empty() && !size.empty() && std::stoull(last) + 1 == std::stoull(size);
               }());
    // Answers reached without a "sig" parameter, or with a signature not granted by downloadPack,
    // never touch the history.
    if (!whole || !req.has_param("sig"))
        return;
    std::lock_guard lock(m_mutex);
    const auto grant = m_downloadGrants.find(req.get_param_value("sig"));
    if (grant == m_downloadGrants.end())
        return;
    Account &account = accountLocked(grant->second.first);
    const std::string &packId = grant->second.second;
    const std::string now = isoNow();
    // Matches the pack's whole-archive record only; entries carrying a "sampleId" are kept
    // separate and never incremented here.
    auto record = std::find_if(account.packDownloads.begin(), account.packDownloads.end(), [&](const Json &r) {
        return r.is_object() && r.value("product", std::string()) == packId && !r.contains("sampleId");
    });
    if (record == account.packDownloads.end()) {
        // The first whole download creates the record with a count of 1 and equal first and last
        // timestamps.
        account.packDownloads.push_back(
            Json{{"product", packId}, {"firstDownloadedAt", now}, {"lastDownloadedAt", now}, {"downloadCount", 1}});
    } else {
        (*record)["lastDownloadedAt"] = now;
        (*record)["downloadCount"] = record->value("downloadCount", 0) + 1;
    }
}

void Backend::downloadEngine(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    // The platform must equal the fixture's exactly (case-sensitive), and it is checked before
    // entitlement, so an unsupported platform gets 404 even without the product.
    if (req.get_param_value("platform") != m_fixtures.engine.platform)
        return refuse(res, 404, "unsupported_platform");
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
        if (!account.owns("brell") && !account.hasAllAccess())
            return refuse(res, 403, "no_entitlement");
    }
    res.status = 302;
    res.set_header("Location", m_signer.sign(m_fixtures.engine.cdnPath));
    // The version and digest travel as headers on the redirect, so a client can check the file it
    // follows the Location to.
    res.set_header("X-Kimbet-Engine-Version", m_fixtures.engine.version);
    res.set_header("X-Kimbet-Engine-Sha256", m_fixtures.engine.sha256);
}

} // namespace devbackend
