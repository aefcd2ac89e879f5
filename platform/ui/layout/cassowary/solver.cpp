/*
 * Solves linear constraints incrementally with a simplex tableau: each constraint becomes a row
 * built by createRow, a subject symbol is chosen and substituted into every other row, and the
 * primal optimize then minimises the objective made of weighted error symbols. Edit variables are
 * optional equalities whose constant suggestValue shifts; rows pushed negative by that are queued
 * in infeasibleRows and repaired by dualOptimize. Values reach the Variables only through
 * updateVariables, so it must run after changes before value() is read. A required constraint the
 * artificial pass refuses leads to rebuild, which replays the accepted constraints in their order.
 */
#include "platform/ui/layout/cassowary/solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace platform::ui::cassowary {

// Priorities of 1000 and above are required; below that the weight is 10^(p/100), with negatives
// clamped to 0 (weight 1). For example, 750 gives about 3.16e7 and 250 about 316.
double strength::fromPriority(double priority) {
    if (priority >= 1000) return required;
    return std::pow(10.0, std::max(priority, 0.0) / 100.0);
}

// Reads each variable's stored value, so the result reflects the solver only after updateVariables
// has run.
double Expression::value() const {
    double sum = constant_;
    for (const Term& term : terms_) sum += term.coefficient * term.variable.value();
    return sum;
}

// Terms are appended without merging: x + x holds two terms of coefficient 1, and Row::insert
// folds them into one cell of 2 when createRow builds the row.
Expression& Expression::operator+=(const Expression& other) {
    terms_.insert(terms_.end(), other.terms_.begin(), other.terms_.end());
    constant_ += other.constant_;
    return *this;
}

Expression& Expression::operator-=(const Expression& other) {
    for (const Term& term : other.terms_) terms_.push_back({term.variable, -term.coefficient});
    constant_ -= other.constant_;
    return *this;
}

// A factor of 0 leaves terms with zero coefficients; createRow skips those.
Expression& Expression::operator*=(double factor) {
    for (Term& term : terms_) term.coefficient *= factor;
    constant_ *= factor;
    return *this;
}

namespace {

// Sums whose magnitude falls below this are treated as zero, so rounding noise never keeps a cell
// alive or a row infeasible.
constexpr double kEpsilon = 1.0e-8;
bool nearZero(double value) {
    return std::abs(value) < kEpsilon;
}

// A symbol of the tableau: an outside variable, or one the algorithm made (slack for
// inequalities, error for optional constraints, dummy markers for required equalities).
struct Symbol {
    // Non-external symbols are restricted to nonnegative values: optimize's ratio test and the
    // infeasible queue consider only them. Only slack and error symbols may be chosen to enter by
    // chooseSubject and anyPivotableSymbol; optimize and dualOptimize never let a dummy enter.
    enum class Kind : uint8_t { invalid, external, slack, error, dummy };
    // Ids start at 1 in Impl, so 0 never names a real symbol; equality and ordering use the id
    // alone, which is unique across kinds within one Impl.
    uint64_t id = 0;
    Kind kind = Kind::invalid;

    bool valid() const { return kind != Kind::invalid; }
    bool isExternal() const { return kind == Kind::external; }
    bool isPivotable() const { return kind == Kind::slack || kind == Kind::error; }
    bool isRestricted() const { return kind != Kind::external; }
    bool operator<(const Symbol& other) const { return id < other.id; }
    bool operator==(const Symbol& other) const { return id == other.id; }
};

// A row of the tableau: basic symbol = constant + Σ coefficient × symbol. Cells are a vector
// sorted by symbol id: rows are short and copied often.
class Row {
  public:
    using Cell = std::pair<Symbol, double>;

    Row() = default;
    explicit Row(double constant) : constant_(constant) {}

    double constant() const { return constant_; }
    const std::vector<Cell>& cells() const { return cells_; }
    bool empty() const { return cells_.empty(); }

    // Returns the new constant, so callers can test its sign in the same step.
    double add(double value) { return constant_ += value; }

