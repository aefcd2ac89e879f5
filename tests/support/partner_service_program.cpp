// partner-service: the partner avatar service stand-in as a program, for trying the avatar
// creation by hand. Listens on 127.0.0.1: the production host on --port N, the alternate
// host on N+1 (both ephemeral without --port), and prints the settings that point the app
// at it. Stops on Ctrl-C.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/partner_service.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: partner-service [--port N]\n");
            return 2;
        }
    }
    if (port < 0 || port > 65534) {
        std::fprintf(stderr, "partner-service: port out of range\n");
        return 2;
    }
    korvane::test::PartnerService service(port, port > 0 ? port + 1 : 0);
    std::printf("partner-service: production %s, alternate %s\n", service.productionURL().c_str(),
                service.alternateURL().c_str());
    std::printf("settings: %s\n", service.settingsPatch().dump().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
