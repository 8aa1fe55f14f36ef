// kimbet-dev-backend: the local backend the tests and scripts/run talk to.
// See README.md beside this file for its options, endpoints and fixtures.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "Backend.h"
#include "Fixtures.h"

#ifndef DEV_BACKEND_FIXTURES_DIR
#define DEV_BACKEND_FIXTURES_DIR "fixtures"
#endif

namespace {

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: kimbet-dev-backend [--port N | N] [--code CODE] [--fixtures DIR]\n"
                 "                          [--url-lifetime SECONDS] [--code-lifetime SECONDS]\n"
                 "                          [--no-google] [--public-key-out FILE] [--delay-ms N] [--files-rate-kbps N] [--hub-version V]\n"
                 "                          [--bench-pack] [--bench-installer-mb N] [--rate-limit-kbps N]\n");
}

bool parseNumber(const char *text, long long low, long long high, long long &out)
{
    char *end = nullptr;
    out = std::strtoll(text, &end, 10);
    return *text != '\0' && *end == '\0' && out >= low && out <= high;
}

// Exits with a message on any mistake, before anything is printed to stdout.
devbackend::Options parseArguments(int argc, char **argv)
{
    devbackend::Options options;
    options.fixturesDir = DEV_BACKEND_FIXTURES_DIR;
    const auto fail = [](const std::string &message) {
        std::fprintf(stderr, "kimbet-dev-backend: %s\n", message.c_str());
        usage(stderr);
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--port") {
            if (!parseNumber(value(), 0, 65535, number))
                fail("--port takes a number from 0 to 65535");
            options.port = int(number);
        } else if (arg == "--code") {
            options.fixedCode = value();
            if (options.fixedCode.empty())
                fail("--code must not be empty");
        } else if (arg == "--fixtures") {
            options.fixturesDir = value();
        } else if (arg == "--url-lifetime") {
            if (!parseNumber(value(), 1, 7 * 86400, number))
                fail("--url-lifetime takes a number of seconds from 1 to 604800");
            options.urlLifetimeSeconds = number;
        } else if (arg == "--code-lifetime") {
            if (!parseNumber(value(), 0, 86400, number))
                fail("--code-lifetime takes a number of seconds from 0 to 86400");
            options.codeLifetimeSeconds = number;
        } else if (arg == "--public-key-out") {
            options.publicKeyOut = value();
            if (options.publicKeyOut.empty())
                fail("--public-key-out needs a file name");
        } else if (arg == "--hub-version") {
            options.hubVersion = value();
            if (options.hubVersion.empty())
                fail("--hub-version needs a version");
        } else if (arg == "--no-google") {
            options.browserSignInEnabled = false;
        } else if (arg == "--delay-ms") {
            if (!parseNumber(value(), 0, 60000, number))
                fail("--delay-ms takes a number of milliseconds from 0 to 60000");
            options.cdnDelayMs = int(number);
        } else if (arg == "--bench-pack") {
            options.benchPack = true;
        } else if (arg == "--bench-installer-mb") {
            if (!parseNumber(value(), 1, 4096, number))
                fail("--bench-installer-mb takes a size in MiB from 1 to 4096");
            options.benchInstallerBytes = std::int64_t(number) * 1024 * 1024;
        } else if (arg == "--rate-limit-kbps") {
            if (!parseNumber(value(), 1, 10000000, number))
                fail("--rate-limit-kbps takes KiB per second from 1 to 10000000");
            options.rateLimitBytesPerSecond = std::int64_t(number) * 1024;
        } else if (arg == "--files-rate-kbps") {
            if (!parseNumber(value(), 1, 10000000, number))
                fail("--files-rate-kbps takes KiB per second from 1 to 10000000");
            options.filesBytesPerSecond = std::int64_t(number) * 1024;
        } else if (parseNumber(arg.c_str(), 0, 65535, number)) {
            options.port = int(number); // the bare form scripts/run uses
        } else {
            fail("unknown argument " + arg);
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const devbackend::Options options = parseArguments(argc, argv);

    // Block the stop signals before any thread starts, so that only the
    // waiting thread below receives them and can stop the server safely
    // (stopping it from a signal handler would not be).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        devbackend::Fixtures fixtures = devbackend::Fixtures::load(options.fixturesDir);
        if (options.benchPack)
            devbackend::addBenchPack(fixtures);
        devbackend::Backend backend(std::move(fixtures), options);

        httplib::Server server;
        server.set_payload_max_length(1 << 20);
        // cpp-httplib's default also sets SO_REUSEPORT, which would let a second
        // backend share a busy port silently; a clear "cannot listen" is better.
        // TCP_NODELAY on the listening socket passes to every accepted one:
        // without it a short answer on a kept-alive connection waits for the
        // client's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        server.set_socket_options([](socket_t sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        });
        server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            // The path only: queries carry e-mail addresses and signatures.
            std::printf("[dev-backend] %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
            std::fflush(stdout);
        });
        backend.install(server);

        int port = options.port;
        if (port == 0) {
            port = server.bind_to_any_port("127.0.0.1");
        } else if (!server.bind_to_port("127.0.0.1", port)) {
            port = -1;
        }
        if (port < 0) {
            std::fprintf(stderr, "kimbet-dev-backend: cannot listen on 127.0.0.1:%d\n", options.port);
            return 1;
        }
        if (!options.publicKeyOut.empty()) {
            std::FILE *out = std::fopen(options.publicKeyOut.c_str(), "w");
            const std::string key = backend.packageSigner().publicKeyBase64() + "\n";
            const bool written = out && std::fwrite(key.data(), 1, key.size(), out) == key.size();
            if (!out || std::fclose(out) != 0 || !written) {
                std::fprintf(stderr, "kimbet-dev-backend: cannot write the public key to %s\n",
                             options.publicKeyOut.c_str());
                return 1;
            }
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        backend.setBase(base);
        backend.resolveFixtures(base);

        std::atomic<bool> listening{true};
        std::promise<void> finished;
        std::future<void> finishedFuture = finished.get_future();
        std::thread stopper([&server, &listening, &finishedFuture, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            if (!listening)
                return;
            server.stop();
            // Idle keep-alive connections hold their worker threads until their
            // time-out (seconds); answers under way get a moment to finish, then
            // the backend leaves without waiting for idle connections.
            if (finishedFuture.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout) {
                std::fflush(stdout);
                std::_Exit(0);
            }
        });

        std::printf("kimbet-dev-backend listening on %s\n", base.c_str());
        std::fflush(stdout);
        const bool ok = server.listen_after_bind();

        // listen_after_bind also returns when the socket fails; the stopper
        // then still waits for a signal, so hand it one to let it end.
        listening = false;
        finished.set_value();
        kill(getpid(), SIGTERM);
        stopper.join();
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kimbet-dev-backend: %s\n", e.what());
        return 1;
    }
}
