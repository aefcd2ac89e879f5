/*
 * Runs constraint layout for a view tree by building a new Cassowary problem on every pass.
 * collect walks the tree, chooses the views that take part, and turns them into Specs: the root's
 * size, the fixed frames of autoresizing views, intrinsic-size hugging and compression, safe-area
 * guides and the app's constraints. solve sorts the Specs by strength and then by key and feeds
 * them to the solver. apply turns the solved values, which are in root coordinates, into frames
 * relative to each superview. update and fittingSize repeat the solve up to three times so that
 * heights which depend on width can settle.
 */
#include "platform/ui/layout/layout_engine.h"

#include <spdlog/spdlog.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/layout_guide.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

using cassowary::Constraint;
using cassowary::Expression;
using cassowary::RelationalOperator;
using cassowary::Variable;

namespace {

// Raised by invalidate() on every constraint change; update() compares it with solvedGeneration_
// and skips the pass when nothing has changed since the last solve.
uint64_t currentGeneration = 1;  // main loop only

// Tags each Spec with where it came from. Only kUser specs carry a LayoutConstraint pointer, and
// only they are reported when they are refused.
enum Kind {
    kRootX,
    kRootY,
    kRootW,
    kRootH,
    kPinX,
    kPinY,
    kPinW,
    kPinH,
    kHugW,
    kHugH,
    kCompressW,
    kCompressH,
    kSafeX,
    kSafeY,
    kSafeW,
    kSafeH,
    kUser,
};

}  // namespace

// The four unknowns of an item, in root coordinates (transforms left out).
struct LayoutEngine::Vars {
    // The names are for debugging only; items are told apart by the Vars object they belong to,
    // not by these names.
    Variable left{"left"}, top{"top"}, width{"width"}, height{"height"};
};

// One constraint waiting to be added to the solver. strength is also the first sort key, and key
// breaks ties.
struct LayoutEngine::Spec {
    Key key;
    Expression expression;
    RelationalOperator op;
    double strength;
};

uint64_t LayoutEngine::generation() {
    return currentGeneration;
}

void LayoutEngine::invalidate() {
    ++currentGeneration;
}

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

size_t LayoutEngine::constraintCount() const {
    return solver_.constraintCount();
}

LayoutEngine::Vars& LayoutEngine::vars(LayoutItem& item) {
    auto& slot = vars_[item.layoutId()];
    // Created on first use and kept across passes under the item's layoutId. The Vars lives in its
    // own heap object, so the returned reference stays valid while other entries are added.
    if (!slot) slot = std::make_unique<Vars>();
    return *slot;
}

namespace {

LayoutDirection directionOf(LayoutItem& item) {
    View* view = item.owningView();
    // An item with no owning view is laid out left to right.
    return view ? view->effectiveLayoutDirection() : LayoutDirection::leftToRight;
}

const char* layoutAttributeName(LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::left:
            return "left";
        case LayoutAttribute::right:
            return "right";
        case LayoutAttribute::top:
            return "top";
        case LayoutAttribute::bottom:
            return "bottom";
        case LayoutAttribute::leading:
            return "leading";
        case LayoutAttribute::trailing:
            return "trailing";
        case LayoutAttribute::width:
            return "width";
        case LayoutAttribute::height:
            return "height";
        case LayoutAttribute::centerX:
            return "centerX";
        case LayoutAttribute::centerY:
            return "centerY";
    }
    return "?";
}

std::string layoutItemName(LayoutItem* item) {
    if (!item) return "(gone)";
    int status = 0;
    // The dynamic type is demangled and its namespaces are cut off. For example,
    // platform::ui::Label with id 12 prints as "Label#12"; if demangling fails, the mangled name
    // is used.
    const char* mangled = typeid(*item).name();
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name + "#" + std::to_string(item->layoutId());
}