    // Keeps cells sorted by id: the coefficient merges into an existing cell, which is erased when
    // the sum is near zero (x:1 plus x:-1 leaves no cell), and a new near-zero coefficient is
    // never stored.
    void insert(Symbol symbol, double coefficient) {
        auto it = find(symbol);
        if (it != cells_.end() && it->first == symbol) {
            it->second += coefficient;
            if (nearZero(it->second)) cells_.erase(it);
        } else if (!nearZero(coefficient)) {
            cells_.insert(it, {symbol, coefficient});
        }
    }

    // Adds coefficient times the other row, constant included, merging cell by cell.
    void insert(const Row& other, double coefficient) {
        constant_ += other.constant_ * coefficient;
        for (const Cell& cell : other.cells_) insert(cell.first, cell.second * coefficient);
    }

    void remove(Symbol symbol) {
        auto it = find(symbol);
        if (it != cells_.end() && it->first == symbol) cells_.erase(it);
    }

    // createRow uses this to make the constant nonnegative; 0 = row still holds after the flip.
    void reverseSign() {
        constant_ = -constant_;
        for (Cell& cell : cells_) cell.second = -cell.second;
    }

    // Turns `0 = this` into `symbol = …`.
    void solveFor(Symbol symbol) {
        auto it = find(symbol);
        double coefficient = -1.0 / it->second;
        cells_.erase(it);
        constant_ *= coefficient;
        for (Cell& cell : cells_) cell.second *= coefficient;
    }

    // Turns `lhs = this` into `rhs = …`.
    void solveFor(Symbol lhs, Symbol rhs) {
        insert(lhs, -1.0);
        solveFor(rhs);
    }

    // Zero when the symbol has no cell.
    double coefficientFor(Symbol symbol) const {
        auto it = std::lower_bound(cells_.begin(), cells_.end(), symbol,
                                   [](const Cell& cell, Symbol s) { return cell.first < s; });
        return it != cells_.end() && it->first == symbol ? it->second : 0.0;
    }

    // Replaces the symbol by its coefficient times the row; a row without the symbol is left as
    // is.
    void substitute(Symbol symbol, const Row& row) {
        auto it = find(symbol);
        if (it == cells_.end() || !(it->first == symbol)) return;
        double coefficient = it->second;
        cells_.erase(it);
        insert(row, coefficient);
    }

  private:
    // Returns the first cell with an id not below the symbol's, or end, so callers compare ids
    // before using the cell.
    std::vector<Cell>::iterator find(Symbol symbol) {
        return std::lower_bound(cells_.begin(), cells_.end(), symbol,
                                [](const Cell& cell, Symbol s) { return cell.first < s; });
    }

    std::vector<Cell> cells_;
    double constant_ = 0;
};

// The symbols one constraint added. marker is the slack of an inequality, the plus error of an
// optional equality or the dummy of a required equality; other is the error symbol of an optional
// constraint and stays invalid for required ones.
struct Tag {
    Symbol marker;
    Symbol other;
};

struct EditInfo {
    Tag tag;
    Constraint constraint;
    // The last suggested value, so suggestValue applies only the difference.
    double constant = 0;
};

}  // namespace

struct Solver::Impl {
    // Keyed by handle identity, so two Constraints with equal expressions are still distinct
    // entries.
    std::map<Constraint, Tag> constraints;
    std::map<Symbol, Row> rows;
    std::map<Variable, Symbol> variables;
    std::map<Variable, EditInfo> edits;
    // Restricted basic symbols whose constant went negative; entries may repeat or be stale, and
    // dualOptimize checks each again.
    std::vector<Symbol> infeasibleRows;
    // Weighted error symbols in terms of the nonbasic symbols; required constraints add nothing
    // here.
    Row objective;
    // Set only during addWithArtificialVariable, so that substitute keeps the artificial objective
    // current while optimize pivots.
    std::unique_ptr<Row> artificial;
    uint64_t nextId = 1;
    // In the order they were added, to build the tableau again after a refusal.
    std::vector<Constraint> order;

    Symbol makeSymbol(Symbol::Kind kind) { return {nextId++, kind}; }

    // An external symbol is made on a variable's first appearance and never dropped, so
    // updateVariables writes every variable ever seen.
    Symbol symbolFor(const Variable& variable) {
        auto it = variables.find(variable);
        if (it != variables.end()) return it->second;
        Symbol symbol = makeSymbol(Symbol::Kind::external);
        variables.emplace(variable, symbol);
        return symbol;
    }

