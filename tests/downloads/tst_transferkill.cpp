// A transfer process killed midway resumes from its partial file when it
// starts again, and the file ends byte-identical to the served one.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include "HubTestHome.h"
#include "ScriptedHttpServer.h"

using namespace hubtest;

namespace {

const std::string g_etag = "\"large-1\"";

std::string largeBody()
{
    std::string body(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 2654435761u) >> 13);
    return body;
}

} // namespace

class TstTransferKill : public QObject
{
    Q_OBJECT

private slots:
    void killedMidwayResumes()
    {
        static const std::string body = largeBody();
        ScriptedHttpServer server;
        // Sent at a limited rate (64 KiB every 10 ms), honouring Range with If-Range.
        server.server().Get("/large.bin", [&server](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            res.set_header("ETag", g_etag);
            std::size_t from = 0;
            if (req.has_header("Range") && req.get_header_value("If-Range") == g_etag) {
                from = std::stoul(req.get_header_value("Range").substr(6));
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1)
                                                    + "/" + std::to_string(body.size()));
            }
            res.set_content_provider(body.size() - from, "application/octet-stream",
                                     [&server, from](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         server.stall(10);
                                         if (server.stopping())
                                             return false;
                                         sink.write(body.data() + from + offset,
                                                    std::min<std::size_t>(65536, body.size() - from - offset));
                                         return true;
                                     });
        });
        server.start();
        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("large.bin.part"));
        const QStringList arguments{server.url(QStringLiteral("/large.bin")).toString(), partial};

        QProcess first;
        first.start(QStringLiteral(HUB_TRANSFER_HELPER), arguments);
        QVERIFY(first.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (QFileInfo(partial).size() < 2 * 1024 * 1024 && timer.elapsed() < 20000)
            QTest::qWait(10);
        const qint64 before = QFileInfo(partial).size();
        QVERIFY(before > 0 && before < qint64(body.size()));
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        const qint64 kept = QFileInfo(partial).size();

        QProcess second;
        second.start(QStringLiteral(HUB_TRANSFER_HELPER), arguments);
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);

        const auto seen = server.requests();
        QVERIFY(seen.size() >= 2);
        const auto &resumed = seen.back();
        QCOMPARE(QString::fromStdString(resumed.headers.find("Range")->second),
                 QStringLiteral("bytes=%1-").arg(kept));
        QCOMPARE(QString::fromStdString(resumed.headers.find("If-Range")->second), QString::fromStdString(g_etag));
        QFile file(partial);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == QByteArray::fromStdString(body));
        server.stop();
    }
};

HUB_TEST_MAIN(TstTransferKill)
#include "tst_transferkill.moc"
