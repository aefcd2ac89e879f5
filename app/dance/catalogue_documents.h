#pragma once
// The records of the two kinds of catalogue document: the tabs document of a catalogue
// location and one dance document per dance, with the staging of a dance. Decoding either
// yields the complete record or fails with the reason; optional fields that do not read
// are left empty without failing the document.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/internet_date.h"
#include "platform/base/result.h"
#include "platform/cloud/document_db_value.h"

namespace korvane {

struct CoordinatePosition {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const CoordinatePosition&) const = default;
};

// How a dance is staged. Floating-point values compare exactly.
struct SceneParameters {
    CoordinatePosition avatarPosition;
    CoordinatePosition avatarEulerAnglesDegrees;
    float avatarScale = 1;
    double ambientLightIntensity = 0;
    CoordinatePosition floorPosition;
    CoordinatePosition cameraPosition;
    CoordinatePosition cameraEulerAnglesDegrees;
    CoordinatePosition lightPosition;
    double lightShadowRadius = 0;
    double lightIntensity = 0;
    double lightShadowAlpha = 0;
    bool operator==(const SceneParameters&) const = default;
};

struct Tab {
    std::string key;  // names the tab's collection of dance documents
    std::string title;
    auto operator<=>(const Tab&) const = default;
};

struct TabDocumentInfo {
    std::vector<Tab> tabs;  // in display order
    bool operator==(const TabDocumentInfo&) const = default;
};

struct DanceDocumentInfo {
    int64_t order = 0;
    std::string title;
    std::optional<std::string> subtitle;
    std::string previewUrl;
    int64_t version = 0;
    std::string backgroundUrl;
    std::optional<Date> releaseDate;
    std::optional<SceneParameters> sceneParameters;
    bool operator==(const DanceDocumentInfo&) const = default;
};

using platform::cloud::FieldMap;

platform::Result<CoordinatePosition> decodeCoordinatePosition(const FieldMap& fields);
platform::Result<SceneParameters> decodeSceneParameters(const FieldMap& fields);
platform::Result<Tab> decodeTab(const FieldMap& fields);
platform::Result<TabDocumentInfo> decodeTabDocumentInfo(const FieldMap& fields);
platform::Result<DanceDocumentInfo> decodeDanceDocumentInfo(const FieldMap& fields);

// True for text that reads as an address: not empty, only the characters an address may
// hold, and well-formed "%" escapes.
bool isAddressText(std::string_view text);

}  // namespace korvane

template <>
struct std::hash<korvane::Tab> {
    size_t operator()(const korvane::Tab& tab) const noexcept {
        return std::hash<std::string>()(tab.key) * 31 + std::hash<std::string>()(tab.title);
    }
};
