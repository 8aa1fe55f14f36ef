// The sign-in endpoints: e-mailed codes, legal versions and the browser
// sign-in with its proof key.
#include "Backend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Answers.h"

namespace devbackend {

namespace {

// A pending e-mail code allows this many wrong guesses. After that, every try is refused with
// code_locked, even one with the right code, until the code expires or sendLoginCode stores a new
// one.
constexpr int codeAttempts = 5;

// A null version counts as no version, as everywhere in the backend's JSON.
bool acceptsTerms(const Json &body)
{
    return body.contains("accept_terms_version") && !body.at("accept_terms_version").is_null();
}

bool plausibleEmail(const std::string &email)
{
    // A loose check: any '@' and any '.' anywhere in any order pass, so "a.b@c" is accepted.
    return email.find('@') != std::string::npos && email.find('.') != std::string::npos;
}

bool isBase64Url43(const std::string &text)
{
    // An unpadded base64url SHA-256 is exactly 43 characters, so only challenges of that shape
    // pass; nothing checks that the value came from a hash.
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_';
           });
}

std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        // Escaping these five characters lets the text sit inside element content and inside the
        // double-quoted value attributes of signInPage without ending them.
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
        // Keeps the unreserved characters and writes every other byte as %XX in uppercase hex. For
        // example, a space becomes %20 and an '&' inside state becomes %26 instead of starting a
        // new parameter.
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
    // The form posts challenge and state back as hidden fields, so browserContinue receives them
    // without the server keeping anything between the two pages.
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
    // Every inserted value is escaped. The Cancel button adds deny=1, which browserContinue checks
    // before it looks at the e-mail.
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

// The name says the caller holds m_mutex. An unknown address gets a new account with no
// subscription, so any plausible address can sign in.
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

// Returns the refusal code, or nullopt to go on. An explicit accept_terms_version must be a string
// equal to the current version; without one, the account's needsConsent decides. For example,
// sending the previous version gives consent_required even for an account that needs no consent.
std::optional<std::string> Backend::consentProblem(const Json &body, Account &account) const
{
    const std::string current = m_fixtures.currentTermsVersion();
    if (acceptsTerms(body)) {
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
    // 24 random bytes give 48 hex characters after the prefix. The token maps to the e-mail
    // address, and both callers hold m_mutex when they call this.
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
    const std::string email = lowerAscii(given);

    std::string code;
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(email);
        // A fixture can make an account refuse code requests. too_many_requests maps to 429; any
        // other value maps to 400.
        if (!account.refuseCodeRequest.empty())
            return refuse(res, account.refuseCodeRequest == "too_many_requests" ? 429 : 400,
                          account.refuseCodeRequest);
        code = m_options.fixedCode.empty() ? randomDigits(6) : m_options.fixedCode;
        // Replaces any earlier pending code for this address and resets its failure count to zero.
        m_codes[email] = PendingCode{code, unixNow(), 0};
    }
    // The code appears only here on stdout, printed after the lock is released and using the
    // address as given rather than lowercased.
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
    // Trimmed and lowercased the same way as in sendLoginCode, so it finds the same pending entry.
    const std::string email = lowerAscii(trimmed(body->at("email").get<std::string>()));
    const std::string code = trimmed(body->at("code").get<std::string>());

    std::lock_guard lock(m_mutex);
    const auto pending = m_codes.find(email);
    if (pending == m_codes.end())
        return refuse(res, 400, "invalid_email_or_code");
    // With codeLifetimeSeconds 0, every code is already expired at its first check.
    if (unixNow() >= pending->second.createdAt + m_options.codeLifetimeSeconds) {
        m_codes.erase(pending);
        return refuse(res, 410, "code_expired");
    }
    // Checked before the comparison, so once locked even the right code is refused.
    if (pending->second.failures >= codeAttempts)
        return refuse(res, 403, "code_locked");
    if (code != pending->second.code) {
        ++pending->second.failures;
        // The failure that reaches codeAttempts already answers code_locked. With 5 attempts,
        // tries one to four give 401 invalid_code and the fifth gives 403.
        return refuse(res, pending->second.failures >= codeAttempts ? 403 : 401,
                      pending->second.failures >= codeAttempts ? "code_locked" : "invalid_code");
    }
    Account &account = accountLocked(email);
    // The code stays valid after a consent refusal: the user accepts and tries again.
    if (const auto problem = consentProblem(*body, account))
        return refuse(res, *problem == "bad_request" ? 400 : 403, *problem);
    if (acceptsTerms(*body))
        account.needsConsent = false;
    // Erased only on success, so a code signs in once.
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
    // Applies only when both parameters are absent. A request with just one of them falls through
    // and is rejected below.
    if (!req.has_param("challenge") && !req.has_param("state")) {
        // The application's availability probe asks without a query.
        res.set_content("<!doctype html><p>Browser sign-in is available.</p>", "text/html; charset=utf-8");
        return;
    }
    const std::string challenge = req.get_param_value("challenge");
    const std::string state = req.get_param_value("state");
    // The error redirect echoes state only when one was sent.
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
    // A deny takes effect only after challenge and state pass, so the app gets error=denied
    // together with its state.
    if (req.has_param("deny"))
        return redirectToApp(res, "error=denied&state=" + queryEscape(state));
    const std::string given = trimmed(req.get_param_value("email"));
    // An implausible address shows the form again with the typed value and a message, instead of
    // redirecting to the app.
    if (!plausibleEmail(given)) {
        res.set_content(signInPage(challenge, state, given, "Enter a valid email address."),
                        "text/html; charset=utf-8");
        return;
    }
    const std::string email = lowerAscii(given);

    std::string code;
    {
        std::lock_guard lock(m_mutex);
        const Account &account = accountLocked(email);
        // A fixture browserError sends that error back to the app in place of a code.
        if (!account.browserError.empty())
            return redirectToApp(res, "error=" + queryEscape(account.browserError) + "&state=" + queryEscape(state));
        // 16 random bytes give a 32-character hex code, stored with the address and challenge.
        // Unlike the e-mail code, the printed line leaves the code out.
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
    // No trimming here: the code must match exactly as issued.
    const auto flow = m_browserCodes.find(code);
    if (flow == m_browserCodes.end())
        return refuse(res, 400, "invalid_code");
    // Expiry is checked before the verifier, so an expired code answers 410 whatever verifier is
    // sent.
    if (unixNow() >= flow->second.createdAt + m_options.codeLifetimeSeconds) {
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
    // As in verifyLoginCode, a consent refusal keeps the browser code, so the app can retry with
    // accept_terms_version.
    if (const auto problem = consentProblem(*body, account))
        return refuse(res, *problem == "bad_request" ? 400 : 403, *problem);
    if (acceptsTerms(*body))
        account.needsConsent = false;
    m_browserCodes.erase(flow);
    ok(res, Json{{"token", issueToken(email)}, {"email", email}});
}

} // namespace devbackend
