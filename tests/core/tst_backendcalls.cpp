#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <zlib.h>

#include "ClientRig.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/HubLaunchGate.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "samples/data/HubPackSamples.h"

using hubtest::ClientRig;
using hubtest::errorAs;
using namespace std::chrono_literals;

namespace {

// The slow endpoints answer after this long (or when the test ends): far
// past every wait below, so a request that ends only with its answer fails
// its wait, however loaded the machine.
constexpr int slowMs = 30000;
// A request cancelled, or left without its client or network, ends within
// this: a few hundred milliseconds on a loaded machine under the sanitizers.
constexpr int endedWithinMs = 5000;

const std::string ownedAnswer =
    R"({"ok":true,"data":{"owned_products":[{"product_id":"quon","product_type":"plugin","status":"active"}]}})";
const std::string samplesAnswer =
    R"({"ok":true,"data":{"product":"p","page":1,"pageSize":1,"total":1,"samples":[{"id":"a","title":"A","previewURL":"https://x.test/a.wav"}]}})";
const std::string tokenAnswer = R"({"ok":true,"data":{"token":"tok-late","email":"ada@example.com"}})";
const std::string oddChunks = R"({"ok":true,"data":{"note":"{[ \" \\","list":[["]"],{}]}})";

// Gzip of `text` (the whole member, header and trailer).
std::string gzipped(const std::string &text)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A JSON answer that compresses poorly, so half of its gzip inflates to a
// readable prefix.
std::string noisyAnswer()
{
    std::string rows;
    quint32 seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        rows += (i ? "," : "") + std::string("\"") + std::to_string(seed) + "\"";
    }
    return R"({"ok":true,"data":{"owned_products":[],"noise":[)" + rows + "]}}";
}

