#pragma once

// Small helpers shared by the route files: JSON answers in the backend's
// envelope, and the text clean-ups the handlers apply to what they are sent.
#include <optional>
#include <string>

#include <httplib.h>

#include "Fixtures.h"

namespace devbackend {

inline std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

inline void sendJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

inline void ok(httplib::Response &res, const Json &data)
{
    sendJson(res, 200, Json{{"ok", true}, {"data", data}});
}

inline void refuse(httplib::Response &res, int status, const std::string &reason)
{
    sendJson(res, status, Json{{"ok", false}, {"reason", reason}});
}

// The request body as a JSON object, or nothing (and a 400 answer) when it is not one.
inline std::optional<Json> jsonBody(const httplib::Request &req, httplib::Response &res)
{
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(res, 400, "bad_request");
        return std::nullopt;
    }
    return body;
}

} // namespace devbackend