    // Builds `expression (op) 0` over the nonbasic symbols, replacing any basic variable by its
    // row. For x - 10 ≥ 0, required: the constant is -10, x has 1 and the slack -1; the sign flip
    // gives 10 - x + slack, and solving for x yields x = 10 + slack with slack ≥ 0.
    Row createRow(const Constraint& constraint, Tag& tag) {
        const Expression& expression = constraint.expression();
        Row row(expression.constant());
        for (const Term& term : expression.terms()) {
            if (nearZero(term.coefficient)) continue;
            Symbol symbol = symbolFor(term.variable);
            auto basic = rows.find(symbol);
            if (basic != rows.end()) {
                row.insert(basic->second, term.coefficient);
            } else {
                row.insert(symbol, term.coefficient);
            }
        }
        double weight = constraint.strength();
        bool required = strength::isRequired(weight);
        switch (constraint.op()) {
            case RelationalOperator::lessOrEqual:
            case RelationalOperator::greaterOrEqual: {
                // +1 for ≤ and -1 for ≥, so the nonnegative slack absorbs the gap in the right
                // direction.
                double coefficient =
                    constraint.op() == RelationalOperator::lessOrEqual ? 1.0 : -1.0;
                Symbol slack = makeSymbol(Symbol::Kind::slack);
                tag.marker = slack;
                row.insert(slack, coefficient);
                // The error takes the opposite sign and costs weight per unit in the objective,
                // measuring how far the optional inequality is violated.
                if (!required) {
                    Symbol error = makeSymbol(Symbol::Kind::error);
                    tag.other = error;
                    row.insert(error, -coefficient);
                    objective.insert(error, weight);
                }
                break;
            }
            case RelationalOperator::equal: {
                // Two errors, one per direction of deviation, each weighted, so missing by 3
                // either way costs 3 × weight.
                if (!required) {
                    Symbol plus = makeSymbol(Symbol::Kind::error);
                    Symbol minus = makeSymbol(Symbol::Kind::error);
                    tag.marker = plus;
                    tag.other = minus;
                    row.insert(plus, -1.0);
                    row.insert(minus, 1.0);
                    objective.insert(plus, weight);
                    objective.insert(minus, weight);
                } else {
                    // A dummy never enters in optimize, so the row stays an equality; it serves as
                    // the marker for removal.
                    Symbol dummy = makeSymbol(Symbol::Kind::dummy);
                    tag.marker = dummy;
                    row.insert(dummy, 1.0);
                }
                break;
            }
        }
        // With the constant nonnegative, solving for a marker whose coefficient is negative keeps
        // the new basic value nonnegative.
        if (row.constant() < 0.0) row.reverseSign();
        return row;
    }

    // An unrestricted external symbol is preferred; otherwise a slack or error marker with a
    // negative coefficient, which stays feasible given createRow's nonnegative constant. Returns
    // an invalid symbol when neither exists.
    static Symbol chooseSubject(const Row& row, const Tag& tag) {
        for (const auto& cell : row.cells())
            if (cell.first.isExternal()) return cell.first;
        if (tag.marker.isPivotable() && row.coefficientFor(tag.marker) < 0.0) return tag.marker;
        if (tag.other.isPivotable() && row.coefficientFor(tag.other) < 0.0) return tag.other;
        return {};
    }

    // Also true for a row with no cells.
    static bool allDummies(const Row& row) {
        for (const auto& cell : row.cells())
            if (cell.first.kind != Symbol::Kind::dummy) return false;
        return true;
    }

    // The lowest-id slack or error symbol, or invalid when there is none.
    static Symbol anyPivotableSymbol(const Row& row) {
        for (const auto& cell : row.cells())
            if (cell.first.isPivotable()) return cell.first;
        return {};
    }

    // Queues every restricted row the substitution turned negative, for dualOptimize.
    void substitute(Symbol symbol, const Row& row) {
        for (auto& [basic, r] : rows) {
            r.substitute(symbol, row);
            if (basic.isRestricted() && r.constant() < 0.0) infeasibleRows.push_back(basic);
        }
        objective.substitute(symbol, row);
        if (artificial) artificial->substitute(symbol, row);
    }

