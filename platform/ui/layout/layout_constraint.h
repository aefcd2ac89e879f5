#pragma once
// LayoutConstraint: one linear relation between two anchors (or an anchor and a constant),
//   first  (=, ≤, ≥)  second × multiplier + constant
// with a priority. Made by anchors, inactive until activated. While active it is held by the
// items it relates; changing its constant or priority, or (de)activating it, makes the next
// layout pass solve again. Changing a priority between required and optional at run time is
// allowed. Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/layout/layout_anchor.h"
#include "platform/ui/layout/layout_priority.h"

namespace platform::ui {

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
    struct Key {
        explicit Key() = default;
    };

  public:
    LayoutConstraint(Key, LayoutAnchor first, LayoutRelation relation,
                     std::optional<LayoutAnchor> second, double multiplier, double constant);

    static LayoutConstraintPtr make(const LayoutAnchor& first, LayoutRelation relation,
                                    const LayoutAnchor* second, double multiplier, double constant);

    static void activate(const std::vector<LayoutConstraintPtr>& constraints);
    static void deactivate(const std::vector<LayoutConstraintPtr>& constraints);

    bool isActive() const { return active_; }
    void setActive(bool active);

    double constant() const { return constant_; }
    void setConstant(double constant);
    LayoutPriority priority() const { return priority_; }
    void setPriority(LayoutPriority priority);
    // Fluent form for building lists: `a.constraintEqualTo(b)->withPriority(750)`.
    LayoutConstraintPtr withPriority(LayoutPriority priority);

    double multiplier() const { return multiplier_; }
    LayoutRelation relation() const { return relation_; }
    const LayoutAnchor& firstAnchor() const { return first_; }
    const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }
    // The related items; null once destroyed (and the second for a constant).
    LayoutItem* firstItem() const { return first_.item(); }
    LayoutItem* secondItem() const;

    // Grows with every activation and change (constant, priority) of any constraint: of two
    // required constraints that cannot both hold, layout leaves out the one changed last.
    uint64_t revision() const { return revision_; }

    // A name for debugging output.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  private:
    void changed();

    LayoutAnchor first_;
    LayoutRelation relation_;
    std::optional<LayoutAnchor> second_;
    double multiplier_;
    double constant_;
    LayoutPriority priority_ = layout_priority::required;
    bool active_ = false;
    uint64_t revision_ = 0;
    std::string identifier_;
};

}  // namespace platform::ui
