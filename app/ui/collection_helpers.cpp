/*
 * Holds the out-of-line collection helpers: a type's bare name for reuse identifiers, the fatal
 * stop on a failed dequeue, raw section values, a screen-filling collection view, and the
 * compositional layouts of the grids and the command row. Both grids go through gridSection and
 * differ only in row height.
 */
#include "app/ui/collection_helpers.h"

#include <cxxabi.h>

#include <cstdlib>

#include "app/ui/view_helpers.h"
#include "platform/base/fatal.h"
#include "platform/ui/layout/pin_edges.h"

namespace korvane {

using namespace platform::ui;

std::string bareTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A failed demangle falls back to the raw implementation name; std::free accepts the null
    // pointer returned then.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Cut at the last "::" outside template arguments.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return name.substr(start);
}

void failDequeue(const std::string& identifier) {
    platform::fatal("Could not dequeue cell with identifier " + identifier);
}

std::optional<Section> sectionFromRawValue(int raw) {
    if (raw == 0) return Section::main;
    return std::nullopt;
}

std::shared_ptr<CollectionView> makeCollectionView(
    View& screenView, std::shared_ptr<CollectionViewLayout> layout,
    const std::vector<std::optional<CellRegistration>>& cells,
    std::weak_ptr<CollectionViewDelegate> delegate) {
    auto view = std::make_shared<CollectionView>(screenView.bounds(), std::move(layout));
    view->setDelegate(std::move(delegate));
    for (const auto& cell : cells)
        if (cell) view->registerCell(cell->identifier, cell->factory);
    // The view must be inside screenView before pinEdgesToSuperview ties its edges to it; the
    // initial frame counts only until the constraints apply.
    screenView.addSubview(view);
    // Follows the screen's size.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinEdgesToSuperview(*view);
    return view;
}

CompositionalSection gridSection(CompositionalDimension height) {
    CompositionalSize itemSize{CompositionalDimension::fractionalWidth(1), height};
    CompositionalSize groupSize{CompositionalDimension::fractionalWidth(1), height};
    // Each horizontal group holds 2 items with 16 between them; the section's 16 spaces the
    // groups, that is the rows; the third inset is 80.
    auto group = CompositionalGroup::horizontal(groupSize, CompositionalItem{itemSize}, 2);
    group.interItemSpacing = 16;
    return CompositionalSection{group, 16, platform::EdgeInsets{16, 16, 80, 16}};
}

CompositionalSection danceGridSection() {
    return gridSection(CompositionalDimension::estimated(250));
}

CompositionalSection avatarGridSection() {
    return gridSection(CompositionalDimension::absolute(234));
}

std::shared_ptr<CompositionalLayout> commandsLayout(double spacing,
                                                    const platform::EdgeInsets& insets) {
    CompositionalSize size{CompositionalDimension::estimated(30),
                           CompositionalDimension::estimated(30)};
    // Item and group share the estimated size, so each group is one item sized by its content,
    // `spacing` apart along the horizontal scroll.
    auto group = CompositionalGroup::horizontal(size, {CompositionalItem{size}});
    return std::make_shared<CompositionalLayout>(
        CompositionalSection{group, spacing, insets},
        CompositionalConfiguration{.scrollDirection = ScrollDirection::horizontal});
}

}  // namespace korvane
