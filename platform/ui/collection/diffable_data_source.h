#pragma once
// Diffable data source: a collection view's data as a snapshot of section and item
// identifiers. Applying a new snapshot works out what changed by identity (an identifier
// present before and after is the same item, wherever it moved), so the cells of items that
// stay keep showing them; inserted items fade in and deleted ones fade out when animated.
//
// Identifiers are values with == and std::hash. Within a snapshot each identifier is unique:
// appending one that is already there keeps the first and drops the later one, with a warning
// in the log (never a stop).
//
// Thread: the main loop. The data source holds its collection view weakly; the collection
// view holds the data source weakly too, so the owner (the screen) keeps the data source.
//
//   using DataSource = DiffableDataSource<Section, Dance>;
//   auto source = DataSource::make(collectionView, [](CollectionView& view,
//                                                     const IndexPath& path, const Dance& dance) {
//       auto cell = view.dequeueReusableCell("DanceCell", path);
//       static_cast<DanceCell&>(*cell).configure(dance);
//       return cell;
//   });
//   DataSource::Snapshot snapshot;
//   snapshot.appendSections({Section::main});
//   snapshot.appendItems(dances);
//   source->apply(snapshot, /*animatingDifferences*/ true);

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ui/collection/collection_view.h"

namespace platform::ui {

namespace diffable {
// Logs that `count` duplicate identifiers of `kind` ("item", "section") were dropped.
void logDuplicates(std::string_view kind, size_t count);
}  // namespace diffable

template <class SectionId, class ItemId>
class DiffableSnapshot {
  public:
    // Sections not yet in the snapshot are added at the end.
    void appendSections(const std::vector<SectionId>& sections) {
        size_t duplicates = 0;
        for (const SectionId& id : sections) {
            if (sectionIndex(id)) {
                ++duplicates;
                continue;
            }
            sections_.push_back({id, {}});
        }
        if (duplicates) diffable::logDuplicates("section", duplicates);
    }

    // Appends to `section`, or to the last section when none is given. Without that section
    // (or any) nothing is appended.
    void appendItems(const std::vector<ItemId>& items,
                     const std::optional<SectionId>& section = std::nullopt) {
        std::optional<size_t> target =
            section
                ? sectionIndex(*section)
                : (sections_.empty() ? std::nullopt : std::optional<size_t>(sections_.size() - 1));
        if (!target) return;
        size_t duplicates = 0;
        for (const ItemId& id : items) {
            if (!present_.insert(id).second) {
                ++duplicates;
                continue;
            }
            sections_[*target].items.push_back(id);
        }
        if (duplicates) diffable::logDuplicates("item", duplicates);
    }

    void deleteItems(const std::vector<ItemId>& items) {
        for (const ItemId& id : items) {
            if (!present_.erase(id)) continue;
            for (auto& s : sections_) std::erase(s.items, id);
        }
    }

    void deleteAllItems() {
        sections_.clear();
        present_.clear();
    }

    std::vector<SectionId> sectionIdentifiers() const {
        std::vector<SectionId> ids;
        for (const auto& s : sections_) ids.push_back(s.id);
        return ids;
    }
    // All items, section by section.
    std::vector<ItemId> itemIdentifiers() const {
        std::vector<ItemId> ids;
        for (const auto& s : sections_) ids.insert(ids.end(), s.items.begin(), s.items.end());
        return ids;
    }
    std::vector<ItemId> itemIdentifiers(const SectionId& section) const {
        auto index = sectionIndex(section);
        return index ? sections_[*index].items : std::vector<ItemId>{};
    }
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfItems() const { return static_cast<int>(present_.size()); }
    int numberOfItems(int section) const {
        if (section < 0 || section >= numberOfSections()) return 0;
        return static_cast<int>(sections_[section].items.size());
    }
    bool contains(const ItemId& id) const { return present_.count(id) > 0; }