// "Label#12.leading = View#3.leading × 1 + 16 (name)", for warnings.
std::string describeConstraint(const LayoutConstraint& c) {
    const char* relation = c.relation() == LayoutRelation::equal             ? "="
                           : c.relation() == LayoutRelation::lessThanOrEqual ? "<="
                                                                             : ">=";
    std::string text = layoutItemName(c.firstItem()) + "." +
                       layoutAttributeName(c.firstAnchor().attribute()) + " " + relation + " ";
    if (c.secondAnchor()) {
        text += layoutItemName(c.secondItem()) + "." +
                layoutAttributeName(c.secondAnchor()->attribute());
        // The multiplier is printed only when it is not 1 and the constant only when it is not 0;
        // a constant-only constraint prints just its number.
        if (c.multiplier() != 1) text += " * " + std::to_string(c.multiplier());
        if (c.constant() != 0) text += " + " + std::to_string(c.constant());
    } else {
        text += std::to_string(c.constant());
    }
    if (!c.identifier().empty()) text += " (" + c.identifier() + ")";
    return text;
}

}  // namespace

void LayoutEngine::collect(View& root, const std::optional<Fitting>& fitting,
                           std::vector<Spec>& specs) {
    // The tree, and which of its views take part: those in constraints, those laid out by
    // constraints, and their ancestors (positions are relative to superviews).
    std::vector<View*> tree;
    // Subviews are pushed in reverse, so the tree is listed depth-first with parents before
    // children and siblings in subview order.
    std::vector<View*> stack{&root};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        tree.push_back(v);
        for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it)
            stack.push_back(it->get());
    }
    std::unordered_set<const View*> inTree(tree.begin(), tree.end());
    std::unordered_set<const View*> participating;
    auto mark = [&](View* v) {
        // Walks up until it reaches a view already marked or the root. So every marked view's
        // superview, up to the root, is marked too, and apply can always read the parent's
        // variables.
        while (v && participating.insert(v).second) {
            if (v == &root) break;
            v = v->superview();
        }
    };
    for (View* v : tree) {
        bool takesPart =
            !v->translatesAutoresizingMaskIntoConstraints() || !v->activeConstraints().empty();
        for (const auto& guide : v->layoutGuides())
            if (!guide->activeConstraints().empty()) takesPart = true;
        if (v->safeAreaGuide_ && !v->safeAreaGuide_->activeConstraints().empty()) takesPart = true;
        if (takesPart) mark(v);
    }
    // The root always takes part, because it anchors the coordinates even when nothing is
    // constrained.
    mark(&root);
    participants_.clear();
    // participants_ keeps tree order, so parents come before their children.
    for (View* v : tree)
        if (participating.count(v)) participants_.push_back(v);

    auto required = cassowary::strength::required;
    auto weight = [](LayoutPriority p) { return cassowary::strength::fromPriority(p); };
    auto eq = [&](int kind, uint64_t id, Expression e, double strength) {
        specs.push_back({{kind, id, nullptr}, std::move(e), RelationalOperator::equal, strength});
    };

    for (View* v : participants_) {
        Vars& x = vars(*v);
        uint64_t id = v->layoutId();
        const auto& model = v->model();
        // The root sits at (0, 0). Its size is required to equal its bounds, or, when fitting, is
        // pulled toward the target only at the given priorities.
        if (v == &root) {
            eq(kRootX, id, Expression(x.left), required);
            eq(kRootY, id, Expression(x.top), required);
            if (fitting) {
                eq(kRootW, id, Expression(x.width) - fitting->target.width,
                   weight(fitting->horizontal));
                eq(kRootH, id, Expression(x.height) - fitting->target.height,
                   weight(fitting->vertical));
            } else {
                eq(kRootW, id, Expression(x.width) - model.bounds.width(), required);
                eq(kRootH, id, Expression(x.height) - model.bounds.height(), required);
            }
        } else if (v->translatesAutoresizingMaskIntoConstraints()) {
            // Keeps its own frame, relative to its superview.
            View* parent = v->superview();
            Vars& p = vars(*parent);
            // The model stores a centre, so the left edge is derived from it. For example, a
            // centre x of 60 and a width of 100 give a left edge 10 from the parent's left.
            double x0 = model.center.x - model.bounds.width() / 2;
            double y0 = model.center.y - model.bounds.height() / 2;
            eq(kPinX, id, Expression(x.left) - Expression(p.left) - x0, required);
            eq(kPinY, id, Expression(x.top) - Expression(p.top) - y0, required);
            eq(kPinW, id, Expression(x.width) - model.bounds.width(), required);
            eq(kPinH, id, Expression(x.height) - model.bounds.height(), required);
        }
        // Intrinsic-size constraints apply to views sized by constraints, and to the root only
        // while fitting, where its size is soft.
        bool ownSize =
            v == &root ? fitting.has_value() : !v->translatesAutoresizingMaskIntoConstraints();
        if (ownSize) {
            Size intrinsic = v->intrinsicContentSize();
            auto hfw = heightForWidth_.find(id);
            // A height measured at the solved width in an earlier round replaces the plain
            // intrinsic height.
            if (hfw != heightForWidth_.end()) intrinsic.height = hfw->second;
            auto sizeConstraints = [&](double value, const Variable& var, LayoutAxis axis,
                                       int hugKind, int compressKind) {
                if (value == View::noIntrinsicMetric) return;
                LayoutPriority hug = v->contentHuggingPriority(axis);
                LayoutPriority compress = v->contentCompressionResistancePriority(axis);
                // Each measured dimension gets two one-sided constraints: size ≤ value at the
                // hugging priority and size ≥ value at the compression-resistance priority. So the
                // view keeps its content size unless stronger constraints outweigh one of them.
                specs.push_back({{hugKind, id, nullptr},
                                 Expression(var) - value,
                                 RelationalOperator::lessOrEqual,
                                 weight(hug)});
                specs.push_back({{compressKind, id, nullptr},
                                 Expression(var) - value,
                                 RelationalOperator::greaterOrEqual,
                                 weight(compress)});
            };
            sizeConstraints(intrinsic.width, x.width, LayoutAxis::horizontal, kHugW, kCompressW);
            sizeConstraints(intrinsic.height, x.height, LayoutAxis::vertical, kHugH, kCompressH);
        }
        if (v->safeAreaGuide_ && !v->safeAreaGuide_->activeConstraints().empty()) {
            LayoutGuide& guide = *v->safeAreaGuide_;
            Vars& g = vars(guide);
            uint64_t gid = guide.layoutId();
            EdgeInsets insets = v->safeAreaInsets();
            eq(kSafeX, gid, Expression(g.left) - Expression(x.left) - insets.left, required);
            eq(kSafeY, gid, Expression(g.top) - Expression(x.top) - insets.top, required);
            // The guide is the view's rect inset. For example, a width of 390 with left and right
            // insets of 44 gives a guide width of 302. The guide's variables are created only when
            // something constrains the guide.
            eq(kSafeW, gid, Expression(g.width) - Expression(x.width) + insets.horizontal(),
               required);
            eq(kSafeH, gid, Expression(g.height) - Expression(x.height) + insets.vertical(),
               required);
        }
    }

    // The app's constraints whose items are both in this tree.
    std::unordered_set<const LayoutConstraint*> seen;
    auto inThisTree = [&](LayoutItem* item) {
        if (!item) return false;
        View* owner = item->owningView();
        // Only items whose owning view is in this tree count; a constraint that reaches into
        // another window or a detached view is skipped.
        return owner && inTree.count(owner) != 0;
    };
    auto attributeExpression = [&](LayoutItem& item, LayoutAttribute attribute) {
        Vars& x = vars(item);
        // Right to left, leading and trailing run the other way: the right edge is leading
        // and constants point inwards from it, so they count negated x.
        if (directionOf(item) == LayoutDirection::rightToLeft) {
            if (attribute == LayoutAttribute::leading)
                return (Expression(x.left) + Expression(x.width)) * -1;
            if (attribute == LayoutAttribute::trailing) return Expression(x.left) * -1;
        } else if (attribute == LayoutAttribute::leading) {
            attribute = LayoutAttribute::left;
        } else if (attribute == LayoutAttribute::trailing) {
            attribute = LayoutAttribute::right;
        }
        switch (attribute) {
            case LayoutAttribute::left:
                return Expression(x.left);
            case LayoutAttribute::right:
                return Expression(x.left) + Expression(x.width);
            case LayoutAttribute::centerX:
                return Expression(x.left) + Expression(x.width, 0.5);
            case LayoutAttribute::width:
                return Expression(x.width);
            case LayoutAttribute::top:
                return Expression(x.top);
            case LayoutAttribute::bottom:
                return Expression(x.top) + Expression(x.height);
            case LayoutAttribute::centerY:
                return Expression(x.top) + Expression(x.height, 0.5);
            case LayoutAttribute::height:
                return Expression(x.height);
            default:
                return Expression();
        }
    };
    auto addUser = [&](const LayoutConstraintPtr& c) {
        // A constraint is listed by both of its items, so it is added only once.
        if (!seen.insert(c.get()).second) return;
        auto first = c->firstItem();
        auto second = c->secondItem();
        if (!inThisTree(first)) return;
        if (c->secondAnchor() && !inThisTree(second)) return;
        Expression e = attributeExpression(*first, c->firstAnchor().attribute());
        // The relation is turned into "first − second × multiplier − constant (op) 0". A
        // constant-only constraint has no second term.
        if (second)
            e -= attributeExpression(*second, c->secondAnchor()->attribute()) * c->multiplier();
        e -= Expression(c->constant());
        RelationalOperator op = c->relation() == LayoutRelation::equal ? RelationalOperator::equal
                                : c->relation() == LayoutRelation::lessThanOrEqual
                                    ? RelationalOperator::lessOrEqual
                                    : RelationalOperator::greaterOrEqual;
        // Ordered by their last change: the later of two that conflict is left out.
        specs.push_back({{kUser, c->revision(), c.get()}, std::move(e), op, weight(c->priority())});
    };
    for (View* v : participants_) {
        for (const auto& c : v->activeConstraints()) addUser(c);
        for (const auto& guide : v->layoutGuides())
            for (const auto& c : guide->activeConstraints()) addUser(c);
        if (v->safeAreaGuide_)
            for (const auto& c : v->safeAreaGuide_->activeConstraints()) addUser(c);
    }
}

