#pragma once
// The app's vector animations by name: resources/animations/<name>.json, parsed once and
// shared by every view that plays them. A missing or unreadable animation stops the process,
// as for every missing app resource. Main loop only.

#include <memory>
#include <string>

namespace platform::ui {
class VectorAnimation;
class VectorAnimationView;
}  // namespace platform::ui

namespace korvane {

std::shared_ptr<platform::ui::VectorAnimation> namedVectorAnimation(const std::string& name);
// A view holding the named animation, aspect-fitted.
std::shared_ptr<platform::ui::VectorAnimationView> makeVectorAnimationView(const std::string& name);

}  // namespace korvane
