#pragma once
// DanceViewModel: the dance catalogue tab's state. It turns the live catalogue (tabs, each
// with its dance documents) into the screen's sections, keeping only dances whose release
// date has passed, puts the one-cell section about the user's newest avatar in front when
// the avatar library says so, and turns a tap on a dance into the transition to the preview
// with the dance and the dances of its section.
//
// Sections: the avatar section (when shown) first, with its one `processing` item; then one
// `danceTitle` section per catalogue tab with at least one released dance, in tab order;
// when there is none, the placeholder: a `danceTitle` section with the empty title and no
// items.
//
// Thread: main loop only. The catalogue is taken 100 ms after it last changed (debounce on
// the main loop's clock), the avatar flag and the foreground notice one main-loop turn after
// they are published. Every closure it hands out holds it weakly.
//
//   auto model = DanceViewModel::make(services);  // fromRegistry<Services>() in the app
//   model->collections.publisher().sink(...);     // the screen applies the sections
//   model->selectItem(dance, SelectionType<IndexPath>::main({1, 0}));

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/pe_analytics.h"
#include "app/dance/dance_model.h"
#include "app/dance/tabs_query.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"
#include "platform/ui/collection/index_path.h"

namespace korvane {

// A position in the catalogue's sectioned list: the collection view's own.
using IndexPath = platform::ui::IndexPath;

// Where a dance selection comes from. `main`: a tap in the catalogue; going into the model
// the payload is the tapped index path, in the transition the dances of the tapped section.
template <class Payload>
struct SelectionType {
    enum class Kind { main };
    Kind kind = Kind::main;
    Payload payload{};

    static SelectionType main(Payload payload) { return {Kind::main, std::move(payload)}; }
    bool operator==(const SelectionType&) const = default;
};

// One cell of the catalogue: a dance, or the cell about the newest avatar.
struct DanceModelItem {
    enum class Kind { dance, processing };
    Kind kind = Kind::processing;
    std::optional<DanceModel> model;  // dance only

    static DanceModelItem dance(DanceModel model) { return {Kind::dance, std::move(model)}; }
    static DanceModelItem processing() { return {Kind::processing, std::nullopt}; }
    bool operator==(const DanceModelItem& other) const;
    size_t hash() const;
};

// One section of the catalogue; the whole value identifies the section on screen, so a
// section whose items change is another section.
struct DanceCollection {
    struct SectionType {
        enum class Kind { danceTitle, processingAvatar };
        Kind kind = Kind::danceTitle;
        std::string title;  // danceTitle only

        static SectionType danceTitle(std::string title) {
            return {Kind::danceTitle, std::move(title)};
        }
        static SectionType processingAvatar() { return {Kind::processingAvatar, {}}; }
        bool operator==(const SectionType& other) const {
            return kind == other.kind && (kind == Kind::processingAvatar || title == other.title);
        }
    };

    SectionType section;
    std::vector<DanceModelItem> items;

    bool operator==(const DanceCollection&) const = default;
    size_t hash() const;
};

// Told when the avatar cell's clear button is tapped.
class DanceAvatarProcessingCellDelegate {
  public:
    virtual ~DanceAvatarProcessingCellDelegate() = default;
    virtual void didTapClear() = 0;
};

class DanceViewModel final : public DanceAvatarProcessingCellDelegate,
                             public std::enable_shared_from_this<DanceViewModel> {
  public:
    static constexpr const char* lastTimeTapHideHintAvatarKey = "lastTimeTapHideHintAvatar";
    static constexpr std::chrono::milliseconds catalogueDebounce{100};

    struct SegueType {
        DanceModel model;
        SelectionType<std::vector<DanceModel>> selection;
    };

    struct Services {
        // The live catalogue and the way to drop its listeners.
        platform::reactive::Publisher<DanceCollections> catalogue;
        std::function<void()> clearListeners;
        // Whether the avatar cell shows, and how to make the library recompute it.
        platform::reactive::Publisher<bool> showCell;
        std::function<bool()> currentShowCell;
        std::function<void()> updateShowCell;
        // A dance of a catalogue document; none skips the document.
        std::function<std::optional<DanceModel>(const DanceDocument&)> makeDance;
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)> log;
    };

    static std::shared_ptr<DanceViewModel> make(Services services);
    ~DanceViewModel() override;
    DanceViewModel(const DanceViewModel&) = delete;
    DanceViewModel& operator=(const DanceViewModel&) = delete;

    // Published state; a new subscriber gets the current value first.
    platform::reactive::Published<std::vector<DanceCollection>> collections;
    platform::reactive::Published<std::optional<std::string>> title;
    platform::reactive::Published<bool> reload{false};
    platform::reactive::Published<std::optional<SegueType>> segueType;

    // A tap on a dance cell. A tap whose section is not among the current sections (the
    // screen had not applied the newest ones yet) is ignored.
    void selectItem(const DanceModel& dance, const SelectionType<IndexPath>& selection);
    // Hides the avatar cell until a newer avatar is made.
    void didTapClear() override;

    const PeAnalytics::Properties& sharingAnalytics() const { return sharingAnalytics_; }
    const std::vector<DanceCollection>& serverCollections() const { return serverCollections_; }

  private:
    explicit DanceViewModel(Services services);
    void subscribe();
    void buildCollections();
    void catalogueChanged(const DanceCollections& value);
    void enteredForeground();
    void publishCollections();

    Services services_;
    PeAnalytics::Properties sharingAnalytics_;
    PeAnalytics::Properties lastDanceProperties_;  // of the dance selected last
    DanceCollections tabsQueryCollections_;
    std::vector<DanceCollection> serverCollections_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane

template <>
struct std::hash<korvane::DanceModelItem> {
    size_t operator()(const korvane::DanceModelItem& item) const { return item.hash(); }
};
template <>
struct std::hash<korvane::DanceCollection> {
    size_t operator()(const korvane::DanceCollection& collection) const {
        return collection.hash();
    }
};