void LayoutEngine::solve(View& root, const std::optional<Fitting>& fitting) {
    // Every pass solves the tree's constraints as they are now in a solver of its own. One
    // solver kept from pass to pass, with constraints taken out and put in as they changed,
    // answered after a long history with frames no first layout gives (a sheet's panel left
    // below the window, a slid view stopped half-way); a pass is a millisecond or two.
    solver_.reset();
    // Unknowns of items that are gone: forget them now and then.
    if (vars_.size() > 256 && vars_.size() > 4 * (participants_.size() + 16)) vars_.clear();
    std::vector<Spec> specs;
    collect(root, fitting, specs);

    // Required ones first, so an optional one never blocks them; then by kind and item (the
    // app's by their last change), so the order, and with it which of two conflicting required
    // ones is left out and the answer where optional ones tie, is the same every pass.
    std::vector<const Spec*> adding;
    adding.reserve(specs.size());
    for (const Spec& spec : specs) adding.push_back(&spec);
    std::stable_sort(adding.begin(), adding.end(), [](const Spec* a, const Spec* b) {
        // Higher strength first, so required specs come before optional ones. The stable sort
        // keeps the collection order among specs with equal keys.
        if (a->strength != b->strength) return a->strength > b->strength;
        return a->key < b->key;
    });
    for (const Spec* s : adding) {
        Status added = solver_.addConstraint(Constraint(s->expression, s->op, s->strength));
        // Only the app's constraints are reported; a refused spec of any other kind is dropped
        // without a message.
        if (!added.ok() && s->key.kind == kUser) {
            auto* c = static_cast<const LayoutConstraint*>(s->key.pointer);
            spdlog::warn("layout: a required constraint {} conflicts with others and is left out",
                         describeConstraint(*c));
        }
    }
    // Copies the solution into the Variables, which solve's callers then read through vars().
    solver_.updateVariables();
}

