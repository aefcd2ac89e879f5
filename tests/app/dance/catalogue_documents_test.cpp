// ctest-label: catalogue
#include "app/dance/catalogue_documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/cloud/document_db_folder_backend.h"

using namespace korvane;
using namespace std::chrono;
using platform::cloud::fieldsFromJson;

namespace {

// A full set of scene parameters, positions, angles in degrees, scale and light values, embedded
// in the dance document so patches can remove single nested keys.
const char* kScene = R"({"avatarPosition": {"x": 0, "y": -0.5, "z": 1},
    "avatarEulerAnglesDegrees": {"x": 0, "y": 90, "z": 0}, "avatarScale": 1.25, "ambientLightIntensity": 400,
    "floorPosition": {"x": 0, "y": 0, "z": 0}, "cameraPosition": {"x": 0, "y": 1.2, "z": 3.5},
    "cameraEulerAnglesDegrees": {"x": -5, "y": 0, "z": 0}, "lightPosition": {"x": 1, "y": 4, "z": 2},
    "lightShadowRadius": 8.5, "lightIntensity": 900, "lightShadowAlpha": 0.4})";

// A complete dance document with `changes` merged over it (null removes a key).
platform::Result<DanceDocumentInfo> decodeDance(const std::string& changes = "{}") {
    // The base document holds every field plus an unknown "extra" key, which decoding must ignore.
    auto document =
        nlohmann::json::parse(std::string(R"({"order": 3, "title": "Groove", "subtitle": "Easy",
        "previewUrl": "gs://korvane/animations/_v1_0_0/preview/korvane_groove.mp4", "version": 2,
        "backgroundUrl": "https://example.com/bg.png", "releaseDate": "2023-04-05T06:07:08.123Z",
        "extra": [1, 2], "sceneParameters": )") +
                              kScene + "}");
    // merge_patch follows JSON Merge Patch: objects merge key by key at every depth and null
    // deletes a key, so {"sceneParameters": {"lightShadowAlpha": null}} leaves the rest of the
    // scene in place.
    document.merge_patch(nlohmann::json::parse(changes));
    // The JSON is turned into the backend's field form, which decodeDanceDocumentInfo reads; a
    // conversion error is returned as the failure.
    auto fields = fieldsFromJson(document.dump());
    if (!fields) return platform::fail(fields.error());
    return decodeDanceDocumentInfo(*fields);
}

}  // namespace

TEST(CatalogueDocuments, CompleteDanceDecodes) {
    auto dance = decodeDance();
    ASSERT_TRUE(dance) << dance.error();
    EXPECT_EQ(dance->order, 3);
    EXPECT_EQ(dance->title, "Groove");
    EXPECT_EQ(dance->subtitle, "Easy");
    EXPECT_EQ(dance->version, 2);
    EXPECT_EQ(dance->backgroundUrl, "https://example.com/bg.png");
    ASSERT_TRUE(dance->releaseDate);
    // The .123 fraction of the date survives as whole milliseconds since the epoch.
    EXPECT_EQ(dance->releaseDate->time_since_epoch(), milliseconds(1680674828123));
    ASSERT_TRUE(dance->sceneParameters);
    EXPECT_EQ(dance->sceneParameters->avatarScale, 1.25f);
    EXPECT_EQ(dance->sceneParameters->avatarPosition, (CoordinatePosition{0, -0.5f, 1}));
    EXPECT_EQ(dance->sceneParameters->lightShadowAlpha, 0.4);
}

