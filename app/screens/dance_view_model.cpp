/*
 * Turns the live catalogue and the avatar-cell flag into the catalogue screen's published
 * sections, and turns a tap on a dance into the segue value plus an analytics event. Data runs one
 * way: a debounced catalogue value is stored by catalogueChanged, buildCollections filters it into
 * serverCollections_, and publishCollections puts the avatar section in front and publishes the
 * result. A change of showCell re-runs only publishCollections, reusing the last
 * serverCollections_. make constructs the object and only then subscribes, so subscription happens
 * once a shared_ptr owns it.
 */
#include "app/screens/dance_view_model.h"

#include "app/core/console_line.h"
#include "app/core/hash_combine.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace dispatch = platform::dispatch;

// Every processing item equals every other one; two dance items are equal only when both hold a
// model and the models compare equal, so two dance items without a model are unequal.
bool DanceModelItem::operator==(const DanceModelItem& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::processing) return true;
    return model && other.model && *model == *other.model;
}

// Dance items hash only the model's identifier, so dances that differ in other fields share a hash
// and operator== tells them apart.
size_t DanceModelItem::hash() const {
    if (kind == Kind::processing) return hashCombine(0, 1);
    size_t seed = hashCombine(0, 0);
    return model ? hashCombine(seed, std::hash<Uuid>()(model->identifier)) : seed;
}

// The avatar section's hash leaves out its title, matching SectionType::operator==; item count and
// each item's hash are folded in order, so reordered items give a different hash.
size_t DanceCollection::hash() const {
    size_t seed = section.kind == SectionType::Kind::processingAvatar
                      ? hashCombine(0, 0)
                      : hashCombine(hashCombine(0, 1), std::hash<std::string>()(section.title));
    seed = hashCombine(seed, items.size());
    for (const auto& item : items) seed = hashCombine(seed, item.hash());
    return seed;
}

std::shared_ptr<DanceViewModel> DanceViewModel::make(Services services) {
    std::shared_ptr<DanceViewModel> model(new DanceViewModel(std::move(services)));
    model->subscribe();
    return model;
}

DanceViewModel::DanceViewModel(Services services) : services_(std::move(services)) {
    dispatch::assertMainThread();
    title = platform::system::localized("danceTitle");
}

// clearListeners is optional and is skipped when empty.
DanceViewModel::~DanceViewModel() {
    printConsoleLine("deinit DanceViewModel");
    if (services_.clearListeners) services_.clearListeners();
}

void DanceViewModel::subscribe() {
    using platform::bindWeak;
    cancellable_.insert(services_.catalogue.debounce(catalogueDebounce, dispatch::mainQueue())
                            .sink(bindWeak(this, &DanceViewModel::catalogueChanged)));
    cancellable_.insert(platform::reactive::observe(services_.showCell, dispatch::mainQueue(), this,
                                                    &DanceViewModel::publishCollections));
    cancellable_.insert(dispatch::NotificationCenter::defaultCenter().addObserver(
        platform::system::Application::sceneWillEnterForegroundNotification,
        bindWeak(this, &DanceViewModel::enteredForeground), dispatch::mainQueue()));
}

// The value is kept so buildCollections can re-read it.
void DanceViewModel::catalogueChanged(const DanceCollections& value) {
    tabsQueryCollections_ = value;
    buildCollections();
}

// Only sets the flag to true; nothing in this file sets it back to false.
void DanceViewModel::enteredForeground() {
    reload = true;
}

void DanceViewModel::buildCollections() {
    dispatch::assertMainThread();
    // Compared at the release dates' own precision: a catalogue's dates reach from year 0 to
    // 9999, beyond what nanoseconds since 1970 can hold. The next microsecond at or after now
    // keeps "released before now" exact.
    const auto now =
        std::chrono::ceil<decltype(DanceModel::releaseDate)::duration>(services_.now());
    std::vector<DanceCollection> built;
    for (const auto& [tab, documents] : tabsQueryCollections_) {
        DanceCollection collection{DanceCollection::SectionType::danceTitle(tab.title), {}};
        for (const auto& document : documents) {
            auto dance = services_.makeDance(document);
            if (!dance) continue;
            // Strictly before the rounded-up now: with now at 10.0000004 s and microsecond dates,
            // now becomes 10.000001 s, so a dance dated 10.000000 s is kept and one dated
            // 10.000001 s is not.
            if (dance->releaseDate < now) collection.items.push_back(DanceModelItem::dance(*dance));
        }
        // A tab with no released dance gets no section at all.
        if (!collection.items.empty()) built.push_back(std::move(collection));
    }
    serverCollections_ = std::move(built);
    publishCollections();
}

void DanceViewModel::publishCollections() {
    dispatch::assertMainThread();
    std::vector<DanceCollection> list;
    // The flag is read through currentShowCell at this moment, not taken from the showCell value
    // that may have triggered this call.
    if (services_.currentShowCell && services_.currentShowCell()) {
        list.push_back(DanceCollection{DanceCollection::SectionType::processingAvatar(),
                                       {DanceModelItem::processing()}});
    }
    if (!serverCollections_.empty()) {
        list.insert(list.end(), serverCollections_.begin(), serverCollections_.end());
    } else {
        // With no released dance in any tab, one untitled empty section stands in.
        list.push_back(DanceCollection{DanceCollection::SectionType::danceTitle(""), {}});
    }
    collections = list;
}

void DanceViewModel::selectItem(const DanceModel& dance,
                                const SelectionType<IndexPath>& selection) {
    dispatch::assertMainThread();
    const auto current = collections.get();
    const IndexPath& path = selection.payload;
    // Rejects an index path that does not fit the sections published right now.
    if (path.section < 0 || static_cast<size_t>(path.section) >= current.size()) return;

    // The dictionary carries over from one selection to the next, but the properties of the
    // dance chosen before are not this dance's: they go before this dance's are merged in.
    for (const auto& [key, value] : lastDanceProperties_) sharingAnalytics_.erase(key);
    for (const auto& [key, value] : dance.analyticProperties)
        sharingAnalytics_.insert_or_assign(key, value);
    lastDanceProperties_ = dance.analyticProperties;
    // The position recorded is the item index within its section, not a position in the whole
    // list.
    sharingAnalytics_.insert_or_assign(PeAnalytics::PropertyKey::position,
                                       static_cast<int64_t>(path.item));
    if (services_.log) services_.log(PeAnalytics::Event::select_item, sharingAnalytics_);

    std::vector<DanceModel> dances;
    // The segue carries only the dance items of the tapped section, in their on-screen order; the
    // processing item is skipped.
    for (const auto& item : current[path.section].items) {
        if (item.kind == DanceModelItem::Kind::dance && item.model) dances.push_back(*item.model);
    }
    segueType = SegueType{dance, SelectionType<std::vector<DanceModel>>::main(std::move(dances))};
}

void DanceViewModel::didTapClear() {
    dispatch::assertMainThread();
    // Stored as seconds since the system clock's epoch, as a double.
    const double seconds =
        std::chrono::duration<double>(services_.now().time_since_epoch()).count();
    (void)platform::storage::UserDefaults::standard().set(lastTimeTapHideHintAvatarKey, seconds);
    if (services_.updateShowCell) services_.updateShowCell();
}

}  // namespace korvane
