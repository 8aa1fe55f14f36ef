// Downloads streamed to a file by HubNetwork, against a scripted server on
// 127.0.0.1: redirections, refused answers, the size cap, unwritable files
// and progress with and without an announced length; what a download never
// carries, and how one ends when the network layer goes away.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/FileDigest.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFileDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void unwritableDestination();
    void plantedLinkIsNotFollowed();
    void digestOfWhatArrived();
    void noTokenAndNoBodyOffTheOrigin();
    void networkDeletedWhileDownloading();

private:
    hubtest::ScriptedHttpServer m_server;
    std::string m_body;
    QTemporaryDir m_folder;
};

void TestFileDownload::initTestCase()
{
    QVERIFY(m_folder.isValid());
    for (int i = 0; i < 300000; ++i)
        m_body.push_back(char('a' + i % 23));
    auto &server = m_server.server();
    server.Get("/file", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(m_body, "application/octet-stream");
    });
    server.Get("/chunked", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink &sink) {
            if (offset >= m_body.size()) {
                sink.done();
                return true;
            }
            sink.write(m_body.data() + offset, std::min<size_t>(7000, m_body.size() - offset));
            return true;
        });
    });
    server.Get("/moved", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/file");
        res.set_content("moved along", "text/plain");
    });
    server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content(std::string(50000, 'x'), "text/plain");
    });
    server.Get("/elsewhere", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "ftp://127.0.0.1/file");
    });
    // Half the body at once, the rest after thirty seconds (sooner when the
    // server stops or its stalls are released): far past any wait on it.
    server.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink &sink) {
            if (offset > 0) {
                m_server.stall(30000);
                sink.done();
                return true;
            }
            sink.write(m_body.data(), m_body.size() / 2);
            return true;
        });
    });
    // The same server under another host name is another origin.
    server.Post("/post-away", [this](const httplib::Request &, httplib::Response &res) {
        res.status = 307;
        res.set_header("Location", QStringLiteral("http://localhost:%1/file").arg(m_server.port()).toStdString());
    });
    m_server.start();
}

void TestFileDownload::cleanupTestCase() { m_server.stop(); }

void TestFileDownload::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("status");       // 0: fails with a transport error
    QTest::addColumn<int>("errorKind");    // TransportError::Kind when it fails
    QTest::addColumn<bool>("fileWritten"); // the body is in the file
    QTest::addColumn<bool>("lengthKnown");
    const int none = -1;
    QTest::newRow("plain") << "/file" << qint64(-1) << 200 << none << true << true;
    QTest::newRow("unannounced length") << "/chunked" << qint64(-1) << 200 << none << true << false;
    QTest::newRow("redirected") << "/moved" << qint64(-1) << 200 << none << true << true;
    QTest::newRow("refused") << "/missing" << qint64(-1) << 404 << none << false << true;
    QTest::newRow("over the cap") << "/file" << qint64(1000) << 0 << int(TransportError::Kind::tooLarge) << false
                                  << true;
    QTest::newRow("chunked over the cap")
        << "/chunked" << qint64(1000) << 0 << int(TransportError::Kind::tooLarge) << false << false;
    QTest::newRow("redirect to another scheme")
        << "/elsewhere" << qint64(-1) << 0 << int(TransportError::Kind::failed) << false << true;
}

void TestFileDownload::answers()
{
    QFETCH(QString, path);
    QFETCH(qint64, cap);
    QFETCH(int, status);
    QFETCH(int, errorKind);
    QFETCH(bool, fileWritten);
    QFETCH(bool, lengthKnown);

    HubNetwork network(m_server.baseUrl());
    const QString destination = m_folder.filePath(QStringLiteral("download.bin"));
    QFile::remove(destination);
    HttpRequest request;
    request.url = m_server.url(path);
    QList<QPair<qint64, qint64>> progress;
    const auto onBytes = [&progress](qint64 received, qint64 expected) { progress.append({received, expected}); };

    if (status == 0) {
        const std::exception_ptr error =
            hubtest::awaitError(network.download(request, destination, onBytes, cap));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &e) {
            QCOMPARE(int(e.kind()), errorKind);
        } catch (...) {
            QFAIL("not a transport error");
        }
        QVERIFY(readFile(destination).size() <= 1000);
        return;
    }

    const HttpFileAnswer answer = hubtest::await(network.download(request, destination, onBytes, cap));
    QCOMPARE(answer.statusCode, status);
    QCOMPARE(QFileInfo::exists(destination), fileWritten);
    if (!fileWritten) {
        QCOMPARE(answer.bytesWritten, qint64(0));
        QVERIFY(progress.isEmpty());
        return;
    }
    QCOMPARE(answer.bytesWritten, qint64(m_body.size()));
    QCOMPARE(readFile(destination), QByteArray::fromStdString(m_body));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first, qint64(m_body.size()));
    for (const auto &[received, expected] : progress)
        QCOMPARE(expected, lengthKnown ? qint64(m_body.size()) : qint64(-1));
}

