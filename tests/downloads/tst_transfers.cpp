// Transfers into partial files against a scripted server; the downloader's
// file handling; the file digest and the installer digest check.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

#include <sys/stat.h>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "HubWrittenBytes.h"
#include "ScriptedHttpServer.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "downloads/DownloadService.h"
#include "downloads/PluginInstallerDigest.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "downloads/HubOrsel.h"
#include "platform/PrivateFiles.h"
#include "platform/Workspace.h"
#include "core/HubUpdateVerification.h"

using namespace hubtest;

namespace {

// Builds 300000 deterministic lowercase bytes whose pattern does not repeat every 26 bytes, so a
// byte written at the wrong offset changes the digest. For example, i=0 gives 'a', i=1 gives 'h',
// and i=13 gives (91+1)%26=14, which is 'o'.
std::string fileBody()
{
    std::string body;
    body.reserve(300000);
    for (int i = 0; i < 300000; ++i)
        body.push_back(char('a' + (i * 7 + i / 13) % 26));
    return body;
}

// Built once before any test and never changed, so server handler threads read it without locking.
const std::string g_body = fileBody();
// A strong validator with its quotes included. If-Range values are compared to this exact string.
const std::string g_etag = "\"v1-strong\"";

QByteArray bodyBytes() { return QByteArray::fromStdString(g_body); }

QString sha(const QByteArray &bytes)
{
    // Lowercase hex, the form the tests compare digests in.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate, so a path written again holds only the new bytes.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing partial compares as an empty
    // array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Serves g_body with ranges, If-Range and a few odd answers.
void serveRanges(const httplib::Request &req, httplib::Response &res, bool honourRange, int stallMs = 0)
{
    // Ranges are this handler's alone: cpp-httplib would cut the body again.
    const_cast<httplib::Request &>(req).ranges.clear();
    // The ETag goes out on every answer, including 416, so the client can store it as the
    // validator for a later resume.
    res.set_header("ETag", g_etag);
    std::size_t from = 0;
    bool ranged = honourRange && req.has_header("Range");
    // A Range without If-Range is honoured. With If-Range, only the matching ETag gives a 206; any
    // other value gets the whole body with 200.
    if (ranged && req.has_header("If-Range"))
        ranged = req.get_header_value("If-Range") == g_etag;
    if (ranged) {
        const std::string range = req.get_header_value("Range");
        // Skips the six characters of "bytes=". `stoul` stops at the '-', so "bytes=1000-" yields
        // 1000.
        from = std::stoul(range.substr(6));
        // A start at or past the end, e.g. a 300000-byte partial asking "bytes=300000-", gets 416
        // with no body.
        if (from >= g_body.size()) {
            res.status = 416;
            return;
        }
        res.status = 206;
        // For from=1000: "bytes 1000-299999/300000".
        res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(g_body.size() - 1)
                                            + "/" + std::to_string(g_body.size()));
    } else {
        res.status = 200;
    }
    // A body the server sends itself, so cpp-httplib does not apply the range again.
    const std::size_t length = g_body.size() - from;
    // The provider's offset counts from `from`, so the written slice starts at `from + offset`.
    res.set_content_provider(length, "application/octet-stream",
                             [from, stallMs](std::size_t offset, std::size_t size, httplib::DataSink &sink) {
                                 // The optional stall comes before every chunk, slowing the whole
                                 // body so a test can act between progress reports.
                                 if (stallMs > 0)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                                 // At most 64 KiB per call. `size` is what remains of `length`, so
                                 // the write never runs past the end of g_body.
                                 sink.write(g_body.data() + from + offset, std::min<std::size_t>(size, 65536));
                                 return true;
                             });
}

} // namespace

// Runs the download code against one local scripted server whose routes are all set up in
// `initTestCase`. Each test works in its own fresh partial path.
class TstTransfers : public QObject
{
    Q_OBJECT

private:
    // Shared by every test. Its request list only grows, so tests note its size first and index
    // from there.
    ScriptedHttpServer m_server;
    SystemClock m_clock;
    // Created only after the server has started, because it is built from the server's base URL.
    std::unique_ptr<HubNetwork> m_network;
    QTemporaryDir m_dir;
    // Incremented for every new partial name, so leftovers from an earlier row never meet a later
    // one.
    int m_fileCounter = 0;

    // Gives f1.bin.part, f2.bin.part and so on inside the temporary folder.
    QString newPartial() { return m_dir.filePath(QStringLiteral("f%1.bin.part").arg(++m_fileCounter)); }

