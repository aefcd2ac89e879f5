// ui-kit-demo: the kit demo screen (kit_demo_screen.h).
//   ui-kit-demo --window       shows it in a window titled "Korvane kit demo" (needs a display);
//                              prints "ready" once it has drawn, "tapped <title>" on each tap
//   ui-kit-demo --png <file>   renders it headless at 2× and writes a PNG
// The real-window test runs the first under its own Xvfb; people run either by hand.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/ui/host/headless_surface.h"
#include "platform/ui/host/window_host.h"
#include "platform/ui/view/view.h"
#include "tests/support/kit_demo_screen.h"

using namespace platform::ui;

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--png" && argc > 2) {
        HeadlessSurface surface;
        auto screen = korvane::test::makeKitDemoScreen(390, 844);
        surface.window().addSubview(screen.root);
        surface.tick();
        auto written = surface.writePNG(argv[2]);
        if (!written) {
            std::cerr << "ui-kit-demo: " << written.error().message << "\n";
            return 1;
        }
        return 0;
    }
    if (mode != "--window") {
        std::cerr << "usage: ui-kit-demo --window | --png <file>\n";
        return 2;
    }
    auto host = WindowHost::open({.title = "Korvane kit demo", .resizable = false});
    if (!host) {
        std::cerr << "ui-kit-demo: " << host.error().message << "\n";
        return 1;
    }
    auto screen = korvane::test::makeKitDemoScreen(390, 844, [](const std::string& title) {
        std::printf("tapped %s\n", title.c_str());
        std::fflush(stdout);
    });
    (*host)->window().addSubview(screen.root);
    (*host)->pumpOnce();
    std::printf("ready\n");
    std::fflush(stdout);
    (*host)->run();
    return 0;
}