    // Primal simplex: pivots until no objective coefficient is negative.
    bool optimize(const Row& target) {
        for (;;) {
            Symbol entering;
            for (const auto& cell : target.cells()) {
                if (cell.first.kind != Symbol::Kind::dummy && cell.second < 0.0) {
                    entering = cell.first;
                    break;
                }
            }
            if (!entering.valid()) return true;
            double ratio = std::numeric_limits<double>::max();
            auto leaving = rows.end();
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                if (!it->first.isRestricted()) continue;
                double coefficient = it->second.coefficientFor(entering);
                if (coefficient < 0.0) {
                    double r = -it->second.constant() / coefficient;
                    if (r < ratio) {
                        ratio = r;
                        leaving = it;
                    }
                }
            }
            if (leaving == rows.end()) return false;  // unbounded: cannot happen for layouts
            // The pivot: the row leaves the map, is solved for the entering symbol, is substituted
            // everywhere else, and returns keyed by the entering symbol.
            Symbol leavingSymbol = leaving->first;
            Row row = std::move(leaving->second);
            rows.erase(leaving);
            row.solveFor(leavingSymbol, entering);
            substitute(entering, row);
            rows.emplace(entering, std::move(row));
        }
    }

    // Used when the row has no subject. The row becomes the basic of a new restricted symbol and
    // is minimised as its own objective. Success means its value can reach zero while every
    // restricted symbol stays nonnegative.
    bool addWithArtificialVariable(const Row& row) {
        Symbol art = makeSymbol(Symbol::Kind::slack);
        rows.emplace(art, row);
        artificial = std::make_unique<Row>(row);
        optimize(*artificial);
        bool success = nearZero(artificial->constant());
        artificial.reset();
        auto it = rows.find(art);
        if (it != rows.end()) {
            Row basic = std::move(it->second);
            rows.erase(it);
            // With no cells left, art equals its constant, and nothing else refers to it.
            if (basic.empty()) return success;
            // art is still basic: a slack or error takes its place so that art can be dropped as a
            // nonbasic symbol at zero.
            Symbol entering = anyPivotableSymbol(basic);
            if (!entering.valid()) return false;
            basic.solveFor(art, entering);
            substitute(entering, basic);
            rows.emplace(entering, std::move(basic));
        }
        for (auto& [basic, r] : rows) r.remove(art);
        objective.remove(art);
        return success;
    }

    // Restores feasibility while keeping the objective optimal: the entering symbol is the
    // positive non-dummy cell with the smallest objective coefficient per unit. For e = -3 + 2a +
    // 4b with objective coefficients a:10 and b:1, the ratios are 5 and 0.25, so b enters.
    void dualOptimize() {
        while (!infeasibleRows.empty()) {
            Symbol leaving = infeasibleRows.back();
            infeasibleRows.pop_back();
            auto it = rows.find(leaving);
            if (it == rows.end() || nearZero(it->second.constant()) || it->second.constant() >= 0.0)
                continue;
            Symbol entering;
            double ratio = std::numeric_limits<double>::max();
            for (const auto& cell : it->second.cells()) {
                if (cell.second > 0.0 && cell.first.kind != Symbol::Kind::dummy) {
                    double r = objective.coefficientFor(cell.first) / cell.second;
                    if (r < ratio) {
                        ratio = r;
                        entering = cell.first;
                    }
                }
            }
            if (!entering.valid()) continue;  // keeps the row; cannot happen for edits
            Row row = std::move(it->second);
            rows.erase(it);
            row.solveFor(leaving, entering);
            substitute(entering, row);
            rows.emplace(entering, std::move(row));
        }
    }

    // Undoes createRow's objective.insert for this error symbol: its row times -weight when it is
    // basic, else the symbol itself.
    void removeMarkerEffects(Symbol marker, double weight) {
        auto it = rows.find(marker);
        if (it != rows.end()) {
            objective.insert(it->second, -weight);
        } else {
            objective.insert(marker, -weight);
        }
    }

    // Chooses a row in which the marker can enter: first restricted rows with a negative
    // coefficient by least -constant/coefficient, then restricted rows with a positive coefficient
    // by least constant/coefficient, then the last external row holding it. Returns end when the
    // marker appears in no row.
    std::map<Symbol, Row>::iterator markerLeavingRow(Symbol marker) {
        double r1 = std::numeric_limits<double>::max();
        double r2 = r1;
        auto end = rows.end();
        auto first = end, second = end, third = end;
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            double coefficient = it->second.coefficientFor(marker);
            if (coefficient == 0.0) continue;
            if (it->first.isExternal()) {
                third = it;
            } else if (coefficient < 0.0) {
                double r = -it->second.constant() / coefficient;
                if (r < r1) {
                    r1 = r;
                    first = it;
                }
            } else {
                double r = it->second.constant() / coefficient;
                if (r < r2) {
                    r2 = r;
                    second = it;
                }
            }
        }
        if (first != end) return first;
        if (second != end) return second;
        return third;
    }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