void TestFileDownload::unwritableDestination()
{
    HubNetwork network(m_server.baseUrl());
    HttpRequest request;
    request.url = m_server.url(QStringLiteral("/file"));
    const std::exception_ptr error =
        hubtest::awaitError(network.download(request, m_folder.filePath(QStringLiteral("no/such/folder/x.bin"))));
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        QCOMPARE(e.kind(), TransportError::Kind::failed);
        QVERIFY(e.description().startsWith(QStringLiteral("The download could not be written: ")));
    } catch (...) {
        QFAIL("not a transport error");
    }
}

// A link planted at the destination is replaced by the downloaded file;
// the file it pointed to keeps its bytes.
void TestFileDownload::plantedLinkIsNotFollowed()
{
    const QString victim = m_folder.filePath(QStringLiteral("victim.txt"));
    QFile own(victim);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("the user's own file");
    own.close();
    const QString destination = m_folder.filePath(QStringLiteral("planted.bin"));
    QVERIFY(QFile::link(victim, destination));

    HubNetwork network(m_server.baseUrl());
    HttpRequest request;
    request.url = m_server.url(QStringLiteral("/file"));
    const HttpFileAnswer answer = hubtest::await(network.download(request, destination));
    QCOMPARE(answer.statusCode, 200);
    QCOMPARE(readFile(victim), QByteArray("the user's own file"));
    QVERIFY(!QFileInfo(destination).isSymLink());
    QCOMPARE(readFile(destination), QByteArray::fromStdString(m_body));

    // A dangling link is replaced as well, not created through.
    QVERIFY(QFile::remove(destination));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), destination));
    hubtest::await(network.download(request, destination));
    QVERIFY(!QFileInfo(destination).isSymLink());
    QCOMPARE(readFile(destination), QByteArray::fromStdString(m_body));
}

void TestFileDownload::digestOfWhatArrived()
{
    // The streaming digest keeps the bytes read before a failed read when
    // asked to; a folder gives nothing either way.
    const QString file = m_folder.filePath(QStringLiteral("digest.bin"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(m_body));
    out.close();
    const auto digest = FileDigest::sha256Hex(file, 4 << 20, FileDigest::ReadFailure::digestSoFar);
    QCOMPARE(digest, QString::fromLatin1(
                         QCryptographicHash::hash(QByteArray::fromStdString(m_body), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(FileDigest::sha256Hex(m_folder.path(), 4 << 20, FileDigest::ReadFailure::digestSoFar), std::nullopt);
}

void TestFileDownload::noTokenAndNoBodyOffTheOrigin()
{
    HubNetwork network(m_server.baseUrl());
    const QString destination = m_folder.filePath(QStringLiteral("origin.bin"));

    // Even at the API origin a download goes without the token.
    HttpRequest request;
    request.url = m_server.url(QStringLiteral("/file"));
    request.bearerToken = QStringLiteral("secret-token");
    const HttpFileAnswer answer = hubtest::await(network.download(request, destination));
    QCOMPARE(answer.statusCode, 200);
    QCOMPARE(m_server.requests().back().path, std::string("/file"));
    QVERIFY(!m_server.requests().back().hasAuthorization);

    // A body is not carried by a redirection to another origin.
    HttpRequest post;
    post.url = m_server.url(QStringLiteral("/post-away"));
    post.method = "POST";
    post.body = "code=424242";
    const size_t before = m_server.requests().size();
    const std::exception_ptr error = hubtest::awaitError(network.download(post, destination));
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        QCOMPARE(e.kind(), TransportError::Kind::failed);
    } catch (...) {
        QFAIL("not a transport error");
    }
    QCOMPARE(m_server.requests().size(), before + 1);
    QCOMPARE(m_server.requests().back().path, std::string("/post-away"));
}

void TestFileDownload::networkDeletedWhileDownloading()
{
    // The waiting download ends as cancelled instead of waiting for ever
    // (a download that waited for the rest of the body fails the wait).
    auto *network = new HubNetwork(m_server.baseUrl());
    HttpRequest request;
    request.url = m_server.url(QStringLiteral("/slow"));
    const auto release = qScopeGuard([this] { m_server.releaseStalls(); });
    QTimer::singleShot(200, [&] { delete network; });
    QElapsedTimer timer;
    timer.start();
    const std::exception_ptr error =
        hubtest::awaitError(network->download(request, m_folder.filePath(QStringLiteral("slow.bin"))));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        QCOMPARE(e.kind(), TransportError::Kind::cancelled);
    } catch (...) {
        QFAIL("not a transport error");
    }
}

HUB_TEST_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
