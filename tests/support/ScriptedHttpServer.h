#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <QString>
#include <QUrl>

namespace hubtest {

// A small HTTP server on 127.0.0.1 for the answers a real backend rarely
// gives (stalls, broken redirects, HTML errors, cut bodies). The test sets
// handlers on server() before start(); every request is recorded.
class ScriptedHttpServer
{
public:
    struct Seen
    {
        std::string method;
        std::string path;
        std::string query;
        std::string authorization;
        bool hasAuthorization = false;
        std::string body;
        httplib::Headers headers;
    };

    ScriptedHttpServer()
    {
        m_server.set_keep_alive_max_count(1);
        // Recorded before the handler runs, so a test that got its answer
        // always finds the request in the list.
        m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
            record(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The body is read only after the pre-routing step; fill it in once
        // the handler ran, still before the answer is written.
        m_server.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (lastRecorded() < m_seen.size())
                m_seen[lastRecorded()].body = req.body;
        });
    }

    ~ScriptedHttpServer() { stop(); }

    httplib::Server &server() { return m_server; }

    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    void stop()
    {
        m_stopping = true;
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    int port() const { return m_port; }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QUrl url(const QString &pathAndQuery) const { return QUrl(baseUrl().toString() + pathAndQuery); }

    // True once stop() began; stalled handlers poll it so the server can end.
    bool stopping() const { return m_stopping; }
    // Sleeps in small steps until `ms` passed, the server is stopping or the
    // stalls under way were released.
    void stall(int ms) const
    {
        const int round = m_stallRound;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stopping && m_stallRound == round && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ends the stalls under way; later ones stall again. A stand-in far
    // slower than anything a test waits for stays slow while the test
    // looks, and gives its server thread back once the test is done.
    void releaseStalls() { ++m_stallRound; }

    std::vector<Seen> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    void record(const httplib::Request &req)
    {
        Seen seen;
        seen.method = req.method;
        seen.path = req.path;
        std::string query;
        for (const auto &[key, value] : req.params)
            query += (query.empty() ? "" : "&") + key + "=" + value;
        seen.query = query;
        seen.hasAuthorization = req.has_header("Authorization");
        seen.authorization = req.get_header_value("Authorization");
        seen.body = req.body;
        seen.headers = req.headers;
        std::lock_guard<std::mutex> lock(m_mutex);
        lastRecorded() = m_seen.size();
        m_seen.push_back(seen);
    }

    // Pre- and post-routing of one request run on the same server thread.
    static size_t &lastRecorded()
    {
        thread_local size_t index = 0;
        return index;
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_stallRound{0};
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

} // namespace hubtest
