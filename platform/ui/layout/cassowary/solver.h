#pragma once
// Solver: an incremental Cassowary solver (Badros, Borning and Stuckey, "The Cassowary
// Linear Arithmetic Constraint Solving Algorithm", 2001). Constraints are added and removed
// one at a time; the tableau is kept optimal and feasible after each change, so a layout that
// changes one constant costs a few pivots, not a new solve. Edit variables take suggested
// values (dragging, animations) through the dual simplex.
//
// Required constraints that contradict each other are refused with an error and leave the
// solver as it was; optional ones are traded off by strength. Not thread-safe: one owner.
//
//   Solver solver;
//   Variable x("x");
//   solver.addConstraint({Expression(x) - 10, RelationalOperator::greaterOrEqual});
//   solver.addConstraint({Expression(x) - 0, RelationalOperator::equal,
//   strength::fromPriority(250)}); solver.updateVariables();   // x.value() == 10

#include <memory>

#include "platform/base/result.h"
#include "platform/ui/layout/cassowary/constraint.h"

namespace platform::ui::cassowary {

class Solver {
  public:
    Solver();
    ~Solver();
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;

    // Fails for a constraint already added and for a required constraint that cannot hold
    // together with the others (the solver is unchanged then).
    Status addConstraint(const Constraint& constraint);
    // Fails for a constraint that was not added.
    Status removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;
    size_t constraintCount() const;

    // An edit variable is held at a suggested value with an optional strength.
    Status addEditVariable(const Variable& variable, double strength);
    Status removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    Status suggestValue(const Variable& variable, double value);

    // Writes the solution into the variables.
    void updateVariables();
    void reset();

  private:
    void rebuild();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui::cassowary
