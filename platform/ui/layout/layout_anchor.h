#pragma once
// Layout anchors: the edges, centres and dimensions of a view or layout guide, from which
// constraints are made. A made constraint is inactive until activated.
//
//   LayoutConstraint::activate({
//       label->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 16),
//       label->topAnchor().constraintEqualTo(view->safeAreaLayoutGuide().topAnchor(), 8),
//       image->widthAnchor().constraintEqualTo(image->heightAnchor(), 1.5, 0),   // multiplier
//       button->heightAnchor().constraintEqualToConstant(56),
//   });
//
// An anchor refers to its item weakly; constraints whose items are gone are dropped. Anchors
// can be taken in an item's constructor. Main loop only.

#include <memory>

#include "platform/ui/layout/layout_priority.h"

namespace platform::ui {

class LayoutItem;
class LayoutConstraint;
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

enum class LayoutAttribute {
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY
};
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

class LayoutAnchor {
  public:
    // Made by LayoutItem from its handle (LayoutItem::anchor and the named anchors).
    LayoutAnchor(std::weak_ptr<LayoutItem*> item, LayoutAttribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}
    // The item, or null once it is destroyed.
    LayoutItem* item() const {
        auto handle = item_.lock();
        return handle ? *handle : nullptr;
    }
    LayoutAttribute attribute() const { return attribute_; }

  protected:
    // first (relation) second × multiplier + constant
    LayoutConstraintPtr make(LayoutRelation relation, const LayoutAnchor* second, double multiplier,
                             double constant) const;

  private:
    std::weak_ptr<LayoutItem*> item_;
    LayoutAttribute attribute_;
};

// Positions along one axis: edges and centres.
template <LayoutAxis axis>
class LayoutAxisAnchor : public LayoutAnchor {
  public:
    using LayoutAnchor::LayoutAnchor;
    LayoutConstraintPtr constraintEqualTo(const LayoutAxisAnchor& other,
                                          double constant = 0) const {
        return make(LayoutRelation::equal, &other, 1, constant);
    }
    LayoutConstraintPtr constraintGreaterThanOrEqualTo(const LayoutAxisAnchor& other,
                                                       double constant = 0) const {
        return make(LayoutRelation::greaterThanOrEqual, &other, 1, constant);
    }
    LayoutConstraintPtr constraintLessThanOrEqualTo(const LayoutAxisAnchor& other,
                                                    double constant = 0) const {
        return make(LayoutRelation::lessThanOrEqual, &other, 1, constant);
    }
};

using LayoutXAxisAnchor = LayoutAxisAnchor<LayoutAxis::horizontal>;
using LayoutYAxisAnchor = LayoutAxisAnchor<LayoutAxis::vertical>;

// Widths and heights. Two arguments after the anchor are a multiplier and a constant.
class LayoutDimension : public LayoutAnchor {
  public:
    using LayoutAnchor::LayoutAnchor;
    LayoutConstraintPtr constraintEqualTo(const LayoutDimension& other, double constant = 0) const {
        return make(LayoutRelation::equal, &other, 1, constant);
    }
    LayoutConstraintPtr constraintEqualTo(const LayoutDimension& other, double multiplier,
                                          double constant) const {
        return make(LayoutRelation::equal, &other, multiplier, constant);
    }
    LayoutConstraintPtr constraintGreaterThanOrEqualTo(const LayoutDimension& other,
                                                       double multiplier = 1,
                                                       double constant = 0) const {
        return make(LayoutRelation::greaterThanOrEqual, &other, multiplier, constant);
    }
    LayoutConstraintPtr constraintLessThanOrEqualTo(const LayoutDimension& other,
                                                    double multiplier = 1,
                                                    double constant = 0) const {
        return make(LayoutRelation::lessThanOrEqual, &other, multiplier, constant);
    }
    LayoutConstraintPtr constraintEqualToConstant(double constant) const {
        return make(LayoutRelation::equal, nullptr, 0, constant);
    }
    LayoutConstraintPtr constraintGreaterThanOrEqualToConstant(double constant) const {
        return make(LayoutRelation::greaterThanOrEqual, nullptr, 0, constant);
    }
    LayoutConstraintPtr constraintLessThanOrEqualToConstant(double constant) const {
        return make(LayoutRelation::lessThanOrEqual, nullptr, 0, constant);
    }
};

}  // namespace platform::ui
