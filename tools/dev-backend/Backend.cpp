#include "Backend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace devbackend {

namespace {

constexpr std::int64_t codeLifetimeSeconds = 600;
constexpr int codeAttempts = 5;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool plausibleEmail(const std::string &email)
{
    return email.find('@') != std::string::npos && email.find('.') != std::string::npos;
}

void sendJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void ok(httplib::Response &res, const Json &data)
{
    sendJson(res, 200, Json{{"ok", true}, {"data", data}});
}

void refuse(httplib::Response &res, int status, const std::string &reason)
{
    sendJson(res, status, Json{{"ok", false}, {"reason", reason}});
}

// The request body as a JSON object, or nothing (and a 400 answer) when it is not one.
std::optional<Json> jsonBody(const httplib::Request &req, httplib::Response &res)
{
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(res, 400, "bad_request");
        return std::nullopt;
    }
    return body;
}

std::string isoNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool isBase64Url43(const std::string &text)
{
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_';
           });
}

std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string queryEscape(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0x0f];
        }
    }
    return out;
}

void redirectToApp(httplib::Response &res, const std::string &query)
{
    res.status = 302;
    res.set_header("Location", "kimbethub://auth?" + query);
    res.set_content("<!doctype html><p>Returning to Kimbet Hub…</p>", "text/html; charset=utf-8");
}

std::string signInPage(const std::string &challenge, const std::string &state, const std::string &email,
                       const std::string &message)
{
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in to Kimbet</title>"
        "<style>body{font-family:sans-serif;background:#111;color:#eee;display:flex;justify-content:center;"
        "padding-top:12vh}form{width:22rem}input,button{font:inherit;padding:.5rem;margin:.3rem 0;width:100%}"
        ".note{color:#aaa;font-size:.85rem}.error{color:#f77}</style></head><body>"
        "<form method=\"post\" action=\"/api/googleContinue\">"
        "<h1>Sign in to Kimbet</h1>"
        "<p class=\"note\">Development backend: type any e-mail address to sign in as that account.</p>";
    if (!message.empty())
        page += "<p class=\"error\">" + htmlEscape(message) + "</p>";
    page += "<input type=\"hidden\" name=\"challenge\" value=\"" + htmlEscape(challenge) + "\">"
            "<input type=\"hidden\" name=\"state\" value=\"" + htmlEscape(state) + "\">"
            "<input type=\"email\" name=\"email\" placeholder=\"dev@kimbet.test\" autofocus value=\""
        + htmlEscape(email) + "\">"
            "<button type=\"submit\">Continue</button>"
            "<button type=\"submit\" name=\"deny\" value=\"1\">Cancel</button>"
            "</form></body></html>";
    return page;
}

} // namespace

Backend::Backend(Fixtures fixtures, Options options)
    : m_fixtures(std::move(fixtures))
    , m_options(std::move(options))
    , m_signer(m_options.urlLifetimeSeconds)
{
}