// Refuses a constraint handle already added. Otherwise the row is built, gets a subject or goes
// through the artificial pass, and is recorded in constraints and order before the objective is
// optimised again.
Status Solver::addConstraint(const Constraint& constraint) {
    Impl& s = *impl_;
    if (s.constraints.count(constraint)) return fail("constraint added twice");
    // A refused constraint leaves the tableau equivalent to what it was: a required row never
    // touches the objective, and the artificial variable's pivots are pivots of the system.
    Tag tag;
    Row row = s.createRow(constraint, tag);
    Symbol subject = Impl::chooseSubject(row, tag);
    // Only dummies remain when the terms cancel: x - x = 5 leaves 5 + dummy, which is refused,
    // while x - x = 0 becomes the basic row dummy = 0.
    if (!subject.valid() && Impl::allDummies(row)) {
        if (!nearZero(row.constant())) return fail("unsatisfiable required constraint");
        subject = tag.marker;
    }
    if (!subject.valid()) {
        if (!s.addWithArtificialVariable(row)) {
            // The artificial pivots moved the tableau to another basis and forced the refused
            // row's artificial symbol to zero: build it again from the accepted constraints.
            rebuild();
            return fail("unsatisfiable required constraint");
        }
    } else {
        row.solveFor(subject);
        s.substitute(subject, row);
        s.rows.emplace(subject, std::move(row));
    }
    s.constraints.emplace(constraint, tag);
    s.order.push_back(constraint);
    s.optimize(s.objective);
    return {};
}

void Solver::rebuild() {
    std::vector<Constraint> order = std::move(impl_->order);
    std::vector<std::tuple<Variable, Constraint, double>> edits;
    for (const auto& [variable, info] : impl_->edits)
        edits.emplace_back(variable, info.constraint, info.constant);
    // Keep the variables' symbols unknown to the new tableau; values are written again.
    impl_ = std::make_unique<Impl>();
    // The constraints are replayed in their original order; a refusal here is ignored, and that
    // constraint is dropped.
    for (const Constraint& c : order) (void)addConstraint(c);
    for (auto& [variable, constraint, constant] : edits) {
        auto tag = impl_->constraints.find(constraint);
        if (tag == impl_->constraints.end()) continue;
        // A constant of 0 makes suggestValue's delta the whole last value; an edit whose
        // constraint did not come back is dropped.
        impl_->edits.emplace(variable, EditInfo{tag->second, constraint, 0.0});
        (void)suggestValue(variable, constant);
    }
}

