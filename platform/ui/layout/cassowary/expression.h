#pragma once
// Linear expressions of solver variables: Σ coefficient × variable + constant.
//
//   Expression e = Expression(left) + Expression(width) * 0.5 - 16;

#include <vector>

#include "platform/ui/layout/cassowary/variable.h"

namespace platform::ui::cassowary {

struct Term {
    Variable variable;
    double coefficient = 1;
};

class Expression {
  public:
    Expression(double constant = 0) : constant_(constant) {}      // NOLINT: a constant is one
    Expression(const Variable& variable, double coefficient = 1)  // NOLINT
        : terms_{Term{variable, coefficient}} {}

    const std::vector<Term>& terms() const { return terms_; }
    double constant() const { return constant_; }
    // The value with the variables' current values.
    double value() const;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other);
    Expression& operator*=(double factor);
    friend Expression operator+(Expression a, const Expression& b) { return a += b; }
    friend Expression operator-(Expression a, const Expression& b) { return a -= b; }
    friend Expression operator*(Expression a, double factor) { return a *= factor; }

  private:
    std::vector<Term> terms_;
    double constant_ = 0;
};

}  // namespace platform::ui::cassowary