// The failure as a test line: its type, kind and words.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        return QStringLiteral("APIError %1: %2")
            .arg(e.kind() == APIError::Kind::networkError ? QStringLiteral("networkError") : QStringLiteral("not network"),
                 QString::fromUtf8(e.what()));
    } catch (const AuthError &e) {
        return e.errorCase() == AuthError::Case::networkFailed ? QStringLiteral("AuthError networkFailed")
                                                               : QStringLiteral("AuthError ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// How backend requests end when their owner, the network layer or the
// account goes away while they wait, and how cut-off answers are sorted.
class TestBackendCalls : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<hubtest::ScriptedHttpServer> m_server;
    std::unique_ptr<hubtest::ScriptedHttpServer> m_other;
    // Answers every request with a chunked head and one chunk of the
    // answer's first bytes, then closes the connection.
    std::unique_ptr<hubtest::ScriptedHttpServer> m_cut;

    // Headers at once, then the whole body after `ms` (sooner when the
    // server stops).
    void answerSlowly(httplib::Response &res, std::string body, int ms)
    {
        auto *server = m_server.get();
        res.set_chunked_content_provider("application/json", [server, body, ms](size_t, httplib::DataSink &sink) {
            server->stall(ms);
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    }

    QString ownedCacheFile(ClientRig &rig)
    {
        return rig.client->responseCache().filePath(
            APIClient::cacheName(QStringLiteral("owned-products"), QStringLiteral("ada@example.com")));
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<hubtest::ScriptedHttpServer>();
        auto &s = m_server->server();
        s.Get("/api/getOwnedProducts", [this](const httplib::Request &req, httplib::Response &res) {
            answerSlowly(res, ownedAnswer, req.get_param_value("email") == "fast@example.com" ? 0 : 400);
        });
        s.Get("/api/getSubscription", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, ownedAnswer, slowMs);
        });
        s.Get("/api/packSamples", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, samplesAnswer, slowMs);
        });
        s.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, "{}", slowMs);
        });
        s.Post("/api/verifyHubLoginCode", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, tokenAnswer, slowMs);
        });
        // A gzip answer cut in half when the client takes gzip; else a plain
        // answer cut short of its declared length.
        s.Get("/cut", [](const httplib::Request &req, httplib::Response &res) {
            const std::string whole = noisyAnswer();
            const bool gzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
            const std::string sent = gzip ? gzipped(whole) : whole;
            if (gzip)
                res.set_header("Content-Encoding", "gzip");
            res.set_content_provider(sent.size(), "application/json",
                                     [sent](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0)
                                             return false;
                                         sink.write(sent.data(), sent.size() / 2);
                                         return true;
                                     });
        });
        s.Get("/api/packDirectory", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, R"({"ok":true,"data":{"packs":[{"id":"a","name":"A"}]}})", 0);
        });
        s.Get("/api/getPackDownloads", [this](const httplib::Request &, httplib::Response &res) {
            answerSlowly(res, R"({"ok":true,"data":{"downloads":"none"}})", 0);
        });
        // Whole JSON whose strings hold what would open a text: it is not
        // taken for a cut one.
        s.Get("/odd-chunks", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink &sink) {
                sink.write(oddChunks.data(), oddChunks.size() / 2);
                sink.write(oddChunks.data() + oddChunks.size() / 2, oddChunks.size() - oddChunks.size() / 2);
                sink.done();
                return true;
            });
        });
        s.Post("/api/sendHubLoginCode", [this](const httplib::Request &, httplib::Response &res) {
            res.status = 307;
            res.set_header("Location", m_other->url(QStringLiteral("/collect")).toString().toStdString());
        });
        s.Post("/post-away", [this](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.get_param_value("code"));
            res.set_header("Location", m_other->url(QStringLiteral("/collect")).toString().toStdString());
        });
        m_server->start();

        m_other = std::make_unique<hubtest::ScriptedHttpServer>();
        auto collect = [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"seen\":\"" + req.method + "\"}", "application/json");
        };
        m_other->server().Post("/collect", collect);
        m_other->server().Get("/collect", collect);
        m_other->start();

        m_cut = std::make_unique<hubtest::ScriptedHttpServer>();
        // "?bytes=0" cuts the answer before any of its body.
        const auto cutShort = [](const httplib::Request &req, httplib::Response &res) {
            const size_t bytes = req.has_param("bytes") ? std::stoul(req.get_param_value("bytes")) : 12;
            res.set_chunked_content_provider("application/json", [bytes](size_t, httplib::DataSink &sink) {
                if (bytes > 0)
                    sink.write(ownedAnswer.data(), bytes);
                return false; // no last chunk: the connection closes mid-body
            });
        };
        m_cut->server().Get(".*", cutShort);
        m_cut->server().Post(".*", cutShort);
        m_cut->start();
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_other.reset();
        m_cut.reset();
    }

    void init() { QDir(ResponseDiskCache().directory()).removeRecursively(); }
    void cleanup() { m_server->releaseStalls(); }

    // While a launch holds its gate (until its first frame), a transfer
    // asked for reaches no server and work asked for does not run; at the
    // release the work runs in the order asked, except work whose owner went
    // first, and the transfer goes out and is answered.
    void launchGateHoldsTransfersAndWorkUntilReleased()
    {
        HubLaunchGate &gate = HubLaunchGate::shared();
        gate.hold();
        auto reopen = qScopeGuard([&gate] { gate.release(); });
        HubNetwork network(QUrl{});
        const std::size_t before = m_other->requests().size();
        std::optional<HttpAnswer> answer;
        auto sent = [](HubNetwork *net, QUrl url, std::optional<HttpAnswer> *out) -> QCoro::Task<void> {
            HttpRequest request;
            request.url = url;
            *out = co_await net->send(request);
        }(&network, m_other->url(QStringLiteral("/collect")), &answer);
        QStringList ran;
        QObject kept;
        auto gone = std::make_unique<QObject>();
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("first"); });
        gate.whenOpen(gone.get(), [&ran] { ran << QStringLiteral("owner gone"); });
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("second"); });
        gone.reset();
        QTest::qWait(200);
        QCOMPARE(m_other->requests().size(), before);
        QVERIFY(ran.isEmpty());
        gate.release();
        QCOMPARE(ran, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        hubtest::await(std::move(sent));
        QVERIFY(answer);
        QCOMPARE(answer->statusCode, 200);
        QCOMPARE(m_other->requests().size(), before + 1);
        // Open, both run at once.
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("open"); });
        QCOMPARE(ran.last(), QStringLiteral("open"));

        // A network gone while its transfer waits ends it as closed.
        gate.hold();
        auto *doomed = new HubNetwork(QUrl{});
        std::optional<QString> ended;
        auto waiting = [](HubNetwork *net, QUrl url, std::optional<QString> *out) -> QCoro::Task<void> {
            HttpRequest request;
            request.url = url;
            try {
                (void)co_await net->send(request);
                *out = QStringLiteral("answered");
            } catch (const TransportError &) {
                *out = QStringLiteral("closed");
            }
        }(doomed, m_other->url(QStringLiteral("/collect")), &ended);
        delete doomed;
        gate.release();
        hubtest::await(std::move(waiting));
        QCOMPARE(ended, std::optional<QString>(QStringLiteral("closed")));
        QCOMPARE(m_other->requests().size(), before + 1);

        // A launch that quits while held: work is dropped unrun (its owner
        // told), a transfer ends as closed before close() returns, and what
        // is asked for until the next release is dropped at once.
        gate.hold();
        ended.reset();
        auto quitting = [](HubNetwork *net, QUrl url, std::optional<QString> *out) -> QCoro::Task<void> {
            HttpRequest request;
            request.url = url;
            try {
                (void)co_await net->send(request);
                *out = QStringLiteral("answered");
            } catch (const TransportError &) {
                *out = QStringLiteral("closed");
            }
        }(&network, m_other->url(QStringLiteral("/collect")), &ended);
        ran.clear();
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("held"); }, [&ran] { ran << QStringLiteral("dropped"); });
        gate.close();
        QCOMPARE(ended, std::optional<QString>(QStringLiteral("closed")));
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("closed"); }, [&ran] { ran << QStringLiteral("dropped"); });
        QCOMPARE(ran, QStringList({QStringLiteral("dropped"), QStringLiteral("dropped")}));
        hubtest::await(std::move(quitting));
        QTest::qWait(200);
        QCOMPARE(m_other->requests().size(), before + 1);
        gate.release();
        gate.whenOpen(&kept, [&ran] { ran << QStringLiteral("open again"); });
        QCOMPARE(ran.last(), QStringLiteral("open again"));
    }

    // An answer whose request began before the cache was cleared (a
    // sign-out) is returned to its caller but never written back.
    void lateAnswerIsNotStoredAfterAClear()
    {
        ClientRig rig(m_server->baseUrl());
        rig.signIn(QStringLiteral("tok"));
        QTimer::singleShot(100, rig.client.get(), [&] { rig.client->responseCache().clearAll(); });
        const auto owned = hubtest::await(rig.client->getOwnedProducts(QStringLiteral("ada@example.com")));
        QCOMPARE(owned.size(), 1);
        QVERIFY(!QFile::exists(ownedCacheFile(rig)));

        // A request that begins after the clear is stored as before.
        hubtest::await(rig.client->getOwnedProducts(QStringLiteral("ada@example.com")));
        QVERIFY(QFile::exists(ownedCacheFile(rig)));
    }

    void signOutCancelsTheAccountsRequests()
    {
        ClientRig rig(m_server->baseUrl());
        rig.signIn(QStringLiteral("tok"));
        QTimer::singleShot(100, rig.client.get(), [&] { rig.client->cancelAccountRequests(); });
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr error =
            hubtest::awaitError(rig.client->getSubscription(QStringLiteral("ada@example.com")));
        QVERIFY(timer.elapsed() < endedWithinMs);
        QCOMPARE(errorAs<APIError>(error).kind(), APIError::Kind::networkError);
        QCOMPARE(HubErrorClass::classify(error), HubErrorClass::cancelled);

        // The next account's requests are not cancelled by the last one's sign-out.
        hubtest::await(rig.client->getOwnedProducts(QStringLiteral("fast@example.com")));
    }

    // Deleting the client while a pack list loads fails the request at once
    // (no freed memory touched, no false success) and the pack reads as
    // unavailable instead of loading for ever.
    void clientDeletedWhileAPackListLoads()
    {
        ClientRig rig(m_server->baseUrl());
        QTimer::singleShot(100, [&] { rig.client.reset(); });
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr error = hubtest::awaitError(rig.client->getPackSamples(QStringLiteral("p")));
        QVERIFY(timer.elapsed() < endedWithinMs);
        QCOMPARE(errorAs<APIError>(error).kind(), APIError::Kind::networkError);

        ClientRig second(m_server->baseUrl());
        HubPackSamples samples;
        QSignalSpy finished(&samples, &HubPackSamples::loadFinished);
        samples.ensureLoaded(QStringLiteral("p"), *second.client);
        QVERIFY(samples.isLoading(QStringLiteral("p")));
        QTimer::singleShot(100, [&] { second.client.reset(); });
        QVERIFY(finished.wait(endedWithinMs));
        QCOMPARE(samples.state(QStringLiteral("p")).kind, HubLoadState::Kind::unavailable);
        QVERIFY(!samples.isLoading(QStringLiteral("p")));
    }

    // Deleting the network layer ends every wait on it: the callers fail
    // instead of hanging.
    void networkDeletedWhileRequestsWait()
    {
        AppConfiguration configuration;
        configuration.apiBaseURL = m_server->baseUrl();
        auto *network = new HubNetwork(m_server->baseUrl());
        SessionStore store(std::make_shared<MemoryKeychain>());
        APIClient client(configuration, &store, network);
        AuthService auth(configuration, &store, network);

        QTimer::singleShot(100, [&] { delete network; });
        auto first = client.data(m_server->url(QStringLiteral("/slow")), "GET");
        auto second = auth.verifyLoginCode(QStringLiteral("ada@example.com"), QStringLiteral("123456"),
                                           std::nullopt, false);
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr firstError = hubtest::awaitError(std::move(first), endedWithinMs);
        const std::exception_ptr secondError = hubtest::awaitError(std::move(second), endedWithinMs);
        QVERIFY(timer.elapsed() < endedWithinMs);
        QCOMPARE(errorAs<APIError>(firstError).kind(), APIError::Kind::networkError);
        QCOMPARE(errorAs<AuthError>(secondError).errorCase(), AuthError::Case::networkFailed);
        QVERIFY(!store.currentSession());
    }

    // A sign-in client deleted while a code is checked saves no session and
    // touches nothing freed.
    void authDeletedDuringSignIn()
    {
        ClientRig rig(m_server->baseUrl());
        QTimer::singleShot(100, [&] { rig.auth.reset(); });
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr error = hubtest::awaitError(rig.auth->verifyLoginCode(
            QStringLiteral("ada@example.com"), QStringLiteral("123456"), std::nullopt, false));
        QVERIFY(timer.elapsed() < endedWithinMs);
        QCOMPARE(errorAs<AuthError>(error).errorCase(), AuthError::Case::networkFailed);
        QVERIFY(!rig.store.currentSession());
    }

    // A cut-off answer is a transport failure worth retrying, whether or not
    // the server would compress it; JSON calls ask for no compression.
    void cutOffAnswersAreTransient()
    {
        ClientRig rig(m_server->baseUrl());
        const std::exception_ptr error = hubtest::awaitError(rig.client->data(m_server->url(QStringLiteral("/cut")), "GET"));
        QVERIFY(error);
        QCOMPARE(errorAs<APIError>(error).kind(), APIError::Kind::networkError);
        QCOMPARE(HubErrorClass::classify(error), HubErrorClass::transient);
        const auto seen = m_server->requests().back();
        QCOMPARE(seen.headers.find("Accept-Encoding")->second, std::string("identity"));
    }

    // A chunked answer that breaks off (the head, one chunk of the JSON's
    // first 12 bytes, then the connection closes) fails as a transport
    // failure worth retrying on every endpoint, every time: the network
    // layer finishes such a reply now as cut, now as whole, so each endpoint
    // is asked many times.
    void chunkedAnswersCutShortAreTransient_data()
    {
        QTest::addColumn<QString>("endpoint");
        for (const char *endpoint : {"plain request", "plain request, none of the body", "products manifest", "owned products", "subscription",
                                     "product version", "pack directory", "pack downloads", "pack samples",
                                     "bank manifest", "sign-in code"})
            QTest::newRow(endpoint) << QString::fromLatin1(endpoint);
    }

    void chunkedAnswersCutShortAreTransient()
    {
        QFETCH(QString, endpoint);
        ClientRig rig(m_cut->baseUrl());
        rig.signIn(QStringLiteral("tok"));
        const QString email = QStringLiteral("ada@example.com");
        const auto call = [&]() -> std::exception_ptr {
            APIClient &client = *rig.client;
            if (endpoint == QLatin1String("plain request"))
                return hubtest::awaitError(client.data(m_cut->url(QStringLiteral("/api/anything")), "GET"));
            if (endpoint == QLatin1String("plain request, none of the body"))
                return hubtest::awaitError(client.data(m_cut->url(QStringLiteral("/api/anything?bytes=0")), "GET"));
            if (endpoint == QLatin1String("products manifest"))
                return hubtest::awaitError(client.getProductsManifest());
            if (endpoint == QLatin1String("owned products"))
                return hubtest::awaitError(client.getOwnedProducts(email));
            if (endpoint == QLatin1String("subscription"))
                return hubtest::awaitError(client.getSubscription(email));
            if (endpoint == QLatin1String("product version"))
                return hubtest::awaitError(client.getProductVersion(QStringLiteral("quon")));
            if (endpoint == QLatin1String("pack directory"))
                return hubtest::awaitError(client.getPackDirectory());
            if (endpoint == QLatin1String("pack downloads"))
                return hubtest::awaitError(client.getPackDownloads(email));
            if (endpoint == QLatin1String("pack samples"))
                return hubtest::awaitError(client.getPackSamples(QStringLiteral("p")));
            if (endpoint == QLatin1String("bank manifest"))
                return hubtest::awaitError(client.getBankManifest(QStringLiteral("p")));
            return hubtest::awaitError(rig.auth->verifyLoginCode(email, QStringLiteral("123456"), std::nullopt, false));
        };
        const bool signIn = endpoint == QLatin1String("sign-in code");
        QStringList misread;
        for (int run = 0; run < 50; ++run) {
            const std::exception_ptr error = call();
            QVERIFY(error);
            const QString seen = describe(error);
            const bool transport = signIn ? seen == QLatin1String("AuthError networkFailed")
                                          : HubErrorClass::classify(error) == HubErrorClass::transient
                    && seen.startsWith(QLatin1String("APIError networkError"));
            if (!transport)
                misread.append(QStringLiteral("run %1: %2").arg(run).arg(seen));
        }
        QVERIFY2(misread.isEmpty(), qPrintable(misread.join(u'\n')));
    }

    // A chunked answer that arrives whole is read as it is, and one whose
    // JSON is whole but not the endpoint's stays a decoding error, not a
    // transport failure to retry.
    void wholeChunkedAnswersAreRead()
    {
        ClientRig rig(m_server->baseUrl());
        const QList<SamplePackIndex> packs = hubtest::await(rig.client->getPackDirectory());
        QCOMPARE(packs.size(), 1);
        QCOMPARE(packs.first().id, QStringLiteral("a"));
        const QByteArray odd = hubtest::await(rig.client->data(m_server->url(QStringLiteral("/odd-chunks")), "GET"));
        QCOMPARE(odd, QByteArray(oddChunks.data(), qsizetype(oddChunks.size())));
        const std::exception_ptr error = hubtest::awaitError(rig.client->getPackDownloads(QStringLiteral("ada@example.com")));
        QCOMPARE(errorAs<APIError>(error).kind(), APIError::Kind::decodingError);
        QCOMPARE(HubErrorClass::classify(error), HubErrorClass::other);
    }

    // A request body goes only to the API origin: a redirection that would
    // carry it elsewhere fails, one that drops it (303) is followed.
    void postBodiesStayOnTheAPIOrigin_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("followed");
        QTest::newRow("307") << 307 << false;
        QTest::newRow("308") << 308 << false;
        QTest::newRow("303 becomes a GET") << 303 << true;
    }

    void postBodiesStayOnTheAPIOrigin()
    {
        QFETCH(int, code);
        QFETCH(bool, followed);
        ClientRig rig(m_server->baseUrl());
        const size_t before = m_other->requests().size();
        QUrl url = m_server->url(QStringLiteral("/post-away"));
        url.setQuery(QStringLiteral("code=%1").arg(code));
        const std::exception_ptr error =
            hubtest::awaitError(rig.client->data(url, "POST", QJsonObject{{"code", "424242"}}));
        const auto seen = m_other->requests();
        if (followed) {
            QVERIFY(!error);
            QCOMPARE(seen.size(), before + 1);
            QCOMPARE(seen.back().method, std::string("GET"));
            QVERIFY(seen.back().body.empty());
        } else {
            QCOMPARE(errorAs<APIError>(error).kind(), APIError::Kind::networkError);
            QCOMPARE(seen.size(), before);
        }
    }

    void signInBodiesStayOnTheAPIOrigin()
    {
        ClientRig rig(m_server->baseUrl());
        const size_t before = m_other->requests().size();
        const std::exception_ptr error = hubtest::awaitError(rig.auth->sendLoginCode(QStringLiteral("ada@example.com")));
        QCOMPARE(errorAs<AuthError>(error).errorCase(), AuthError::Case::networkFailed);
        QCOMPARE(m_other->requests().size(), before);
    }
};

HUB_TEST_MAIN(TestBackendCalls)
#include "tst_backendcalls.moc"
