#pragma once
// A scene: the root of a node tree and what is drawn behind it.

#include <memory>
#include <optional>
#include <variant>

#include "platform/base/geometry.h"
#include "platform/scene/node.h"
#include "platform/scene/shared_image.h"

namespace platform::scene {

class Scene {
  public:
    Scene() : rootNode_(Node::make()) {}

    const NodePtr& rootNode() const { return rootNode_; }

    // Behind every node: nothing (the renderer's clear colour shows), a colour, or an image
    // that fills the frame (scaled to cover it, centred).
    using Background = std::variant<std::monostate, Color, ImagePtr>;
    const Background& background() const { return background_; }
    void setBackground(Background background) { background_ = std::move(background); }
    void clearBackground() { background_ = std::monostate{}; }

  private:
    NodePtr rootNode_;
    Background background_;
};

using ScenePtr = std::shared_ptr<Scene>;

}  // namespace platform::scene
