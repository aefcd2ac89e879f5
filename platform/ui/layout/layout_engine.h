#pragma once
// LayoutEngine: turns the active constraints of a view tree into frames. Each pass gathers
// the constraints the tree needs now (the app's, intrinsic sizes with hugging and compression
// resistance, the frames of views that keep their own frames, safe-area guides), solves them
// afresh with a Cassowary solver, always in the same order, and gives each view laid out by
// constraints its centre and bounds size: a pass's frames depend on the tree as it is, never
// on what the engine solved before. Passes run only when something changed since the last
// one. Views call it from layoutIfNeeded; nothing else needs it. Main loop only.
//
// Constraints work in frame coordinates: an edge of a view is its frame's edge in its
// superview, whatever the superview's bounds origin. So the constrained subviews of a scroll
// view scroll with its content, and scrolling (a bounds origin change) solves nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/layout/cassowary/solver.h"
#include "platform/ui/layout/layout_priority.h"

namespace platform::ui {

class View;
class LayoutItem;

class LayoutEngine {
  public:
    LayoutEngine();
    ~LayoutEngine();

    // Bumped by every change that can move a solution (constraints, intrinsic sizes, frames
    // of views in constraints, the tree). A pass with an unchanged count does nothing.
    static uint64_t generation();
    static void invalidate();

    // Solves when something changed since the last pass and sets the frames.
    void update(View& root);

    // The size `view`'s constraints give it with its width and height pulled towards `target`
    // at the given priorities; frames stay as they are.
    static Size fittingSize(View& view, Size target, LayoutPriority horizontal,
                            LayoutPriority vertical);

    size_t constraintCount() const;

  private:
    struct Vars;
    struct Spec;
    struct Key {
        int kind;
        uint64_t id;
        const void* pointer;
        bool operator<(const Key& o) const {
            if (kind != o.kind) return kind < o.kind;
            if (id != o.id) return id < o.id;
            return pointer < o.pointer;
        }
    };
    struct Fitting {
        Size target;
        LayoutPriority horizontal;
        LayoutPriority vertical;
    };

    void solve(View& root, const std::optional<Fitting>& fitting);
    void collect(View& root, const std::optional<Fitting>& fitting, std::vector<Spec>& specs);
    void apply(View& root);
    Vars& vars(LayoutItem& item);

    cassowary::Solver solver_;
    std::unordered_map<uint64_t, std::unique_ptr<Vars>> vars_;
    // Heights asked of views whose height follows their width, by view.
    std::unordered_map<uint64_t, double> heightForWidth_;
    std::vector<View*> participants_;
    uint64_t solvedGeneration_ = 0;
};

}  // namespace platform::ui
