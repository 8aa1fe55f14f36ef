// The local development backend. Serves the application's endpoints on
// 127.0.0.1 for the tests and for scripts/run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <httplib.h>

int main(int argc, char **argv)
{
    int port = 8765;
    if (argc > 1)
        port = std::atoi(argv[1]);
    httplib::Server server;
    server.Get("/health", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{\"ok\":true}", "application/json");
    });
    std::printf("kimbet-dev-backend listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
