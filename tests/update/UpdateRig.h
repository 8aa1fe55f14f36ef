#pragma once
// Shared pieces of the self-update tests: a scripted backend serving the
// version record and packages, packages written here and signed by a key of
// the test's own, and the checker built over real services.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "ClientRig.h"
#include "ScriptedHttpServer.h"
#include "TestSigningKey.h"
#include "../samples/data/ZipWriter.h"
#include "core/Clock.h"
#include "downloads/DownloadService.h"
#include "platform/InfoList.h"
#include "platform/Workspace.h"
#include "update/HubUpdateChecker.h"

namespace hubtest {

using SigningKey = TestSigningKey;

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    quint32 mode = 0100644;
};

// A plain stored zip with Unix modes, any names (".." included) and kinds.
inline QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QList<ziptest::Item> items;
    for (const ZipEntry &e : entries)
        items.append(ziptest::withUnixMode(ziptest::file(e.name, e.data, 0), e.mode));
    return ziptest::build(items);
}

inline QByteArray infoJson(const QString &version, const QString &build)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("CFBundleName"), QStringLiteral("Kimbet Hub")},
                                     {QStringLiteral("CFBundleShortVersionString"), version},
                                     {QStringLiteral("CFBundleVersion"), build}})
        .toJson();
}

// The executable of a package: appends a line to $HUB_RELAUNCH_MARK.
inline QByteArray markScript()
{
    return "#!/bin/sh\n[ -n \"$HUB_RELAUNCH_MARK\" ] && date +%s.%N >> \"$HUB_RELAUNCH_MARK\"\nexit 0\n";
}

inline QByteArray hubPackage(const QString &version, const QString &build)
{
    return makeZip({{"Kimbet Hub/", {}, 040755},
                    {"Kimbet Hub/Info.json", infoJson(version, build)},
                    {"Kimbet Hub/bin/", {}, 040755},
                    {"Kimbet Hub/bin/kimbet-hub", markScript(), 0100755}});
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A scripted backend: "/api/getVersion" answers the record set last; files
// under "/files/" are served from a map, with Range support.
class UpdateServer
{
public:
    UpdateServer()
    {
        m_http.server().Get("/api/getVersion", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_versionRequests;
            res.set_content("{\"ok\":true,\"data\":{\"version\":" + m_record + "}}", "application/json");
        });
        m_http.server().Get("/files/(.+)", [this](const httplib::Request &req, httplib::Response &res) {
            std::string body;
            int stallMs = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_files.find(req.matches[1].str());
                if (it == m_files.end()) {
                    res.status = 404;
                    res.set_content("not found", "text/plain");
                    return;
                }
                body = it->second;
                stallMs = m_stallMs;
                m_ranges[req.matches[1].str()].push_back(req.get_header_value("Range"));
            }
            // Range requests are answered by the server library itself,
            // guarded by this validator.
            res.set_header("ETag", etagOf(body));
            const std::string &rest = body;
            if (stallMs == 0) {
                res.set_content(rest, "application/octet-stream");
                return;
            }
            // A slow answer: the first bytes, then a stall.
            auto shared = std::make_shared<std::string>(rest);
            res.set_content_provider(rest.size(), "application/octet-stream",
                                     [this, shared, stallMs](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         if (offset > 0)
                                             m_http.stall(stallMs);
                                         if (m_http.stopping())
                                             return false;
                                         const std::size_t n = std::min<std::size_t>(64, shared->size() - offset);
                                         sink.write(shared->data() + offset, n);
                                         return true;
                                     });
        });
        m_http.start();
    }

    // The strong validator a file is served with.
    static std::string etagOf(const std::string &body)
    {
        return "\"" + std::to_string(body.size()) + "-" + std::to_string(std::hash<std::string>{}(body)) + "\"";
    }

    void setRecord(const QByteArray &json)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record = json.toStdString();
    }
    void setFile(const QString &name, const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[name.toStdString()] = bytes.toStdString();
    }
    void removeFile(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(name.toStdString());
    }
    void setStall(int ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stallMs = ms;
    }
    int versionRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_versionRequests;
    }
    // The Range headers of the requests for the file ("" for none).
    std::vector<std::string> rangesOf(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ranges[name.toStdString()];
    }
    QUrl url(const QString &path) const { return m_http.url(path); }
    QUrl baseUrl() const { return m_http.baseUrl(); }

private:
    ScriptedHttpServer m_http;
    std::mutex m_mutex;
    std::string m_record = "{}";
    std::map<std::string, std::string> m_files;
    int m_versionRequests = 0;
    int m_stallMs = 0;
    std::map<std::string, std::vector<std::string>> m_ranges;
};

// The checker over real services: the backend client, the downloader into
// `downloads`, a recording workspace.
struct CheckerRig
{
    CheckerRig(UpdateServer &server, Clock *clock, const QString &downloads)
        : CheckerRig(server.baseUrl(), clock, downloads)
    {
    }
    CheckerRig(const QUrl &base, Clock *clock, const QString &downloads)
        : client(base)
    {
        DownloadService::Folders folders;
        folders.installerDirectory = downloads;
        folders.cacheDirectory = downloads + QStringLiteral("/.cache");
        service = std::make_unique<DownloadService>(&client.network, clock, &workspace, folders);
        checker = std::make_unique<HubUpdateChecker>(client.client.get(), service.get(), clock, &workspace);
    }
    ClientRig client;
    platform::RecordingWorkspace workspace;
    std::unique_ptr<DownloadService> service;
    std::unique_ptr<HubUpdateChecker> checker;
};

// Starts the log afresh, so a test reads only its own lines.
inline void clearLog()
{
    HubFileLog::resetForTesting();
    QFile::remove(HubFileLog::fileURL());
    HubFileLog::resetForTesting();
}

inline void setInstalled(const QString &version, const QString &build)
{
    QJsonObject info{{QStringLiteral("CFBundleName"), QStringLiteral("Kimbet Hub")}};
    if (!version.isNull())
        info.insert(QStringLiteral("CFBundleShortVersionString"), version);
    if (!build.isNull())
        info.insert(QStringLiteral("CFBundleVersion"), build);
    platform::InfoList::setOverride(info);
}

} // namespace hubtest
