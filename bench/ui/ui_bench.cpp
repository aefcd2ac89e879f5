// The UI layer's frame budget on one core: drawing a phone screen of kit components at 2×
// (target: at most 8 ms a frame) and a constraint layout pass of 200 constraints (target: at
// most 1 ms). Each benchmark's label states its target; the figures are what to compare.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kit_demo_screen.h"
#include "platform/image/image.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/view.h"

namespace {

using namespace platform::ui;

size_t countViews(const View& view) {
    size_t count = 1;
    for (const auto& child : view.subviews()) count += countViews(*child);
    return count;
}

// One frame of the kit demo: the whole tree drawn into a 780 × 1688 picture.
void DrawKitScreen(benchmark::State& state) {
    HeadlessSurface surface;
    auto screen = korvane::test::makeKitDemoScreen(390, 844);
    surface.window().addSubview(screen.root);
    surface.tick();
    (void)surface.render();  // fonts, icons and shared images made once, as in the app
    for (auto _ : state) {
        auto picture = surface.render();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["views"] = static_cast<double>(countViews(*screen.root));
    state.SetLabel("target <= 8 ms a frame");
}
BENCHMARK(DrawKitScreen)->Unit(benchmark::kMillisecond);

// 50 boxes in a column, each with 4 constraints (leading, trailing, top to the one above,
// height): 200 constraints in one solver.
struct Column {
    std::shared_ptr<View> root = std::make_shared<View>(platform::Rect{0, 0, 390, 844});
    std::vector<LayoutConstraintPtr> tops;

    Column() {
        std::shared_ptr<View> above;
        std::vector<LayoutConstraintPtr> all;
        for (int i = 0; i < 50; ++i) {
            auto box = std::make_shared<View>();
            box->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(box);
            auto top = above ? box->topAnchor().constraintEqualTo(above->bottomAnchor(), 2)
                             : box->topAnchor().constraintEqualTo(root->topAnchor(), 0);
            tops.push_back(top);
            all.push_back(top);
            all.push_back(box->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16));
            all.push_back(box->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16));
            all.push_back(box->heightAnchor().constraintEqualToConstant(14));
            above = box;
        }
        LayoutConstraint::activate(all);
    }
};

// A constant changes (an animation step, a keyboard): the solver updates and places 50 views.
void LayoutPass200Constraints(benchmark::State& state) {
    Column column;
    column.root->layoutIfNeeded();
    double constant = 0;
    for (auto _ : state) {
        constant = constant == 0 ? 8 : 0;
        column.tops.front()->setConstant(constant);
        column.root->layoutIfNeeded();
        platform::Rect last = column.root->subviews().back()->frame();
        benchmark::DoNotOptimize(last);
    }
    state.SetLabel("target <= 1 ms a pass");
}
BENCHMARK(LayoutPass200Constraints)->Unit(benchmark::kMicrosecond);

// A new screen: the views, their 200 constraints and the first solve.
void FirstLayout200Constraints(benchmark::State& state) {
    for (auto _ : state) {
        Column column;
        column.root->layoutIfNeeded();
        platform::Rect last = column.root->subviews().back()->frame();
        benchmark::DoNotOptimize(last);
    }
    state.SetLabel("new tree + first pass; target <= 1 ms for the pass");
}
BENCHMARK(FirstLayout200Constraints)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