    const ItemId* itemAt(const IndexPath& path) const {
        if (path.section < 0 || path.section >= numberOfSections()) return nullptr;
        const auto& items = sections_[path.section].items;
        if (path.item < 0 || path.item >= static_cast<int>(items.size())) return nullptr;
        return &items[path.item];
    }
    std::optional<IndexPath> indexPathOf(const ItemId& id) const {
        if (!contains(id)) return std::nullopt;
        for (size_t s = 0; s < sections_.size(); ++s) {
            const auto& items = sections_[s].items;
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] == id) return IndexPath{static_cast<int>(s), static_cast<int>(i)};
        }
        return std::nullopt;
    }

    // Every item's index path.
    std::unordered_map<ItemId, IndexPath> indexPaths() const {
        std::unordered_map<ItemId, IndexPath> paths;
        for (size_t s = 0; s < sections_.size(); ++s)
            for (size_t i = 0; i < sections_[s].items.size(); ++i)
                paths.emplace(sections_[s].items[i],
                              IndexPath{static_cast<int>(s), static_cast<int>(i)});
        return paths;
    }

  private:
    struct Section {
        SectionId id;
        std::vector<ItemId> items;
    };
    std::optional<size_t> sectionIndex(const SectionId& id) const {
        for (size_t s = 0; s < sections_.size(); ++s)
            if (sections_[s].id == id) return s;
        return std::nullopt;
    }

    std::vector<Section> sections_;
    std::unordered_set<ItemId> present_;
};

// What turns `from` into `to`: items by identity.
template <class SectionId, class ItemId>
CollectionUpdate snapshotDifference(const DiffableSnapshot<SectionId, ItemId>& from,
                                    const DiffableSnapshot<SectionId, ItemId>& to) {
    CollectionUpdate update;
    for (int s = 0; s < to.numberOfSections(); ++s)
        update.newItemCounts.push_back(to.numberOfItems(s));
    auto before = from.indexPaths();
    auto after = to.indexPaths();
    for (const auto& [id, path] : before) {
        auto it = after.find(id);
        if (it == after.end())
            update.deleted.push_back(path);
        else
            update.moved[path] = it->second;
    }
    for (const auto& [id, path] : after)
        if (!before.count(id)) update.inserted.push_back(path);
    std::sort(update.deleted.begin(), update.deleted.end());
    std::sort(update.inserted.begin(), update.inserted.end());
    return update;
}

template <class SectionId, class ItemId>
class DiffableDataSource : public CollectionViewDataSource {
  public:
    using Snapshot = DiffableSnapshot<SectionId, ItemId>;
    using CellProvider =
        std::function<CellPtr(CollectionView& view, const IndexPath& path, const ItemId& item)>;

    // Makes the data source and installs it as the view's data source.
    static std::shared_ptr<DiffableDataSource> make(const std::shared_ptr<CollectionView>& view,
                                                    CellProvider provider) {
        auto source =
            std::shared_ptr<DiffableDataSource>(new DiffableDataSource(view, std::move(provider)));
        view->setDataSource(source);
        return source;
    }

    // Shows `snapshot`: the difference is applied to the view (faded when animating), then
    // `completion` runs.
    void apply(const Snapshot& snapshot, bool animatingDifferences = true,
               const std::function<void()>& completion = {}) {
        CollectionUpdate update = snapshotDifference(current_, snapshot);
        current_ = snapshot;
        if (auto view = view_.lock()) view->applyUpdate(update, animatingDifferences);
        if (completion) completion();
    }

    const Snapshot& snapshot() const { return current_; }
    std::optional<ItemId> itemIdentifier(const IndexPath& path) const {
        const ItemId* item = current_.itemAt(path);
        return item ? std::optional<ItemId>(*item) : std::nullopt;
    }
    std::optional<IndexPath> indexPath(const ItemId& item) const {
        return current_.indexPathOf(item);
    }

    int numberOfSections(CollectionView&) override { return current_.numberOfSections(); }
    int numberOfItems(CollectionView&, int section) override {
        return current_.numberOfItems(section);
    }
    CellPtr cellForItem(CollectionView& view, const IndexPath& path) override {
        const ItemId* item = current_.itemAt(path);
        if (!item || !provider_) return nullptr;
        return provider_(view, path, *item);
    }

  private:
    DiffableDataSource(const std::shared_ptr<CollectionView>& view, CellProvider provider)
        : view_(view), provider_(std::move(provider)) {}

    std::weak_ptr<CollectionView> view_;
    CellProvider provider_;
    Snapshot current_;
};

}  // namespace platform::ui