TEST(CatalogueDocuments, OptionalFieldsThatDoNotReadAreLeftEmpty) {
    struct Case {
        const char* what;
        const char* changes;
        bool subtitle, releaseDate, scene;
    };
    // An optional field with the wrong type or form is left empty while the document still
    // decodes; a scene missing any one key, even the z of one position, is dropped whole.
    const std::vector<Case> cases{
        {"no subtitle", R"({"subtitle": null})", false, true, true},
        {"numeric subtitle", R"({"subtitle": 7})", false, true, true},
        {"date without fraction", R"({"releaseDate": "2023-04-05T06:07:08Z"})", true, false, true},
        {"date not text", R"({"releaseDate": 5})", true, false, true},
        {"scene lacks lightShadowAlpha", R"({"sceneParameters": {"lightShadowAlpha": null}})", true,
         true, false},
        {"scene position lacks z", R"({"sceneParameters": {"lightPosition": {"z": null}}})", true,
         true, false},
        {"scene not a map", R"({"sceneParameters": "none"})", true, true, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        auto dance = decodeDance(testCase.changes);
        ASSERT_TRUE(dance) << dance.error();
        EXPECT_EQ(dance->subtitle.has_value(), testCase.subtitle);
        EXPECT_EQ(dance->releaseDate.has_value(), testCase.releaseDate);
        EXPECT_EQ(dance->sceneParameters.has_value(), testCase.scene);
    }
}

TEST(CatalogueDocuments, RequiredFieldsFailTheDocument) {
    // Each change breaks a required field: order missing or fractional, a numeric title, a preview
    // that is not address text or is empty, a version given as text, a missing background.
    for (const char* changes : {R"({"order": null})", R"({"order": 1.5})", R"({"title": 4})",
                                R"({"previewUrl": "not an address"})", R"({"previewUrl": ""})",
                                R"({"version": "3"})", R"({"backgroundUrl": null})"}) {
        EXPECT_FALSE(decodeDance(changes)) << changes;
    }
}

TEST(CatalogueDocuments, TabsDocumentDecodesWholeOrNotAtAll) {
    // Tab entries ignore extra keys such as icon; one entry without a title, a non-array, or a
    // missing tabs key fails the whole document.
    auto tabs = decodeTabDocumentInfo(*fieldsFromJson(
        R"({"tabs": [{"key": "hits", "title": "Hits", "icon": "x"}, {"key": "new", "title": "New"}]})"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabs, (std::vector<Tab>{{"hits", "Hits"}, {"new", "New"}}));
    EXPECT_FALSE(decodeTabDocumentInfo(
        *fieldsFromJson(R"({"tabs": [{"key": "hits", "title": "Hits"}, {"key": "new"}]})")));
    EXPECT_FALSE(decodeTabDocumentInfo(*fieldsFromJson(R"({"tabs": "hits"})")));
    EXPECT_FALSE(decodeTabDocumentInfo(*fieldsFromJson(R"({})")));
}

TEST(InternetDates, FractionAndZoneAreRequired) {
    auto at = [](const char* text) { return parseInternetDateWithFraction(text); };
    EXPECT_EQ(at("1970-01-01T00:00:01.5Z")->time_since_epoch(), milliseconds(1500));
    // The offset is applied: 02:00 at +02:00 is midnight UTC, and 23:00 on the last day of 1969 at
    // -01:00 is midnight too, leaving the 250 ms fraction.
    EXPECT_EQ(at("1970-01-01T02:00:00.000+02:00")->time_since_epoch(), milliseconds(0));
    EXPECT_EQ(at("1969-12-31T23:00:00.250-01:00")->time_since_epoch(), milliseconds(250));
    // Rejected: no fraction, no zone, a space for T, 30 February, hour 24 and plain text.
    for (const char* wrong :
         {"1970-01-01T00:00:01Z", "1970-01-01T00:00:01.5", "1970-01-01 00:00:01.5Z",
          "1970-02-30T00:00:01.5Z", "1970-01-01T24:00:00.0Z", "soon"}) {
        EXPECT_FALSE(at(wrong)) << wrong;
    }
    // distantPast must compare earlier than a default-constructed Date.
    EXPECT_LT(distantPast(), Date());
}

TEST(Addresses, AddressTextRule) {
    // Address text allows schemes, queries, fragments, relative paths and well-formed percent
    // escapes.
    for (const char* good :
         {"https://example.com/a%20b.png?x=1#top", "gs://bucket/a/b.mp4", "relative/path"}) {
        EXPECT_TRUE(isAddressText(good)) << good;
    }
    // Empty text, spaces, tabs, a non-hex escape and an escape cut off at the end are all refused.
    for (const char* bad : {"", "has space", "bad%zz", "trailing%2", "tab\there"}) {
        EXPECT_FALSE(isAddressText(bad)) << bad;
    }
}