namespace {

// Solver results carry rounding noise; frames keep 1/1024 of a point (exact in binary).
double snap(double value) {
    // For example, 10.0004 × 1024 rounds to 10240, which gives exactly 10.
    return std::round(value * 1024) / 1024;
}

}  // namespace

void LayoutEngine::apply(View& root) {
    for (View* v : participants_) {
        // Only views sized by constraints get a new frame; the root and autoresizing views keep
        // the frames they were pinned to.
        if (v != &root && !v->translatesAutoresizingMaskIntoConstraints()) {
            View* parent = v->superview();
            Vars& x = vars(*v);
            Vars& p = vars(*parent);
            Rect frame{snap(x.left.value() - p.left.value()), snap(x.top.value() - p.top.value()),
                       snap(std::max(0.0, x.width.value())), snap(std::max(0.0, x.height.value()))};
            v->setFrameFromLayout(frame);
        }
        Vars& x = vars(*v);
        auto guideFrame = [&](LayoutGuide& guide) {
            // Looked up without vars(), so a guide that was never in any spec keeps its frame and
            // gets no empty Vars.
            auto found = vars_.find(guide.layoutId());
            if (found == vars_.end()) return;
            Vars& g = *found->second;
            guide.setLayoutFrame({snap(g.left.value() - x.left.value()),
                                  snap(g.top.value() - x.top.value()), snap(g.width.value()),
                                  snap(g.height.value())});
        };
        for (const auto& guide : v->layoutGuides()) guideFrame(*guide);
        if (v->safeAreaGuide_) guideFrame(*v->safeAreaGuide_);
    }
}

