/*
 * Mirrors the tabs documents of two catalogue roles, the region's ("current") and the world's,
 * into published values. startListening registers the region's listener, and each region answer
 * updates currentTabs and dictionary, then registers a fresh world listener in place of the
 * earlier one. addListener turns every snapshot into decoded tabs or none and keeps failures per
 * role through setFailure. Callbacks hold the listener weakly and do nothing once it is gone.
 */
#include "app/dance/tabs_location_listener.h"

#include <iostream>

#include "app/core/config.h"
#include "app/core/logger.h"
#include "platform/dispatch/sequence_checker.h"

namespace korvane {

using namespace platform::cloud;

std::shared_ptr<TabsLocationListener> TabsLocationListener::shared() {
    // The shared_ptr lives on the heap and is never deleted, so the single instance is never
    // destroyed, not even by exit-time destructors.
    static auto* instance = new std::shared_ptr<TabsLocationListener>(make());
    return *instance;
}

std::shared_ptr<TabsLocationListener> TabsLocationListener::make() {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<TabsLocationListener>(new TabsLocationListener());
}

TabsLocationListener::~TabsLocationListener() {
    std::cout << "deinit TabsLocationListener" << std::endl;
}

void TabsLocationListener::startListening() {
    platform::dispatch::assertMainThread();
    // A second call returns here, so the region's listener is registered once per instance.
    if (alreadyListen_) return;
    alreadyListen_ = true;
    database_ = DocumentDatabase::defaultInstance();
    auto region = catalogueCollection(AnimationLocation::current().regionValue()).document("tabs");
    auto world = catalogueCollection(AnimationLocation::world().regionValue()).document("tabs");
    std::weak_ptr<TabsLocationListener> weak = weak_from_this();
    addListener(AnimationLocation::current(), region,
                [weak, world](const std::optional<TabDocumentInfo>& value) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->currentTabs.set(value);
                    self->setEntry(AnimationLocation::current(), value);
                    // Runs on every region answer, missing document included, and replaces the
                    // world role's registration, so one world listener is active at a time.
                    self->addListener(AnimationLocation::world(), world,
                                      [weak](const std::optional<TabDocumentInfo>& worldValue) {
                                          auto self = weak.lock();
                                          if (!self) return;
                                          // The dictionary entry is set before worldTabs
                                          // publishes, so a reader of dictionary on that publish
                                          // already finds the world entry.
                                          self->setEntry(AnimationLocation::world(), worldValue);
                                          self->worldTabs.set(worldValue);
                                      });
                });
}

void TabsLocationListener::addListener(AnimationLocation role, const DocumentReference& document,
                                       Handler handler) {
    std::weak_ptr<TabsLocationListener> weak = weak_from_this();
    auto registration = database_->addSnapshotListener(
        document, [weak, role, handler, path = document.path()](const auto& snapshot) {
            // The error is recorded for the role, and the handler still gets none, so the role's
            // tabs go as they would for a missing document.
            auto failed = [&](const platform::Error& error) {
                if (auto self = weak.lock()) self->setFailure(role, error);
                handler(std::nullopt);
            };
            if (!snapshot) {
                // Named at once: a catalogue without its tabs otherwise shows only as no dances.
                const std::string reason = "Catalogue tabs at \"" + path +
                                           "\" cannot be read: " + snapshot.error().describe();
                KLOG(LogLevel::warning, reason);
                return failed(platform::Error(reason));
            }
            // A readable snapshot clears the role's failure before the existence check, which is
            // why a missing document is no failure.
            if (auto self = weak.lock()) self->setFailure(role, std::nullopt);
            if (!snapshot->exists) return handler(std::nullopt);
            auto tabs = decodeTabDocumentInfo(snapshot->data);
            if (!tabs) {
                const std::string reason =
                    "Catalogue tabs at \"" + path + "\" do not read: " + tabs.error().message;
                KLOG_ERROR(reason);
                return failed(platform::Error(reason));
            }
            std::string keys;
            // Joins the keys with ", ": keys "hip" and "pop" log as "hip, pop".
            for (const auto& tab : tabs->tabs) keys += (keys.empty() ? "" : ", ") + tab.key;
            KLOG_INFO("Catalogue tabs at \"" + path + "\": " + keys);
            handler(*tabs);
        });
    listenersDictionary_[role] = std::move(registration);  // the earlier listener of the role stops
}

void TabsLocationListener::setEntry(const AnimationLocation& location,
                                    const std::optional<TabDocumentInfo>& value) {
    // The map is copied, changed and set whole, so dictionary publishes on every call, even when
    // erasing an absent entry.
    auto entries = dictionary.get();
    if (value) {
        entries[location] = *value;
    } else {
        entries.erase(location);
    }
    dictionary.set(entries);
}

void TabsLocationListener::setFailure(const AnimationLocation& location,
                                      const std::optional<platform::Error>& error) {
    auto entries = failures.get();
    if (error) {
        entries.insert_or_assign(location, *error);
    } else if (!entries.erase(location)) {
        return;
    }
    failures.set(entries);
}

}  // namespace korvane
