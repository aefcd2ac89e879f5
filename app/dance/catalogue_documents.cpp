/*
 * Decodes catalogue records from cloud field maps into typed structs. Each decoder reads fields
 * through a FieldReader, whose methods return a Result that names the bad key. The take helper
 * stores values until the first failure and ignores later reads, so a record reports only its
 * first error. Tab lists are decoded item by item. Dance records treat the subtitle, release date
 * and scene parameters as optional.
 */
#include "app/dance/catalogue_documents.h"

#include <cctype>

namespace korvane {

using platform::fail;
using platform::Result;
using platform::cloud::FieldValue;

namespace {

// Reads one field of a map with the type a record needs; the error names the key.
class FieldReader {
  public:
    explicit FieldReader(const FieldMap& fields) : fields_(fields) {}

    Result<int64_t> integer(const std::string& key) const {
        auto value = find(key);
        if (!value || !value->integer()) return missing(key, "an integer");
        return *value->integer();
    }
    Result<double> number(const std::string& key) const {
        auto value = find(key);
        if (value && value->number()) return *value->number();
        // An integer field is accepted where a number is needed and widened to double, so an x of
        // 1 reads as 1.0.
        if (value && value->integer()) return static_cast<double>(*value->integer());
        return missing(key, "a number");
    }
    Result<std::string> text(const std::string& key) const {
        auto value = find(key);
        if (!value || !value->text()) return missing(key, "a text");
        return *value->text();
    }
    Result<std::string> address(const std::string& key) const {
        auto value = text(key);
        // A failure to read passes through unchanged; only text that reads but fails isAddressText
        // gets the address error.
        if (value && !isAddressText(*value)) return fail("\"" + key + "\" is not an address");
        return value;
    }
    Result<FieldMap> map(const std::string& key) const {
        auto value = find(key);
        if (!value || !value->map()) return missing(key, "a map");
        return *value->map();
    }
    Result<CoordinatePosition> position(const std::string& key) const {
        auto fields = map(key);
        if (!fields) return fail(fields.error());
        auto position = decodeCoordinatePosition(*fields);
        // The inner message is prefixed with the key. For example, a floorPosition map with no y
        // gives: "floorPosition": "y" is missing or not a number.
        if (!position) return fail("\"" + key + "\": " + position.error().message);
        return position;
    }

  private:
    const FieldValue* find(const std::string& key) const {
        auto found = fields_.find(key);
        return found == fields_.end() ? nullptr : &found->second;
    }
    static platform::Failure<platform::Error> missing(const std::string& key, const char* kind) {
        return fail(platform::Error("\"" + key + "\" is missing or not " + kind));
    }

    // A reference into the caller's map, so a reader must not outlive the fields it was built
    // from.
    const FieldMap& fields_;
};

// Assigns a read value, or remembers the first failure.
template <class T, class U>
bool take(Result<U> read, T& into, std::optional<platform::Error>& failure) {
    // Once a failure is held, later reads are still evaluated by the caller but not stored, which
    // keeps the first error.
    if (failure) return false;
    if (!read) {
        failure = read.error();
        return false;
    }
    // The cast lets one helper fill a field whose type differs from the type of the value read.
    into = static_cast<T>(*read);
    return true;
}

}  // namespace

Result<CoordinatePosition> decodeCoordinatePosition(const FieldMap& fields) {
    FieldReader read(fields);
    CoordinatePosition position;
    std::optional<platform::Error> failure;
    take(read.number("x"), position.x, failure);
    take(read.number("y"), position.y, failure);
    take(read.number("z"), position.z, failure);
    if (failure) return fail(*failure);
    return position;
}

Result<SceneParameters> decodeSceneParameters(const FieldMap& fields) {
    FieldReader read(fields);
    SceneParameters scene;
    std::optional<platform::Error> failure;
    take(read.position("avatarPosition"), scene.avatarPosition, failure);
    take(read.position("avatarEulerAnglesDegrees"), scene.avatarEulerAnglesDegrees, failure);
    take(read.number("avatarScale"), scene.avatarScale, failure);
    take(read.number("ambientLightIntensity"), scene.ambientLightIntensity, failure);
    take(read.position("floorPosition"), scene.floorPosition, failure);
    take(read.position("cameraPosition"), scene.cameraPosition, failure);
    take(read.position("cameraEulerAnglesDegrees"), scene.cameraEulerAnglesDegrees, failure);
    take(read.position("lightPosition"), scene.lightPosition, failure);
    take(read.number("lightShadowRadius"), scene.lightShadowRadius, failure);
    take(read.number("lightIntensity"), scene.lightIntensity, failure);
    take(read.number("lightShadowAlpha"), scene.lightShadowAlpha, failure);
    if (failure) return fail(*failure);
    return scene;
}

Result<Tab> decodeTab(const FieldMap& fields) {
    FieldReader read(fields);
    Tab tab;
    std::optional<platform::Error> failure;
    take(read.text("key"), tab.key, failure);
    take(read.text("title"), tab.title, failure);
    if (failure) return fail(*failure);
    return tab;
}

Result<TabDocumentInfo> decodeTabDocumentInfo(const FieldMap& fields) {
    auto found = fields.find("tabs");
    if (found == fields.end() || !found->second.array())
        return fail("\"tabs\" is missing or not an array");
    TabDocumentInfo info;
    // One bad tab fails the whole list and no partial list is returned; an empty array gives an
    // info with no tabs.
    for (const auto& item : *found->second.array()) {
        if (!item.map()) return fail("a tab is not a map");
        auto tab = decodeTab(*item.map());
        if (!tab) return fail("a tab: " + tab.error().message);
        info.tabs.push_back(std::move(*tab));
    }
    return info;
}

Result<DanceDocumentInfo> decodeDanceDocumentInfo(const FieldMap& fields) {
    FieldReader read(fields);
    DanceDocumentInfo info;
    std::optional<platform::Error> failure;
    take(read.integer("order"), info.order, failure);
    take(read.text("title"), info.title, failure);
    take(read.address("previewUrl"), info.previewUrl, failure);
    take(read.integer("version"), info.version, failure);
    take(read.address("backgroundUrl"), info.backgroundUrl, failure);
    // A bad required field fails the whole record; the optional fields below cannot.
    if (failure) return fail(*failure);

    // Optional fields: a value that does not read leaves the field empty.
    if (auto subtitle = read.text("subtitle")) info.subtitle = *subtitle;
    if (auto releaseDate = read.text("releaseDate"))
        info.releaseDate = parseInternetDateWithFraction(*releaseDate);
    // A scene map that fails to decode in any field is dropped whole, and the dance record still
    // succeeds.
    if (auto scene = read.map("sceneParameters")) {
        if (auto decoded = decodeSceneParameters(*scene)) info.sceneParameters = *decoded;
    }
    return info;
}

bool isAddressText(std::string_view text) {
    // Accepts only unreserved and reserved URL characters and %XX escapes; empty text is refused.
    if (text.empty()) return false;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // A '%' needs two hex digits after it: "a%2F" passes, while "a%2" and "a%G1" fail.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            // Skips the two escape digits so they are not checked again as plain characters.
            i += 2;
        } else if (!std::isalnum(c) &&
                   allowed.find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace korvane