void Backend::install(httplib::Server &server)
{
    const auto route = [this](void (Backend::*handler)(const Request &, Response &)) {
        return [this, handler](const Request &req, Response &res) { (this->*handler)(req, res); };
    };

    server.Post("/api/sendHubLoginCode", route(&Backend::sendLoginCode));
    server.Post("/api/verifyHubLoginCode", route(&Backend::verifyLoginCode));
    server.Get("/api/legalVersions", route(&Backend::legalVersions));
    server.Get("/api/googleStart", route(&Backend::browserStart));
    server.Get("/api/googleContinue", route(&Backend::browserContinue));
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

    // Routes answer their own refusals; this fills only empty error answers
    // (no route, or a failed handler) so the client always gets the envelope.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request &, Response &res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string reason = res.status == 404 ? "not_found"
            : res.status == 413                      ? "too_large"
                                                     : "error";
        res.set_content(Json{{"ok", false}, {"reason", reason}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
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

// ---- sign-in ---------------------------------------------------------------

Account &Backend::accountLocked(const std::string &email)
{
    auto found = m_fixtures.accounts.find(email);
    if (found == m_fixtures.accounts.end()) {
        Account account;
        account.email = email;
        account.subscription = Json{{"all_access", false}, {"status", "none"}};
        found = m_fixtures.accounts.emplace(email, account).first;
    }
    return found->second;
}

std::optional<std::string> Backend::consentProblem(const Json &body, Account &account) const
{
    const std::string current = m_fixtures.currentTermsVersion();
    if (body.contains("accept_terms_version")) {
        const Json &accepted = body.at("accept_terms_version");
        if (!accepted.is_string())
            return std::string("bad_request");
        if (accepted.get<std::string>() != current)
            return std::string("consent_required");
        return std::nullopt;
    }
    if (account.needsConsent)
        return std::string("consent_required");
    return std::nullopt;
}

std::string Backend::issueToken(const std::string &email)
{
    const std::string token = "dev_" + randomHex(24);
    m_tokens[token] = email;
    return token;
}

void Backend::sendLoginCode(const Request &req, Response &res)
{
    const auto body = jsonBody(req, res);
    if (!body)
        return;
    if (!body->contains("email") || !body->at("email").is_string())
        return refuse(res, 400, "bad_request");
    const std::string given = trimmed(body->at("email").get<std::string>());
    if (!plausibleEmail(given))
        return refuse(res, 400, "invalid_email");
    const std::string email = lower(given);

    std::string code;
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(email);
        if (!account.refuseCodeRequest.empty())
            return refuse(res, account.refuseCodeRequest == "too_many_requests" ? 429 : 400,
                          account.refuseCodeRequest);
        code = m_options.fixedCode.empty() ? randomDigits(6) : m_options.fixedCode;
        m_codes[email] = PendingCode{code, unixNow(), 0};
    }
    std::printf("[dev-backend] sign-in code for %s: %s\n", given.c_str(), code.c_str());
    std::fflush(stdout);
    sendJson(res, 200, Json{{"ok", true}});
}

void Backend::verifyLoginCode(const Request &req, Response &res)
{
    const auto body = jsonBody(req, res);
    if (!body)
        return;
    if (!body->contains("email") || !body->at("email").is_string() || !body->contains("code")
        || !body->at("code").is_string())
        return refuse(res, 400, "bad_request");
    const std::string email = lower(trimmed(body->at("email").get<std::string>()));
    const std::string code = trimmed(body->at("code").get<std::string>());

    std::lock_guard lock(m_mutex);
    const auto pending = m_codes.find(email);
    if (pending == m_codes.end())
        return refuse(res, 400, "invalid_email_or_code");
    if (unixNow() - pending->second.createdAt > codeLifetimeSeconds) {
        m_codes.erase(pending);
        return refuse(res, 410, "code_expired");
    }
    if (pending->second.failures >= codeAttempts)
        return refuse(res, 403, "code_locked");
    if (code != pending->second.code) {
        ++pending->second.failures;
        return refuse(res, pending->second.failures >= codeAttempts ? 403 : 401,
                      pending->second.failures >= codeAttempts ? "code_locked" : "invalid_code");
    }
    Account &account = accountLocked(email);
    // The code stays valid after a consent refusal: the user accepts and tries again.
    if (const auto problem = consentProblem(*body, account))
        return refuse(res, *problem == "bad_request" ? 400 : 403, *problem);
    if (body->contains("accept_terms_version"))
        account.needsConsent = false;
    m_codes.erase(pending);
    ok(res, Json{{"token", issueToken(email)}, {"email", email}});
}

void Backend::legalVersions(const Request &, Response &res)
{
    ok(res, m_fixtures.legal);
}

void Backend::browserStart(const Request &req, Response &res)
{
    if (!m_options.browserSignInEnabled)
        return refuse(res, 503, "google_not_configured");
    if (!req.has_param("challenge") && !req.has_param("state")) {
        // The application's availability probe asks without a query.
        res.set_content("<!doctype html><p>Browser sign-in is available.</p>", "text/html; charset=utf-8");
        return;
    }
    const std::string challenge = req.get_param_value("challenge");
    const std::string state = req.get_param_value("state");
    if (!isBase64Url43(challenge) || state.empty())
        return redirectToApp(res, "error=invalid_request" + (state.empty() ? "" : "&state=" + queryEscape(state)));
    res.set_content(signInPage(challenge, state, std::string(), std::string()), "text/html; charset=utf-8");
}

void Backend::browserContinue(const Request &req, Response &res)
{
    if (!m_options.browserSignInEnabled)
        return refuse(res, 503, "google_not_configured");
    const std::string challenge = req.get_param_value("challenge");
    const std::string state = req.get_param_value("state");
    if (!isBase64Url43(challenge) || state.empty())
        return redirectToApp(res, "error=invalid_request" + (state.empty() ? "" : "&state=" + queryEscape(state)));
    if (req.has_param("deny"))
        return redirectToApp(res, "error=denied&state=" + queryEscape(state));
    const std::string given = trimmed(req.get_param_value("email"));
    if (!plausibleEmail(given)) {
        res.set_content(signInPage(challenge, state, given, "Enter a valid email address."),
                        "text/html; charset=utf-8");
        return;
    }
    const std::string email = lower(given);

    std::string code;
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(email);
        if (!account.browserError.empty())
            return redirectToApp(res, "error=" + queryEscape(account.browserError) + "&state=" + queryEscape(state));
        code = randomHex(16);
        m_browserCodes[code] = BrowserCode{email, challenge, unixNow()};
    }
    std::printf("[dev-backend] browser sign-in for %s: code issued\n", given.c_str());
    std::fflush(stdout);
    redirectToApp(res, "code=" + code + "&state=" + queryEscape(state));
}

void Backend::browserFinish(const Request &req, Response &res)
{
    const auto body = jsonBody(req, res);
    if (!body)
        return;
    if (!body->contains("code") || !body->at("code").is_string() || !body->contains("verifier")
        || !body->at("verifier").is_string())
        return refuse(res, 400, "bad_request");
    const std::string code = body->at("code").get<std::string>();
    const std::string verifier = body->at("verifier").get<std::string>();

    std::lock_guard lock(m_mutex);
    const auto flow = m_browserCodes.find(code);
    if (flow == m_browserCodes.end())
        return refuse(res, 400, "invalid_code");
    if (unixNow() - flow->second.createdAt > codeLifetimeSeconds) {
        m_browserCodes.erase(flow);
        return refuse(res, 410, "code_expired");
    }
    // The proof key: only whoever made the challenge knows the verifier. A wrong
    // one burns the code so that it cannot be guessed at.
    if (sha256Base64Url(verifier) != flow->second.challenge) {
        m_browserCodes.erase(flow);
        return refuse(res, 400, "invalid_code");
    }
    const std::string email = flow->second.email;
    Account &account = accountLocked(email);
    if (const auto problem = consentProblem(*body, account))
        return refuse(res, *problem == "bad_request" ? 400 : 403, *problem);
    if (body->contains("accept_terms_version"))
        account.needsConsent = false;
    m_browserCodes.erase(flow);
    ok(res, Json{{"token", issueToken(email)}, {"email", email}});
}

// ---- catalogue -------------------------------------------------------------

std::optional<std::string> Backend::bearerAccount(const Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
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

void Backend::productsManifest(const Request &req, Response &res)
{
    Json manifest = m_fixtures.catalogue;
    if (const auto email = bearerAccount(req)) {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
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
    const std::string product = lower(req.get_param_value("product"));
    for (const auto &[id, record] : m_fixtures.versions)
        if (lower(id) == product)
            return ok(res, Json{{"version", record}});
    refuse(res, 404, "unknown_product");
}

void Backend::packDirectory(const Request &, Response &res)
{
    Json packs = Json::array();
    for (const Pack &pack : m_fixtures.packs)
        packs.push_back(pack.directoryEntry);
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
    long page = 1;
    if (req.has_param("page")) {
        const std::string text = req.get_param_value("page");
        char *end = nullptr;
        page = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || page < 1)
            return refuse(res, 400, "bad_page");
    }

    const std::size_t total = pack->rows.size();
    const std::size_t size = std::size_t(pack->pageSize);
    const std::size_t pages = std::max<std::size_t>(1, (total + size - 1) / size);
    Json samples = Json::array();
    const std::size_t from = std::size_t(page - 1) * size;
    for (std::size_t i = from; i < std::min(total, from + size); ++i)
        samples.push_back(pack->rows[i]);
    for (const auto &[extraPage, row] : pack->extraRows)
        if (extraPage == page)
            samples.push_back(row);

    Json data = Json::object();
    data["product"] = pack->id;
    data["page"] = page;
    data["pageSize"] = pack->pageSize;
    data["total"] = total;
    if (std::size_t(page) < pages)
        data["next"] = page + 1;
    data["samples"] = samples;
    ok(res, data);
}

void Backend::blogFeed(const Request &, Response &res)
{
    sendJson(res, 200, m_fixtures.blog);
}

// ---- account ---------------------------------------------------------------

void Backend::ownedProducts(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    if (req.has_param("email") && lower(trimmed(req.get_param_value("email"))) != *email)
        return refuse(res, 403, "email_mismatch");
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

void Backend::bankManifest(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("product") || !body["product"].is_string())
        return sendJson(res, 400, Json{{"valid", false}, {"reason", "bad_request"}});
    const std::string product = lower(body["product"].get<std::string>());

    bool inCatalogue = false;
    for (const Json &entry : m_fixtures.catalogue["products"])
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string()
            && lower(entry["id"].get<std::string>()) == product)
            inCatalogue = true;
    const auto files = m_fixtures.banks.find(product);
    if (files == m_fixtures.banks.end()) {
        if (inCatalogue)
            return sendJson(res, 200, Json{{"valid", true}, {"banks", Json::array()}});
        return sendJson(res, 200, Json{{"valid", false}, {"reason", "unknown_product"}});
    }
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
        if (!account.owns(product) && !account.hasAllAccess())
            return sendJson(res, 200, Json{{"valid", false}, {"reason", "not_owned"}});
    }
    Json banks = Json::array();
    for (const BankFile &file : files->second)
        banks.push_back(Json{{"bank_id", file.bankId},
                             {"file", file.file},
                             {"url", m_base + m_signer.sign(file.cdnPath)},
                             {"size_bytes", file.size},
                             {"sha256", file.sha256}});
    sendJson(res, 200, Json{{"valid", true}, {"banks", banks}});
}

