#pragma once
// The open animation blocks of the main loop, innermost last. Views ask current() when a
// property changes: with an open block they record an animation instead of changing what is
// on screen. Used by views and animate(); nothing else needs it. Main loop only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/animation/view_animation.h"

namespace platform::ui {

class View;

class AnimationTransaction {
  public:
    struct Record {
        std::weak_ptr<View> view;
        std::string key;
        std::function<void(double)> step;
    };

    // The innermost block that animates; null outside blocks and inside
    // performWithoutAnimation.
    static AnimationTransaction* current();

    void record(View& view, std::string key, std::function<void(double)> step);

    AnimationParameters parameters;
    bool animates = true;
    std::vector<Record> records;
};

// Opens a block for the lifetime of this object (animate() uses it).
class AnimationScope {
  public:
    AnimationScope(AnimationParameters parameters, bool animates);
    ~AnimationScope();
    AnimationScope(const AnimationScope&) = delete;
    AnimationScope& operator=(const AnimationScope&) = delete;
    // Closes the block and hands back what it recorded.
    AnimationTransaction close();

  private:
    bool open_ = true;
};

}  // namespace platform::ui