void LayoutEngine::update(View& root) {
    if (solvedGeneration_ == currentGeneration) return;
    // Wrapped text: solve, ask each view its height at the width it got, solve again while
    // the answers move (a few rounds at most).
    for (int round = 0; round < 3; ++round) {
        solve(root, std::nullopt);
        bool moved = false;
        for (View* v : participants_) {
            if (v == &root || v->translatesAutoresizingMaskIntoConstraints()) continue;
            double h = v->intrinsicHeightForWidth(vars(*v).width.value());
            if (h == View::noIntrinsicMetric) continue;
            // heightForWidth_ belongs to this engine and outlives the pass, so the next update
            // starts from the heights measured last.
            auto [it, inserted] = heightForWidth_.try_emplace(v->layoutId(), h);
            if (inserted || std::abs(it->second - h) > 1e-6) {
                it->second = h;
                moved = true;
            }
        }
        if (!moved) break;
    }
    // Recorded before the frames are applied; a later invalidate() makes the next update solve
    // again.
    solvedGeneration_ = currentGeneration;
    apply(root);
}

Size LayoutEngine::fittingSize(View& view, Size target, LayoutPriority horizontal,
                               LayoutPriority vertical) {
    // A throwaway engine, so measuring leaves this engine's variables, heights and generation
    // untouched.
    LayoutEngine engine;
    // The view's size is pulled toward the target only at the given priorities, so constraints
    // stronger than those priorities decide the result.
    Fitting fitting{target, horizontal, vertical};
    for (int round = 0; round < 3; ++round) {
        engine.solve(view, fitting);
        bool moved = false;
        for (View* v : engine.participants_) {
            if (v == &view || v->translatesAutoresizingMaskIntoConstraints()) continue;
            double h = v->intrinsicHeightForWidth(engine.vars(*v).width.value());
            if (h == View::noIntrinsicMetric) continue;
            auto [it, inserted] = engine.heightForWidth_.try_emplace(v->layoutId(), h);
            if (inserted || std::abs(it->second - h) > 1e-6) {
                it->second = h;
                moved = true;
            }
        }
        if (!moved) break;
    }
    Vars& x = engine.vars(view);
    // The root's solved size, snapped like the frames.
    return {snap(x.width.value()), snap(x.height.value())};
}

}  // namespace platform::ui