void Backend::downloadPack(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    const Pack *pack = m_fixtures.pack(req.get_param_value("product"));
    if (!pack || pack->archivePath.empty())
        return refuse(res, 404, "unknown_pack");
    const std::string intent = req.get_param_value("intent");
    if (intent != "download" && intent != "preview")
        return refuse(res, 400, "bad_intent");
    {
        std::lock_guard lock(m_mutex);
        Account &account = accountLocked(*email);
        if (intent == "download") {
            if (!account.owns(pack->id) && !account.hasAllAccess() && !pack->free)
                return refuse(res, 403, "not_owned");
            const std::string now = isoNow();
            auto record = std::find_if(account.packDownloads.begin(), account.packDownloads.end(), [&](const Json &r) {
                return r.is_object() && r.value("product", std::string()) == pack->id && !r.contains("sampleId");
            });
            if (record == account.packDownloads.end()) {
                account.packDownloads.push_back(Json{{"product", pack->id},
                                                     {"firstDownloadedAt", now},
                                                     {"lastDownloadedAt", now},
                                                     {"downloadCount", 1}});
            } else {
                (*record)["lastDownloadedAt"] = now;
                (*record)["downloadCount"] = record->value("downloadCount", 0) + 1;
            }
        }
    }
    res.status = 302;
    res.set_header("Location", m_signer.sign(pack->archivePath));
}

void Backend::downloadEngine(const Request &req, Response &res)
{
    const auto email = requireAccount(req, res);
    if (!email)
        return;
    if (req.get_param_value("platform") != m_fixtures.engine.platform)
        return refuse(res, 404, "unsupported_platform");
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(*email);
        if (!account.owns("brell") && !account.hasAllAccess())
            return refuse(res, 403, "not_owned");
    }
    res.status = 302;
    res.set_header("Location", m_signer.sign(m_fixtures.engine.cdnPath));
    res.set_header("X-Kimbet-Engine-Version", m_fixtures.engine.version);
    res.set_header("X-Kimbet-Engine-Sha256", m_fixtures.engine.sha256);
}

} // namespace devbackend
