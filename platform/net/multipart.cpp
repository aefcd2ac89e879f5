/*
 * Builds a multipart/form-data body in memory: each part gets a boundary line, a
 * Content-Disposition header with its escaped name and optional file name, a Content-Type header,
 * a blank line, its bytes and a line break, and a closing boundary ends the body. A file part is
 * read whole into memory first.
 */
#include "platform/net/multipart.h"

#include <random>

#include "platform/storage/files.h"

namespace platform::net {

namespace {

// Adds 24 characters from the 62-letter alphabet after a fixed prefix; the generator is per
// thread, so concurrent calls share no state.
std::string randomBoundary() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char* kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string boundary = "korvane.boundary.";
    for (int i = 0; i < 24; ++i) boundary += kAlphabet[random() % 62];
    return boundary;
}

// Quotes a name for a content disposition; quotes and line breaks are escaped as RFC 7578
// suggests, so a field name can never end the header early.
std::string quoted(const std::string& text) {
    // Example: the name a"b becomes "a%22b", so the only quote that can end the parameter is the
    // one added here.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}

void append(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

}  // namespace

Result<MultipartBody> encodeMultipart(const std::vector<MultipartPart>& parts,
                                      const std::optional<std::string>& boundary) {
    MultipartBody body;
    const std::string marker = boundary.value_or(randomBoundary());
    body.contentType = "multipart/form-data; boundary=" + marker;
    for (const auto& part : parts) {
        append(body.bytes, "--" + marker + "\r\n");
        std::string disposition = "Content-Disposition: form-data; name=" + quoted(part.name);
        if (part.fileName) disposition += "; filename=" + quoted(*part.fileName);
        append(body.bytes, disposition + "\r\n");
        append(body.bytes, "Content-Type: " + part.contentType + "\r\n\r\n");
        if (const auto* bytes = std::get_if<Bytes>(&part.body)) {
            body.bytes.insert(body.bytes.end(), bytes->begin(), bytes->end());
        } else {
            auto file = storage::readBytes(std::get<std::filesystem::path>(part.body));
            // One unreadable file fails the whole body; no partial body is returned.
            if (!file) return fail(file.error());
            body.bytes.insert(body.bytes.end(), file->begin(), file->end());
        }
        append(body.bytes, "\r\n");
    }
    // With no parts the body is only this closing line.
    append(body.bytes, "--" + marker + "--\r\n");
    return body;
}

}  // namespace platform::net
