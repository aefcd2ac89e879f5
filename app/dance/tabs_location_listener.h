#pragma once
// TabsLocationListener: follows the tabs documents of the device's region and of the world
// catalogue. The world's document is listened to from the region's first answer on, and
// every answer of the region's document renews the world listener. Each role keeps its own
// registration, so when the locale has no region (both roles read "world") the region's
// listener stays and later edits of the tab list keep arriving. Lives on the main loop.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/dance/animation_location.h"
#include "app/dance/catalogue_documents.h"
#include "platform/base/error.h"
#include "platform/cloud/document_db.h"
#include "platform/reactive/published.h"

namespace korvane {

class TabsLocationListener : public std::enable_shared_from_this<TabsLocationListener> {
  public:
    using Handler = std::function<void(const std::optional<TabDocumentInfo>&)>;

    // The app's one listener, made on first use.
    static std::shared_ptr<TabsLocationListener> shared();
    static std::shared_ptr<TabsLocationListener> make();
    ~TabsLocationListener();

    // Starts listening to the region's tabs document on the default database; only once.
    void startListening();

    // A `current` entry while the region's tabs exist, a `world` entry while the world's do.
    platform::reactive::Published<std::map<AnimationLocation, TabDocumentInfo>> dictionary;
    platform::reactive::Published<std::optional<TabDocumentInfo>> currentTabs;
    platform::reactive::Published<std::optional<TabDocumentInfo>> worldTabs;
    // Why a role's document cannot be read or decoded, while that is so; a missing document
    // is no failure.
    platform::reactive::Published<std::map<AnimationLocation, platform::Error>> failures;

    bool alreadyListen() const { return alreadyListen_; }

  private:
    TabsLocationListener() = default;
    // Listens to `document` for `role` on the database startListening took, replacing the
    // role's earlier listener. The handler gets the decoded tabs, or none for a missing,
    // unreadable or undecodable document.
    void addListener(AnimationLocation role, const platform::cloud::DocumentReference& document,
                     Handler handler);
    void setEntry(const AnimationLocation& location, const std::optional<TabDocumentInfo>& value);
    void setFailure(const AnimationLocation& location, const std::optional<platform::Error>& error);

    std::shared_ptr<platform::cloud::DocumentDatabase> database_;
    bool alreadyListen_ = false;
    std::map<AnimationLocation, platform::cloud::ListenerRegistration> listenersDictionary_;
};

}  // namespace korvane
