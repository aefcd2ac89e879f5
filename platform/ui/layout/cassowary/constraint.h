#pragma once
// Constraint: `expression (≤, =, ≥) 0` with a strength. Required constraints must hold;
// weaker ones are kept as well as the stronger allow (a strength is a weight: the solver
// minimises Σ strength × error). Copies are handles of the same constraint.

#include <memory>

#include "platform/ui/layout/cassowary/expression.h"

namespace platform::ui::cassowary {

enum class RelationalOperator { lessOrEqual, equal, greaterOrEqual };

namespace strength {
// The weight of a layout priority below 1000 grows tenfold every 100 steps, so a priority
// outweighs any error of one a hundred steps below it up to ten times as large.
double fromPriority(double priority);
inline constexpr double required = 1e30;
inline bool isRequired(double s) {
    return s >= required;
}
}  // namespace strength

class Constraint {
  public:
    Constraint(Expression expression, RelationalOperator op, double strength = strength::required)
        : data_(std::make_shared<Data>(Data{std::move(expression), op, strength})) {}

    const Expression& expression() const { return data_->expression; }
    RelationalOperator op() const { return data_->op; }
    double strength() const { return data_->strength; }
    const void* id() const { return data_.get(); }
    bool operator<(const Constraint& other) const { return data_ < other.data_; }
    bool operator==(const Constraint& other) const { return data_ == other.data_; }

  private:
    struct Data {
        Expression expression;
        RelationalOperator op;
        double strength;
    };
    std::shared_ptr<const Data> data_;
};

}  // namespace platform::ui::cassowary