// Removes the constraint's bookkeeping and its error weights, then takes its marker out of the
// tableau. A basic marker row is simply dropped; otherwise the marker is pivoted in through
// markerLeavingRow and eliminated, and that row is discarded instead of reinserted.
Status Solver::removeConstraint(const Constraint& constraint) {
    Impl& s = *impl_;
    auto found = s.constraints.find(constraint);
    if (found == s.constraints.end()) return fail("unknown constraint");
    Tag tag = found->second;
    s.constraints.erase(found);
    // constraints and order hold the same handles, so this find locates the entry.
    s.order.erase(std::find(s.order.begin(), s.order.end(), constraint));
    if (tag.marker.kind == Symbol::Kind::error)
        s.removeMarkerEffects(tag.marker, constraint.strength());
    if (tag.other.kind == Symbol::Kind::error)
        s.removeMarkerEffects(tag.other, constraint.strength());
    auto it = s.rows.find(tag.marker);
    if (it != s.rows.end()) {
        s.rows.erase(it);
    } else {
        auto leaving = s.markerLeavingRow(tag.marker);
        if (leaving != s.rows.end()) {
            Symbol leavingSymbol = leaving->first;
            Row row = std::move(leaving->second);
            s.rows.erase(leaving);
            row.solveFor(leavingSymbol, tag.marker);
            s.substitute(tag.marker, row);
        }
    }
    s.optimize(s.objective);
    return {};
}

bool Solver::hasConstraint(const Constraint& constraint) const {
    return impl_->constraints.count(constraint) != 0;
}

// Edit variables count too, each adding one constraint.
size_t Solver::constraintCount() const {
    return impl_->constraints.size();
}

// Adds the optional equality variable = 0 at the given weight; until a value is suggested, it
// pulls the variable toward 0.
Status Solver::addEditVariable(const Variable& variable, double weight) {
    Impl& s = *impl_;
    if (s.edits.count(variable)) return fail("edit variable added twice");
    if (strength::isRequired(weight)) return fail("an edit variable cannot be required");
    Constraint constraint(Expression(variable), RelationalOperator::equal, weight);
    Status added = addConstraint(constraint);
    if (!added.ok()) return added;
    s.edits.emplace(variable, EditInfo{s.constraints.at(constraint), constraint, 0.0});
    return {};
}

Status Solver::removeEditVariable(const Variable& variable) {
    Impl& s = *impl_;
    auto it = s.edits.find(variable);
    if (it == s.edits.end()) return fail("unknown edit variable");
    Constraint constraint = it->second.constraint;
    s.edits.erase(it);
    return removeConstraint(constraint);
}

bool Solver::hasEditVariable(const Variable& variable) const {
    return impl_->edits.count(variable) != 0;
}

// For the edit row variable - plus + minus - v = 0, a basic plus row's constant moves by -delta
// and a basic minus row's by +delta; otherwise every row holding plus moves by delta × its
// coefficient. Suggesting 100 after 40 gives delta 60, so a basic plus row drops by 60.
Status Solver::suggestValue(const Variable& variable, double value) {
    Impl& s = *impl_;
    auto found = s.edits.find(variable);
    if (found == s.edits.end()) return fail("unknown edit variable");
    EditInfo& info = found->second;
    double delta = value - info.constant;
    info.constant = value;
    // The edit row reads variable - plus + minus = 0 before solving; moving the suggested
    // value moves the constants of the rows the error symbols stand in.
    auto row = s.rows.find(info.tag.marker);
    if (row != s.rows.end()) {
        if (row->second.add(-delta) < 0.0) s.infeasibleRows.push_back(row->first);
        s.dualOptimize();
        return {};
    }
    row = s.rows.find(info.tag.other);
    if (row != s.rows.end()) {
        if (row->second.add(delta) < 0.0) s.infeasibleRows.push_back(row->first);
        s.dualOptimize();
        return {};
    }
    for (auto& [basic, r] : s.rows) {
        double coefficient = r.coefficientFor(info.tag.marker);
        // External rows are not queued because they may go negative.
        if (coefficient != 0.0 && r.add(delta * coefficient) < 0.0 && basic.isRestricted())
            s.infeasibleRows.push_back(basic);
    }
    s.dualOptimize();
    return {};
}

// A basic symbol's value is its row constant; a nonbasic symbol sits at 0. The map key is const,
// and the cast lets setValue be called on it.
void Solver::updateVariables() {
    for (auto& [variable, symbol] : impl_->variables) {
        auto it = impl_->rows.find(symbol);
        const_cast<Variable&>(variable).setValue(it != impl_->rows.end() ? it->second.constant()
                                                                         : 0.0);
    }
}

// Drops constraints, edit variables and symbols; the Variables keep the values they were last
// given.
void Solver::reset() {
    impl_ = std::make_unique<Impl>();
}

}  // namespace platform::ui::cassowary
