#pragma once
// Collection helpers shared by every list of the app: reuse identifiers from cell type names,
// registration and typed dequeuing of cells, the single section of every diffable list,
// making a screen's collection view and applying its one-section snapshot, and the
// compositional sections of the grids.
//
// A cell class opts in by deriving from Registerable (which is Dequeuable); its reuse
// identifier is its bare type name ("DanceCell", no namespace).
//
//   class DanceCell : public platform::ui::CollectionViewCell, public korvane::Registerable {...};
//   auto list = makeCollectionView(*view, layout, {cellRegistration<DanceCell>()}, controller);
//   auto cell = dequeue<DanceCell>(*list, path);   // stops the process when not registered
//
// Main loop only, like the views.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/collection/collection_view.h"
#include "platform/ui/collection/compositional_layout.h"
#include "platform/ui/collection/diffable_data_source.h"

namespace korvane {

// Marks a cell class dequeued by its type name.
struct Dequeuable {};
// Marks a cell class registered by class (its factory makes it with makeCell).
struct Registerable : Dequeuable {};

// A new cell of class T: T::create() when T has one (a cell that binds its controls' actions
// to itself, which it can do only once a shared pointer owns it), else its plain constructor.
template <class T>
std::shared_ptr<T> makeCell() {
    if constexpr (requires {
                      { T::create() } -> std::same_as<std::shared_ptr<T>>;
                  }) {
        return T::create();
    } else {
        return std::make_shared<T>();
    }
}

// The last component of a C++ type name: "korvane::DanceCell" gives "DanceCell".
std::string bareTypeName(const std::type_info& type);

template <class T>
std::string reuseIdentifier() {
    return bareTypeName(typeid(T));
}

// Registers T's factory under its reuse identifier.
template <class T>
requires std::derived_from<T, platform::ui::CollectionViewCell> &&
    std::derived_from<T, Registerable>
void registerCell(platform::ui::CollectionView& view) {
    view.registerCell(reuseIdentifier<T>(), [] { return makeCell<T>(); });
}

[[noreturn]] void failDequeue(const std::string& identifier);

// A cell of class T for `path`; stops the process with "Could not dequeue cell with identifier
// <name>" when T is not registered or the registered factory makes another class.
template <class T>
requires std::derived_from<T, platform::ui::CollectionViewCell> && std::derived_from<T, Dequeuable>
    std::shared_ptr<T> dequeue(platform::ui::CollectionView& view,
                               const platform::ui::IndexPath& path) {
    std::string identifier = reuseIdentifier<T>();
    if (!view.isRegistered(identifier)) failDequeue(identifier);
    auto typed = std::dynamic_pointer_cast<T>(view.dequeueReusableCell(identifier, path));
    if (!typed) failDequeue(identifier);
    return typed;
}

// The one section of every diffable list of the app.
enum class Section { main = 0 };
inline constexpr Section allSections[] = {Section::main};
inline int rawValue(Section section) {
    return static_cast<int>(section);
}
// Raw value 0 gives `main`; any other none.
std::optional<Section> sectionFromRawValue(int raw);

// A cell kind to register: what makeCollectionView needs of it.
struct CellRegistration {
    std::string identifier;
    platform::ui::CollectionView::CellFactory factory;
};

// T's registration, or none when T is not a Registerable cell (such entries are skipped).
template <class T>
std::optional<CellRegistration> cellRegistration() {
    if constexpr (std::derived_from<T, platform::ui::CollectionViewCell> &&
                  std::derived_from<T, Registerable>) {
        return CellRegistration{reuseIdentifier<T>(), [] { return makeCell<T>(); }};
    } else {
        return std::nullopt;
    }
}

// A collection view with `layout` filling `screenView` (pinned to its edges), with the cells
// registered in order (none entries skipped) and `delegate` as its delegate.
std::shared_ptr<platform::ui::CollectionView> makeCollectionView(
    platform::ui::View& screenView, std::shared_ptr<platform::ui::CollectionViewLayout> layout,
    const std::vector<std::optional<CellRegistration>>& cells,
    std::weak_ptr<platform::ui::CollectionViewDelegate> delegate);

// A new one-section snapshot of `items`, applied to `dataSource` when there is one (animating
// the differences when asked). Returns the snapshot, which the screen keeps as its current one.
template <class Item>
platform::ui::DiffableSnapshot<Section, Item> applySnapshot(
    const std::vector<Item>& items, platform::ui::DiffableDataSource<Section, Item>* dataSource,
    bool animate) {
    platform::ui::DiffableSnapshot<Section, Item> snapshot;
    snapshot.appendSections({Section::main});
    snapshot.appendItems(items, Section::main);
    if (dataSource) dataSource->apply(snapshot, animate);
    return snapshot;
}

// Two equal columns 16 points apart, rows of `height` 16 points apart, insets 16 / 16 / 80 / 16.
platform::ui::CompositionalSection gridSection(platform::ui::CompositionalDimension height);
// The dance catalogue: rows estimated at 250 points.
platform::ui::CompositionalSection danceGridSection();
// The avatar grid: rows of 234 points.
platform::ui::CompositionalSection avatarGridSection();
// One horizontally scrolling row of items sized by their content (estimated 30 × 30), `spacing`
// apart, inside `insets`.
std::shared_ptr<platform::ui::CompositionalLayout> commandsLayout(
    double spacing, const platform::EdgeInsets& insets);

}  // namespace korvane