    // Runs one transfer; the progress reports are collected.
    std::exception_ptr transfer(const QString &path, const QString &partial, QList<DownloadProgress> *reports = nullptr,
                                std::shared_ptr<CancellationToken> token = nullptr, qint64 maximumBytes = -1)
    {
        // The progress callback holds its own reference to this list. It is copied out only when
        // the caller asked for reports.
        auto sink = std::make_shared<QList<DownloadProgress>>();
        // `awaitError` waits for the download to finish and returns its exception, or null on
        // success.
        auto err = awaitError(ResumableDownloadTaskRunner::download(
            m_network.get(), &m_clock, m_server.url(path), partial,
            [sink](const DownloadProgress &p) { sink->append(p); }, token, maximumBytes));
        if (reports)
            *reports = *sink;
        return err;
    }


private slots:
    void initTestCase()
    {
        auto &s = m_server.server();
        // "/file" honours Range and If-Range; "/whole" ignores them and always sends the whole
        // body with 200.
        s.Get("/file", [](const httplib::Request &req, httplib::Response &res) { serveRanges(req, res, true); });
        s.Get("/whole", [](const httplib::Request &req, httplib::Response &res) { serveRanges(req, res, false); });
        // Redirects to "/file", so the transfer must follow it to get the body.
        s.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/file", 302); });
        s.Get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
        s.Get("/forbidden", [](const httplib::Request &, httplib::Response &res) { res.status = 403; });
        // Answers every request, including a retry from 0, with 416.
        s.Get("/always416", [](const httplib::Request &, httplib::Response &res) { res.status = 416; });
        // Same as "/file" but 5 ms slower per 64 KiB chunk.
        s.Get("/trickle", [](const httplib::Request &req, httplib::Response &res) { serveRanges(req, res, true, 5); });
        // Answers any Range with bytes 0-9, a start other than the one asked for. A plain request
        // gets the whole file.
        s.Get("/wrongstart", [](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            if (req.has_header("Range")) {
                res.status = 206;
                res.set_header("Content-Range", "bytes 0-9/" + std::to_string(g_body.size()));
                res.set_content(g_body.substr(0, 10), "application/octet-stream");
                return;
            }
            serveRanges(req, res, false);
        });
        // Chunked with no Content-Length, so the client learns the total only at the end. `done()`
        // marks the end once every byte is written.
        s.Get("/nolength", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= g_body.size()) {
                    sink.done();
                    return true;
                }
                sink.write(g_body.data() + offset, std::min<std::size_t>(65536, g_body.size() - offset));
                return true;
            });
        });
        // Announces all 300000 bytes but writes 50000 per call, whatever is asked. After offsets 0
        // and 50000, returning false at 100000 drops the connection with 100000 bytes sent.
        s.Get("/cut", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(g_body.size(), "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         if (offset >= 100000)
                                             return false; // the connection drops mid-body
                                         sink.write(g_body.data() + offset, 50000);
                                         return true;
                                     });
        });
        // Parts of at most a quarter of the file, also without a Range (as
        // some CDNs answer), each naming the whole size.
        s.Get("/quarters", [](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            std::size_t from = 0;
            if (req.has_header("Range")) {
                // Here a Range must come with the matching If-Range. Anything else is answered
                // 412.
                if (req.get_header_value("If-Range") != g_etag) {
                    res.status = 412;
                    return;
                }
                from = std::stoul(req.get_header_value("Range").substr(6));
            }
            // Each part is at most 300000/4 + 1 = 75001 bytes. From 0 the parts start at 0, 75001,
            // 150002 and 225003, and the fourth is capped at 300000.
            const std::size_t end = std::min(g_body.size(), from + g_body.size() / 4 + 1);
            res.status = 206;
            res.set_header("ETag", g_etag);
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(end - 1) + "/"
                                                + std::to_string(g_body.size()));
            res.set_content(g_body.substr(from, end - from), "application/octet-stream");
        });
        // Always the first hundred bytes, whatever was asked.
        s.Get("/stuck", [](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            res.status = 206;
            res.set_header("ETag", g_etag);
            res.set_header("Content-Range", "bytes 0-99/" + std::to_string(g_body.size()));
            res.set_content(g_body.substr(0, 100), "application/octet-stream");
        });
        // A part of the file without any validator.
        s.Get("/halfnovalidator", [](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-99/" + std::to_string(g_body.size()));
            res.set_content(g_body.substr(0, 100), "application/octet-stream");
        });
        // Parts that name no file size: a hundred bytes from where the
        // Range asks; the whole file to a plain request ("/unknowntotal"),
        // or always the first hundred ("/onlyunknowntotal").
        for (const char *route : {"/unknowntotal", "/onlyunknowntotal"}) {
            const bool always = std::string(route) == "/onlyunknowntotal";
            s.Get(route, [always](const httplib::Request &req, httplib::Response &res) {
                const_cast<httplib::Request &>(req).ranges.clear();
                if (!req.has_header("Range") && !always) {
                    serveRanges(req, res, false);
                    return;
                }
                // Without a Range (only possible on "/onlyunknowntotal"), the part starts at 0.
                const std::size_t from = req.has_header("Range") ? std::stoul(req.get_header_value("Range").substr(6)) : 0;
                const std::size_t end = std::min(g_body.size(), from + 100);
                res.status = 206;
                res.set_header("ETag", g_etag);
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(end - 1) + "/*");
                res.set_content(g_body.substr(from, end - from), "application/octet-stream");
            });
        }
        // A body with no announced length that never ends on its own.
        s.Get("/endless", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink &sink) {
                if (offset > 64 * 1024 * 1024)
                    return false;
                sink.write(g_body.data(), std::min<std::size_t>(65536, g_body.size()));
                return true;
            });
        });
        m_server.start();
        // Built after `start()`, because it needs the server's base URL.
        m_network = std::make_unique<HubNetwork>(m_server.baseUrl());
        QVERIFY(m_dir.isValid());
    }

    // The transfer table: what is sent, what the partial file holds after.
    void transfers_data()
    {
        QTest::addColumn<QString>("path");
        // Also drives the size of the prefix written as the partial; -1 and 0 both give an empty
        // prefix.
        QTest::addColumn<int>("partialBytes");   // -1: no partial file
        QTest::addColumn<bool>("withValidator"); // a stored validator beside the partial
        QTest::addColumn<QString>("sentRange");  // "" when no Range
        QTest::addColumn<QString>("sentIfRange");
        QTest::addColumn<QString>("error");       // "" for success
        // Also "gone" for a removed partial. Any value not matched below means a true prefix of
        // the body.
        QTest::addColumn<QString>("partialAfter"); // "whole", "kept", "prefix"
        // Whether the last progress report carries a remaining-time estimate.
        QTest::addColumn<bool>("remainingKnown");

        QTest::newRow("no partial: no Range") << "/file" << -1 << false << "" << "" << "" << "whole" << true;
        QTest::newRow("0-byte partial: no Range") << "/file" << 0 << false << "" << "" << "" << "whole" << true;
        // 1000 bytes with a stored ETag resume with "bytes=1000-" and an If-Range of that ETag.
        QTest::newRow("n bytes, validator: Range and If-Range")
            << "/file" << 1000 << true << "bytes=1000-" << QString::fromStdString(g_etag) << "" << "whole" << true;
        // Bytes with nothing to tell whether the file changed are not resumed.
        QTest::newRow("n bytes, no validator: starts over") << "/file" << 1000 << false << "" << "" << ""
                                                            << "whole" << true;
        // The server ignores the range, so the 5000 kept bytes must be dropped and the file
        // written from 0.
        QTest::newRow("200 to a range restarts at 0") << "/whole" << 5000 << true << "bytes=5000-"
                                                      << QString::fromStdString(g_etag) << "" << "whole" << true;
        // The 206 starts at 0 instead of 5000, so it cannot be appended and the transfer starts
        // over.
        QTest::newRow("206 at another start restarts at 0") << "/wrongstart" << 5000 << true << "bytes=5000-"
                                                            << QString::fromStdString(g_etag) << "" << "whole" << true;
        QTest::newRow("redirect followed") << "/moved" << 2000 << true << "bytes=2000-" << "" << "" << "whole" << true;
        // A chunked body without length gives no total, so no remaining time can be estimated.
        QTest::newRow("no length: no remaining time") << "/nolength" << -1 << false << "" << "" << "" << "whole"
                                                      << false;
        // A 404 fails with "HTTP 404" and leaves the 3000 kept bytes exactly as they were.
        QTest::newRow("404 leaves the partial untouched") << "/missing" << 3000 << true << "bytes=3000-"
                                                          << QString::fromStdString(g_etag) << "HTTP 404" << "kept"
                                                          << false;
        // The speed counts only bytes beyond the old size: none here.
        QTest::newRow("416 once refetches from 0") << "/file" << 300000 << true << "bytes=300000-"
                                                   << QString::fromStdString(g_etag) << "" << "whole" << false;
        // A second 416 after the retry from 0 fails with "HTTP 416" and removes the partial.
        QTest::newRow("416 twice fails") << "/always416" << 3000 << true << "bytes=3000-"
                                         << QString::fromStdString(g_etag) << "HTTP 416" << "gone" << false;
        // A part without the file's size does not end the file where it ends.
        QTest::newRow("206 of unknown total refetches from 0")
            << "/unknowntotal" << 1000 << true << "bytes=1000-" << QString::fromStdString(g_etag) << "" << "whole"
            << true;
        // Every answer is a 100-byte part of unknown total, so the file never completes. It fails
        // with a transport or response error, and no partial remains.
        QTest::newRow("only parts of unknown total fail")
            << "/onlyunknowntotal" << -1 << false << "" << "" << "cut" << "gone" << false;
        // "/cut" drops after 100000 bytes, and those bytes stay as a true prefix of the body.
        QTest::newRow("cut mid-body keeps what came") << "/cut" << -1 << false << "" << "" << "cut" << "prefix" << true;
    }

    void transfers()
    {
        QFETCH(QString, path);
        QFETCH(int, partialBytes);
        QFETCH(bool, withValidator);
        QFETCH(QString, sentRange);
        QFETCH(QString, sentIfRange);
        QFETCH(QString, error);
        QFETCH(QString, partialAfter);
        QFETCH(bool, remainingKnown);

        const QString partial = newPartial();
        // `qMax` turns -1 into 0, so the no-partial rows get an empty prefix that is never
        // written.
        const QByteArray prefix = bodyBytes().left(qMax(0, partialBytes));
        if (partialBytes >= 0)
            writeFile(partial, prefix);
        // The validator sits at the runner's own sidecar path beside the partial.
        if (withValidator)
            writeFile(ResumableDownloadTaskRunner::validatorPath(partial), QByteArray::fromStdString(g_etag));
        // Clears the log so the log checks below see only this row's lines.
        clearLog();
        const std::size_t before = m_server.requests().size();

        QList<DownloadProgress> reports;
        const std::exception_ptr err = transfer(path, partial, &reports);

        // The first request of this transfer carries the headers asked for.
        const auto seen = m_server.requests();
        QVERIFY(seen.size() > before);
        // The request list is shared by all rows, so this row's first request is at the count
        // taken before it.
        const ScriptedHttpServer::Seen *first = &seen[before];
        const auto header = [&](const char *name) {
            // A missing header reads as an empty string, matching the "" columns.
            return first->headers.count(name) ? QString::fromStdString(first->headers.find(name)->second) : QString();
        };
        // For "/moved" the headers of the redirect's first request are not checked.
        if (path != QLatin1String("/moved")) {
            QCOMPARE(header("Range"), sentRange);
            QCOMPARE(header("If-Range"), sentIfRange);
        }

        if (error.isEmpty()) {
            // An unexpected error is rethrown so it fails the row with the runner's own exception.
            if (err)
                std::rethrow_exception(err);
        } else {
            QVERIFY(err);
            try {
                std::rethrow_exception(err);
            } catch (const DownloadHTTPError &e) {
                QCOMPARE(e.description(), error);
            } catch (const TransportError &) {
                QCOMPARE(error, QStringLiteral("cut"));
            } catch (const DownloadResponseError &) {
                QCOMPARE(error, QStringLiteral("cut"));
            }
        }
        const QByteArray after = readFile(partial);
        if (partialAfter == QLatin1String("whole")) {
            QCOMPARE(sha(after), sha(bodyBytes()));
        } else if (partialAfter == QLatin1String("kept")) {
            QCOMPARE(after, prefix);
        } else if (partialAfter == QLatin1String("gone")) {
            QVERIFY(!QFile::exists(partial));
        } else {
            // The "prefix" case: something but not everything arrived, and what arrived matches
            // the body from byte 0.
            QVERIFY(after.size() > 0 && after.size() < qsizetype(g_body.size()));
            QCOMPARE(after, bodyBytes().left(after.size()));
        }
        if (!reports.isEmpty()) {
            QCOMPARE(reports.last().estimatedSecondsRemaining.has_value(), remainingKnown);
            // An estimate, when given, is never negative in any report.
            for (const DownloadProgress &p : reports)
                QVERIFY(!p.estimatedSecondsRemaining || *p.estimatedSecondsRemaining >= 0);
        }
        if (partialBytes > 0 && !withValidator)
            QVERIFY(logLines().contains(QStringLiteral("[Download] partial file without validator: starting over")));
        // Only a true resume on "/file" logs the resume lines. Its first report counts from the
        // kept size, so with 1000 kept bytes it is above 1000.
        if (partialBytes > 0 && partialBytes < int(g_body.size()) && path == QLatin1String("/file") && withValidator) {
            QVERIFY(logLines().contains(QStringLiteral("[Download] resume from bytes: ") + QString::number(partialBytes)));
            QVERIFY(logLines().contains(QStringLiteral("[Download] resumed")));
            QCOMPARE(reports.first().downloadedBytes > partialBytes, true);
        }
    }

    // A restart from 0 keeps the old size as the base of the speed.
    void restartReportsFromZero()
    {
        const QString partial = newPartial();
        // 5000 bytes with no validator, so the runner cannot resume and fetches "/whole" from 0.
        writeFile(partial, bodyBytes().left(5000));
        QList<DownloadProgress> reports;
        QVERIFY(!transfer(QStringLiteral("/whole"), partial, &reports));
        QVERIFY(!reports.isEmpty());
        // The speed counts only bytes beyond the old partial size.
        QCOMPARE(reports.first().speedBytesPerSecond > 0, reports.first().downloadedBytes > 5000);
        QCOMPARE(reports.last().downloadedBytes, qint64(g_body.size()));
        QCOMPARE(*reports.last().totalBytes, qint64(g_body.size()));
    }

    void cancelKeepsPartialAndResumes()
    {
        const QString partial = newPartial();
        // The token is shared with the progress callback, which cancels it.
        auto token = std::make_shared<CancellationToken>();
        // The counter lives in a `shared_ptr` so the copied callback and this test see the same
        // count.
        auto reports = std::make_shared<int>(0);
        auto err = awaitError(ResumableDownloadTaskRunner::download(
            m_network.get(), &m_clock, m_server.url(QStringLiteral("/trickle")), partial,
            [token, reports](const DownloadProgress &) {
                // Cancels at the first report. The trickle route is slow enough that only part of
                // the file is on disk by then.
                if (++*reports == 1)
                    token->cancel();
            },
            token));
        QVERIFY(err);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, std::rethrow_exception(err));
        const qint64 kept = QFileInfo(partial).size();
        // Cancellation keeps what was written rather than deleting it.
        QVERIFY(kept > 0 && kept < qint64(g_body.size()));
        // The partial file is closed: the next transfer resumes from it.
        clearLog();
        QVERIFY(!transfer(QStringLiteral("/trickle"), partial));
        QCOMPARE(sha(readFile(partial)), sha(bodyBytes()));
        // The runner starts over when no validator is stored, so a 206 here shows the first run
        // kept the ETag beside the partial.
        QVERIFY(logLines().contains(QStringLiteral("[Download] http status: 206")));
    }

    void cancelledBeforeStartSendsNothing()
    {
        const auto before = m_server.requests().size();
        auto token = std::make_shared<CancellationToken>();
        token->cancel();
        // The token is cancelled before the call, so the transfer must fail without contacting the
        // server.
        const auto err = transfer(QStringLiteral("/file"), newPartial(), nullptr, token);
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, std::rethrow_exception(err));
        // No request reached the server.
        QCOMPARE(m_server.requests().size(), before);
    }

    // A 206 is complete only at the total its Content-Range names: the rest
    // is asked for; a server that never gets there fails; never a success
    // with part of the file.
    void partialAnswersReachTheWholeFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("partialBytes");
        QTest::addColumn<bool>("whole");
        QTest::newRow("fresh request, parts of a quarter") << "/quarters" << -1 << true;
        // 1000 kept bytes plus a matching validator, so the first Range passes the If-Range check.
        QTest::newRow("resume, parts of a quarter") << "/quarters" << 1000 << true;
        // Never gets past byte 99, so the transfer must fail instead of reporting success with 100
        // bytes.
        QTest::newRow("always the first 100 bytes") << "/stuck" << -1 << false;
        // Without an ETag the rest cannot be asked for safely, so it must fail too.
        QTest::newRow("a part without a validator") << "/halfnovalidator" << -1 << false;
    }

    void partialAnswersReachTheWholeFile()
    {
        QFETCH(QString, path);
        QFETCH(int, partialBytes);
        QFETCH(bool, whole);
        const QString partial = newPartial();
        if (partialBytes >= 0) {
            writeFile(partial, bodyBytes().left(partialBytes));
            // Without this validator "/quarters" would answer the resumed Range with 412.
            writeFile(ResumableDownloadTaskRunner::validatorPath(partial), QByteArray::fromStdString(g_etag));
        }
        const std::exception_ptr err = transfer(path, partial);
        if (whole) {
            if (err)
                std::rethrow_exception(err);
            QCOMPARE(sha(readFile(partial)), sha(bodyBytes()));
            return;
        }
        QVERIFY(err);
        QVERIFY_THROWS_EXCEPTION(DownloadResponseError, std::rethrow_exception(err));
        // Whatever was written is short of the whole file.
        QVERIFY(readFile(partial).size() < qsizetype(g_body.size()));
    }

    // A body shorter than its announced length is a transport failure.
    void shortBodyIsATransportFailure()
    {
        const QString partial = newPartial();
        // "/cut" announces 300000 bytes and sends 100000.
        const std::exception_ptr err = transfer(QStringLiteral("/cut"), partial);
        QVERIFY(err);
        QVERIFY_THROWS_EXCEPTION(TransportError, std::rethrow_exception(err));
    }

    // Past the allowed size (given, or announced) the transfer is cut off, it
    // fails as too large, and the partial file is gone.
    void transferPastItsSizeIsCutOff_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maximum");
        // An endless body is cut at 4096 bytes, long before the server's own 64 MiB stop.
        QTest::newRow("no length, endless body") << "/endless" << qint64(4096);
        // The whole body is one byte over a limit of 299999 bytes.
        QTest::newRow("no length, body past the limit") << "/nolength" << qint64(g_body.size() - 1);
        // The announced 300000 bytes already exceed 4096.
        QTest::newRow("announced length past the limit") << "/file" << qint64(4096);
    }

    void transferPastItsSizeIsCutOff()
    {
        QFETCH(QString, path);
        QFETCH(qint64, maximum);
        const QString partial = newPartial();
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr err = transfer(path, partial, nullptr, nullptr, maximum);
        QVERIFY(err);
        try {
            std::rethrow_exception(err);
        } catch (const TransportError &e) {
            QCOMPARE(e.kind(), TransportError::Kind::tooLarge);
            // The error text names the limit that was passed, e.g. "4096".
            QVERIFY2(e.description().contains(QString::number(maximum)), qPrintable(e.description()));
        } catch (...) {
            QFAIL("not a transport error");
        }
        // Ten seconds is far less than streaming 64 MiB would take, so the cut must happen as the
        // limit is crossed.
        QVERIFY(timer.elapsed() < 10000);
        // Checks both, because `exists` is false for a dangling link.
        QVERIFY(!QFileInfo::exists(partial) && !QFileInfo(partial).isSymLink());
        QVERIFY(!QFileInfo::exists(ResumableDownloadTaskRunner::validatorPath(partial)));
    }

    // A link planted at the partial file's name (or its validator's) is
    // removed, never written through: the file it points to stays as it was.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<bool>("partialLink");
        QTest::addColumn<bool>("realValidator");
        QTest::addColumn<bool>("validatorLink");
        QTest::newRow("link at the partial file") << true << false << false;
        QTest::newRow("link at the partial file, a validator beside") << true << true << false;
        QTest::newRow("link at the validator") << false << false << true;
    }

    void plantedLinksAreNotFollowed()
    {
        QFETCH(bool, partialLink);
        QFETCH(bool, realValidator);
        QFETCH(bool, validatorLink);
        // A fresh name per row keeps the targets of earlier rows out of the way.
        const QString victim = m_dir.filePath(QStringLiteral("victim-%1").arg(++m_fileCounter));
        const QString otherVictim = victim + QStringLiteral("-other");
        writeFile(victim, "the user's own file");
        writeFile(otherVictim, "another file of the user's");
        const QString partial = newPartial();
        const QString validator = ResumableDownloadTaskRunner::validatorPath(partial);
        if (partialLink)
            QVERIFY(QFile::link(victim, partial));
        if (realValidator)
            writeFile(validator, QByteArray::fromStdString(g_etag));
        if (validatorLink)
            QVERIFY(QFile::link(otherVictim, validator));

        const std::exception_ptr err = transfer(QStringLiteral("/file"), partial);
        if (err)
            std::rethrow_exception(err);
        // Neither link target changed, even though the transfer wrote the partial and may have
        // read or written the validator.
        QCOMPARE(readFile(victim), QByteArray("the user's own file"));
        QCOMPARE(readFile(otherVictim), QByteArray("another file of the user's"));
        QVERIFY(!QFileInfo(partial).isSymLink());
        QVERIFY(!QFileInfo(validator).isSymLink());
        // The links were replaced by real files and the download completed.
        QCOMPARE(sha(readFile(partial)), sha(bodyBytes()));
    }

    void folderAtPartialFails()
    {
        const QString partial = newPartial();
        // A folder sits where the partial file should go.
        QVERIFY(QDir().mkpath(partial));
        const auto err = transfer(QStringLiteral("/file"), partial);
        QVERIFY_THROWS_EXCEPTION(DownloadFileError, std::rethrow_exception(err));
        // The failed transfer leaves the folder in place.
        QVERIFY(QFileInfo(partial).isDir());
    }

    void installerFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // ':' becomes '-', and the extension is taken from the URL and lowercased: ".PKG" gives
        // ".pkg".
        QTest::newRow("unsafe characters") << "Foo: Bar" << "1.2.0" << "https://x.test/a/Setup.PKG" << "Foo- Bar-1.2.0.pkg";
        // A URL path with no extension gives ".deb".
        QTest::newRow("no extension") << "Morvane" << "2.1.0" << "https://x.test/get" << "Morvane-2.1.0.deb";
        // An empty version is replaced by a fixed word.
        QTest::newRow("empty version") << "Morvane" << "" << "https://x.test/a.dmg" << "Morvane-Kimbet.dmg";
        // A blank name is replaced by the same fixed word.
        QTest::newRow("blank name") << "   " << "1" << "https://x.test/a.pkg" << "Kimbet-1.pkg";
        QTest::newRow("every unsafe character") << "a/b\\c?d%e*f|g\"h<i>j:k" << "1" << "https://x.test/a.zip"
                                                << "a-b-c-d-e-f-g-h-i-j-k-1.zip";
    }

    void installerFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(DownloadService::installerFileName(name, version, QUrl(url)), expected);
    }

    // A passing file replaces an older installer; a refused one is deleted
    // and the older installer stays.
    void installerCheckBeforeItTakesTheName()
    {
        QTemporaryDir downloads;
        platform::RecordingWorkspace workspace;
        DownloadService service(m_network.get(), &m_clock, &workspace,
                                {downloads.path(), downloads.filePath(QStringLiteral("cache"))});
        const QString target = downloads.filePath(QStringLiteral("Thing-1.0.deb"));
        writeFile(target, "older installer");

        // The check refuses every file by throwing a failure with an unreadable verdict.
        auto refuse = [](const QString &, qint64) {
            throw PluginInstallerDigest::Failure(PluginInstallerDigest::Verdict::unreadable());
        };
        auto err = awaitError(service.downloadInstaller(m_server.url(QStringLiteral("/file")), QStringLiteral("Thing"),
                                                        QStringLiteral("1.0"), refuse, {}, nullptr));
        QVERIFY_THROWS_EXCEPTION(PluginInstallerDigest::Failure, std::rethrow_exception(err));
        // The refused download never took the target's name, so the older installer is untouched.
        QCOMPARE(readFile(target), QByteArray("older installer"));
        // The refused file is deleted.
        QVERIFY(!QFile::exists(DownloadService::partialPath(target)));

        QString checked;
        qint64 checkedSize = -1;
        // This check passes and records the path and byte count it was given.
        auto pass = [&checked, &checkedSize](const QString &path, qint64 size) {
            checked = path;
            checkedSize = size;
        };
        const QString path = await(service.downloadInstaller(m_server.url(QStringLiteral("/file")),
                                                             QStringLiteral("Thing"), QStringLiteral("1.0"), pass, {},
                                                             nullptr));
        QCOMPARE(path, target);
        // The check ran on the partial path, before the file was renamed to the target.
        QCOMPARE(checked, DownloadService::partialPath(target));
        // The check is told the bytes the transfer wrote.
        QCOMPARE(checkedSize, qint64(bodyBytes().size()));
        QCOMPARE(sha(readFile(target)), sha(bodyBytes()));
        QVERIFY(!QFile::exists(DownloadService::partialPath(target)));
        // After the rename neither the partial nor its validator remains.
        QVERIFY(!QFile::exists(ResumableDownloadTaskRunner::validatorPath(DownloadService::partialPath(target))));

        // Downloaded again, the file takes the same name.
        const QString again = await(service.downloadInstaller(m_server.url(QStringLiteral("/file")),
                                                              QStringLiteral("Thing"), QStringLiteral("1.0"), {}, {},
                                                              nullptr));
        QCOMPARE(again, target);
    }

    void folderAtInstallerTargetFailsUntouched()
    {
        QTemporaryDir downloads;
        platform::RecordingWorkspace workspace;
        DownloadService service(m_network.get(), &m_clock, &workspace,
                                {downloads.path(), downloads.filePath(QStringLiteral("cache"))});
        const QString target = downloads.filePath(QStringLiteral("Thing-1.0.deb"));
        // A folder with content sits at the installer's target name.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        const auto err = awaitError(service.downloadInstaller(m_server.url(QStringLiteral("/file")),
                                                              QStringLiteral("Thing"), QStringLiteral("1.0"), {}, {},
                                                              nullptr));
        QVERIFY_THROWS_EXCEPTION(DownloadFileError, std::rethrow_exception(err));
        // The failure leaves the folder and its content as they were.
        QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        // Deleting the partial never removes a folder either.
        QVERIFY(QDir().mkpath(DownloadService::partialPath(target)));
        service.deletePartialDownload(target);
        QVERIFY(QFileInfo(DownloadService::partialPath(target)).isDir());
    }

    // A file downloaded again stays until the new one is complete: a failed
    // download leaves it as it was; a finished one replaces it.
    void downloadingAgainKeepsTheFileUntilComplete()
    {
        QTemporaryDir packs;
        platform::RecordingWorkspace workspace;
        DownloadService service(m_network.get(), &m_clock, &workspace,
                                {packs.filePath(QStringLiteral("installers")), packs.filePath(QStringLiteral("cache"))});
        const QString destination = packs.filePath(QStringLiteral("Pack.zip"));
        writeFile(destination, "the pack already here");
        // "/missing" fails with 404, and "/cut" drops midway.
        for (const char *failing : {"/missing", "/cut"}) {
            const auto err = awaitError(service.downloadFile(m_server.url(QString::fromLatin1(failing)), destination,
                                                             {}, nullptr));
            QVERIFY2(err, failing);
            // Neither failure touched the existing file.
            QCOMPARE(readFile(destination), QByteArray("the pack already here"));
        }
        // Discards whatever the failed attempts left at the partial path before the clean
        // download.
        service.deletePartialDownload(destination);
        QCOMPARE(await(service.downloadFile(m_server.url(QStringLiteral("/file")), destination, {}, nullptr)),
                 destination);
        QCOMPARE(sha(readFile(destination)), sha(bodyBytes()));
        // On success the partial is renamed away.
        QVERIFY(!QFileInfo::exists(DownloadService::partialPath(destination)));
    }

    // Installers never live where CLEAR CACHE empties: with no Downloads
    // folder, or one inside the cache, they go to ~/Downloads.
    void installersNeverLiveInTheCache_data()
    {
        // Every row ends up using the Downloads folder under the test home.
        QTest::addColumn<QString>("installers"); // relative to the test folder; "" for none
        QTest::newRow("no Downloads folder") << "";
        QTest::newRow("the cache itself") << "cache/Kimbet";
        QTest::newRow("inside the cache") << "cache/Kimbet/installers";
    }

    void installersNeverLiveInTheCache()
    {
        QFETCH(QString, installers);
        QTemporaryDir home;
        platform::RecordingWorkspace workspace;
        const QString cache = home.filePath(QStringLiteral("cache/Kimbet"));
        QVERIFY(QDir().mkpath(cache));
        DownloadService service(m_network.get(), &m_clock, &workspace,
                                {installers.isEmpty() ? QString() : home.filePath(installers), cache});
        // Whether the folder is unset, equal to the cache or inside it, the directory resolves to
        // Downloads under `temporaryHome()`.
        QCOMPARE(service.installerDirectory(), QDir(temporaryHome()).filePath(QStringLiteral("Downloads")));
        QCOMPARE(DownloadService::fallbackInstallerDirectory(), service.installerDirectory());

        const QString path = await(service.downloadInstaller(m_server.url(QStringLiteral("/file")),
                                                             QStringLiteral("Cached"), QStringLiteral("1.0"), {}, {},
                                                             nullptr));
        QVERIFY(path.startsWith(service.installerDirectory() + QLatin1Char('/')));
        service.clearCache();
        // Clearing the cache leaves the installer intact.
        QCOMPARE(sha(readFile(path)), sha(bodyBytes()));
        // Removed so the next row downloads into an empty target again.
        QFile::remove(path);
    }

    void clearCache()
    {
        QTemporaryDir home;
        platform::RecordingWorkspace workspace;
        const QString cache = home.filePath(QStringLiteral("cache/Kimbet"));
        QVERIFY(QDir().mkpath(cache));
        writeFile(cache + QStringLiteral("/old.bin"), "x");
        DownloadService service(m_network.get(), &m_clock, &workspace, {home.path(), cache});
        // Empties the cache folder but keeps the folder itself.
        service.clearCache();
        QVERIFY(QFileInfo(cache).isDir());
        QVERIFY(QDir(cache).isEmpty());

        // A cache folder under a regular file cannot be made.
        writeFile(home.filePath(QStringLiteral("blocker")), "file");
        DownloadService blocked(m_network.get(), &m_clock, &workspace,
                                {home.path(), home.filePath(QStringLiteral("blocker/Kimbet"))});
        // "blocker" is a regular file, so the folder below it cannot be created and clearing fails
        // with a file error.
        QVERIFY_THROWS_EXCEPTION(DownloadFileError, blocked.clearCache());
    }

    // The copy handed over is made only from a plain file (never through a
    // link, never from a FIFO), into a private folder, and only when its
    // bytes are the accepted ones; otherwise nothing is left behind. A file
    // of another size than the accepted one is refused before anything is
    // written: a sparse file that names far more bytes than it holds costs
    // nothing to plant and must not fill the disk.
    void checkedCopy_data()
    {
        QTest::addColumn<QString>("source"); // "plain", "link", "fifo", "missing"
        QTest::addColumn<QByteArray>("kept"); // what a plain file under the name holds
        QTest::addColumn<qint64>("sparseSize"); // > 0: the plain file is made this long, sparse
        QTest::addColumn<bool>("privateFolder");
        QTest::addColumn<int>("refusal"); // -1 none, else the verdict's kind
        using C = PluginInstallerDigest::Verdict::Case;
        // 19 bytes. "the swapped package" is also 19 bytes, so only the digest tells the two
        // apart.
        const QByteArray accepted("the checked package");
        QTest::newRow("plain file, accepted bytes") << "plain" << accepted << qint64(0) << true << -1;
        QTest::newRow("same size, other bytes") << "plain" << QByteArray("the swapped package") << qint64(0) << true
                                                << int(C::mismatch);
        // 20 bytes, one more than accepted.
        QTest::newRow("accepted bytes and more") << "plain" << accepted + "!" << qint64(0) << true << int(C::mismatch);
        // The first five bytes, "the c".
        QTest::newRow("shorter") << "plain" << accepted.left(5) << qint64(0) << true << int(C::mismatch);
        // 256 << 20 = 268435456 bytes, mostly holes. The size differs from 19, so the file must be
        // refused before it is read.
        QTest::newRow("sparse 256 MB under the name") << "plain" << accepted << (qint64(256) << 20) << true
                                                      << int(C::mismatch);
        // The handover folder is readable and enterable by others.
        QTest::newRow("folder others can open") << "plain" << accepted << qint64(0) << false << int(C::unreadable);
        QTest::newRow("a link in its place") << "link" << accepted << qint64(0) << true << int(C::unreadable);
        QTest::newRow("a FIFO in its place") << "fifo" << accepted << qint64(0) << true << int(C::unreadable);
        QTest::newRow("gone") << "missing" << accepted << qint64(0) << true << int(C::unreadable);
    }

    void checkedCopy()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, kept);
        QFETCH(qint64, sparseSize);
        QFETCH(bool, privateFolder);
        QFETCH(int, refusal);
        QTemporaryDir dir;
        const QByteArray bytes("the checked package");
        // Holds the accepted bytes and serves as the target of the "link" row.
        const QString real = dir.filePath(QStringLiteral("real.deb"));
        writeFile(real, bytes);
        const QString keptPath = dir.filePath(QStringLiteral("Thing-1.0.deb"));
        if (source == QLatin1String("plain")) {
            writeFile(keptPath, kept);
            // Resizing extends the file with holes. The row is skipped where that is impossible.
            if (sparseSize > 0 && !QFile(keptPath).resize(sparseSize))
                QSKIP("this file system makes no sparse file that long");
        } else if (source == QLatin1String("link")) {
            QVERIFY(QFile::link(real, keptPath));
        } else if (source == QLatin1String("fifo")) {
            // A FIFO at the name: reading it would block until a writer opened it.
            QCOMPARE(::mkfifo(QFile::encodeName(keptPath).constData(), 0600), 0);
        }
        const QString folder = dir.filePath(QStringLiteral("handover"));
        QVERIFY(platform::PrivateFiles::makePrivateFolder(folder));
        if (!privateFolder)
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
        // The accepted digest is given uppercase, together with the 19-byte size.
        const PluginInstallerDigest::Accepted accepted{sha(bytes).toUpper(), bytes.size()};
        QElapsedTimer timer;
        timer.start();
        const qint64 writtenBefore = bytesWrittenByThisProcess();
        if (refusal < 0) {
            const QString copy = PluginInstallerDigest::checkedCopy(keptPath, folder, accepted);
            // The copy keeps the source's file name inside the handover folder.
            QCOMPARE(copy, folder + QStringLiteral("/Thing-1.0.deb"));
            QCOMPARE(readFile(copy), bytes);
            // The copy has no group-read, other-read or other-write bits.
            QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
            return;
        }
        try {
            PluginInstallerDigest::checkedCopy(keptPath, folder, accepted);
            QFAIL("the copy was not refused");
        } catch (const PluginInstallerDigest::Failure &failure) {
            QCOMPARE(int(failure.verdict().kind), refusal);
        }
        // Nothing near the file's size was written (the log's lines are).
        const qint64 written = bytesWrittenByThisProcess() - writtenBefore;
        // Fewer than 64 KiB were written, so the 256 MB sparse row copied nothing of its size.
        QVERIFY2(written < 64 * 1024, qPrintable(QStringLiteral("%1 bytes written").arg(written)));
        QVERIFY(timer.elapsed() < 2000);
        // A refused copy leaves the folder empty, hidden entries included.
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void sha256Hex_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        // The well-known SHA-256 of "abc".
        QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // 5 MiB + 3 bytes, checked against the in-memory digest.
        QTest::newRow("larger than a chunk") << QByteArray(5 * 1024 * 1024 + 3, 'z')
                                             << sha(QByteArray(5 * 1024 * 1024 + 3, 'z'));
    }

    void sha256Hex()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("digest.bin"));
        writeFile(path, content);
        QCOMPARE(HubUpdateVerification::sha256Hex(path), std::optional<QString>(expected));
    }

    void sha256HexOfNoFile()
    {
        // A directory and a missing path both give `nullopt`, not a digest.
        QCOMPARE(HubUpdateVerification::sha256Hex(m_dir.path()), std::nullopt);
        QCOMPARE(HubUpdateVerification::sha256Hex(m_dir.filePath(QStringLiteral("none"))), std::nullopt);
    }

    void judge_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("kind");
        const QString good = sha("installer bytes");
        // Leading spaces, a trailing newline and uppercase still verify.
        QTest::newRow("upper case, padded") << (QStringLiteral("  ") + good.toUpper() + QStringLiteral("\n"))
                                            << int(PluginInstallerDigest::Verdict::Case::verified);
        QTest::newRow("another file's digest") << sha("other") << int(PluginInstallerDigest::Verdict::Case::mismatch);
        // A blank expected digest counts as unpublished, not as a mismatch.
        QTest::newRow("blank") << "  " << int(PluginInstallerDigest::Verdict::Case::unpublished);
    }

    void judge()
    {
        QFETCH(QString, expected);
        QFETCH(int, kind);
        const QString path = m_dir.filePath(QStringLiteral("installer.pkg"));
        writeFile(path, "installer bytes");
        QCOMPARE(int(PluginInstallerDigest::judge(path, expected).kind), kind);
        // A missing file is unreadable, whatever digest is expected.
        QCOMPARE(PluginInstallerDigest::judge(m_dir.filePath(QStringLiteral("gone.pkg")), sha("x")),
                 PluginInstallerDigest::Verdict::unreadable());
    }

    void digestLogLines_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("expected");
        const QString u = QStringLiteral("https://cdn.kimbet.test/a/Thing-1.0.pkg");
        QTest::newRow("pass same address")
            << 0 << "[PluginDigest] product=thing gate=digest PASS sha256=abc url=" + u + " row_url=" + u + " same_address=true";
        QTest::newRow("mismatch") << 1
                                  << "[PluginDigest] product=thing gate=digest REFUSED (mismatch) expected=abc got=def ALARM url="
                + u + " row_url=" + u + " same_address=true";
        QTest::newRow("unpublished without row")
            << 3 << "[PluginDigest] product=thing gate=digest UNVERIFIED (no published sha256) source=getVersion-unreadable ALARM url="
                + u + " row_url=- same_address=false";
    }

    void digestLogLines()
    {
        QFETCH(int, verdict);
        QFETCH(QString, expected);
        const QUrl u(QStringLiteral("https://cdn.kimbet.test/a/Thing-1.0.pkg"));
        // The published URL equals the download URL, which gives `same_address=true`.
        PluginInstallerDigest::Published published{QStringLiteral("abc"), u, QStringLiteral("plugin_versions")};
        PluginInstallerDigest::Verdict v;
        if (verdict == 0)
            v = PluginInstallerDigest::Verdict::verified(QStringLiteral("abc"));
        else if (verdict == 1)
            v = PluginInstallerDigest::Verdict::mismatch(QStringLiteral("abc"), QStringLiteral("def"));
        else
            published = {std::nullopt, std::nullopt, QStringLiteral("getVersion-unreadable")};
        QCOMPARE(PluginInstallerDigest::logLine(QStringLiteral("thing"), u, published, v), expected);
    }

    void orselDigestAsksNoBackend()
    {
        Product orsel;
        orsel.id = QStringLiteral("orsel");
        // The static release is cleared, so the digest reports an unread row and counts as
        // unreadable.
        HubOrsel::release.reset();
        QCOMPARE(HubOrsel::publishedDigest(orsel)->source, QStringLiteral("orsel-row-unread"));
        QVERIFY(HubOrsel::publishedDigest(orsel)->isUnreadable());
        // Once a release is stored, its digest and a different source are reported.
        HubOrsel::release = HubOrsel::Release{QStringLiteral("1.3.0"), QUrl(QStringLiteral("https://x.test/o.pkg")),
                                              QStringLiteral("abc"), std::nullopt};
        const auto published = HubOrsel::publishedDigest(orsel);
        QCOMPARE(published->source, QStringLiteral("plugin_versions-orsel"));
        QCOMPARE(published->sha256, std::optional<QString>(QStringLiteral("abc")));
        Product other;
        other.id = QStringLiteral("Orsel");
        // An id differing only in case gets no digest, so the id match is case-sensitive.
        QVERIFY(!HubOrsel::publishedDigest(other));
        // Clears the static release so later tests start without it.
        HubOrsel::release.reset();
    }

    // The network is released before the server it points at stops.
    void cleanupTestCase() { m_network.reset(); m_server.stop(); }
};

HUB_TEST_MAIN(TstTransfers)
#include "tst_transfers.moc"
