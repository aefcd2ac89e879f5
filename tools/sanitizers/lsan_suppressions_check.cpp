// LeakSanitizer's suppression file hides no leak of ours: an object that GLib, Pango or librsvg
// made for us and we never let go is reported, though the library allocated it and every frame
// under our call is the library's. The same work with each object
// let go is not reported: what the libraries keep on their own for the process's life (fonts,
// type system, caches) stays covered.
//
//   lsan-suppressions-check <lsan.supp>
//
// GObjects are reported only when GLib takes their memory from malloc (G_SLICE=always-malloc,
// as `make sanitize-asan` runs; GLib 2.76 and later always do). The stacks LeakSanitizer keeps
// (frame pointers) end in the first library frame, so a report seldom names the function of
// ours; each fault is paired with the same work let go, which must end without a report, so the
// report of the fault is the fault's.

#include <glib.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/sanitizers/report_check.h"

namespace {

// Each makes one object and lets it go only when `release` is set.
__attribute__((noinline)) void makeUppercaseString(bool release) {
    char* text = g_utf8_strup("korvane", -1);
    std::printf("%s\n", text);
    if (release) g_free(text);
}

__attribute__((noinline)) void makePangoLayout(bool release) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, "Korvane", -1);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    std::printf("%d x %d\n", width, height);
    g_object_unref(context);
    if (release) g_object_unref(layout);
}

__attribute__((noinline)) void makeSvgHandle(bool release) {
    const char svg[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
        "<rect width='8' height='8' fill='#123456'/></svg>";
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), std::strlen(svg), nullptr);
    std::printf("%s\n", handle ? "parsed" : "refused");
    if (release && handle) g_object_unref(handle);
}

struct Work {
    const char* leaked;    // the child's argument that leaks the object
    const char* released;  // the one that lets it go
    void (*make)(bool release);
};

constexpr Work kWork[] = {
    {"uppercase-string", "uppercase-string-freed", makeUppercaseString},
    {"pango-layout", "pango-layout-unreffed", makePangoLayout},
    {"svg-handle", "svg-handle-unreffed", makeSvgHandle},
};

constexpr const char* kLeakReport = "LeakSanitizer: detected memory leaks";

constexpr korvane::sanitizers::Case kCases[] = {
    {kWork[0].leaked, kLeakReport}, {kWork[0].released, nullptr},   {kWork[1].leaked, kLeakReport},
    {kWork[1].released, nullptr},   {kWork[2].leaked, kLeakReport}, {kWork[2].released, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string_view argument = argv[1];
    for (const Work& work : kWork) {
        if (argument == work.leaked || argument == work.released) {
            work.make(argument == work.released);
            return 0;
        }
    }
    return korvane::sanitizers::checkCases(argv[0], "LSAN_OPTIONS", argv[1], kCases) == 0 ? 0 : 1;
}
