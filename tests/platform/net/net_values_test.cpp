// ctest-label: partner
#include <gtest/gtest.h>

#include "platform/net/digest.h"
#include "platform/net/http_message.h"
#include "platform/net/multipart.h"
#include "platform/net/redaction.h"
#include "platform/net/url.h"

namespace net = platform::net;

TEST(HeaderMap, MatchesNamesWithoutRegardToCase) {
    net::HeaderMap headers{{"ETag", "\"abc\""}};
    EXPECT_EQ(headers.value("etag"), "\"abc\"");
    EXPECT_EQ(headers.value("ETAG"), "\"abc\"");
    headers.set("etag", "\"def\"");
    EXPECT_EQ(headers.size(), 1u);
    // Setting under a different case replaces the value in place: the size stays 1 and the stored
    // name keeps its first spelling.
    EXPECT_EQ(headers.entries()[0].first, "ETag");  // the first spelling is kept
    EXPECT_EQ(headers.value("Etag"), "\"def\"");
    headers.remove("ETAG");
    EXPECT_FALSE(headers.contains("etag"));
}

TEST(URL, AppendsEncodedQueryItemsAndKeepsAnExistingQuery) {
    // The quote becomes %22 and the space %20, and "?" starts the query because the address had
    // none.
    auto plain = net::appendingQuery("https://host.example/v2/x", {{"etag", "\"a b\""}});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, "https://host.example/v2/x?etag=%22a%20b%22");
    // An existing query is kept and new items are joined to it with "&".
    auto kept = net::appendingQuery("https://host.example/u?sig=1", {{"format", "fbx"}});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, "https://host.example/u?sig=1&format=fbx");
    // A path with a leading slash is not doubled after the host, and an empty path leaves the
    // address, query included, unchanged.
    EXPECT_EQ(net::appendingPath("https://h.example", "/v2/a/"), "https://h.example/v2/a/");
    EXPECT_EQ(net::appendingPath("https://h.example/u?q=1", ""), "https://h.example/u?q=1");
}

TEST(URL, PolicyAllowsHttpsAndLoopbackHttpOnlyWhenAllowed) {
    struct Case {
        std::string url;
        bool allowLoopback;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example/v1", false, true},  {"http://api.example/v1", false, false},
        {"http://api.example/v1", true, false},   {"http://127.0.0.1:8080/v1", false, false},
        {"http://127.0.0.1:8080/v1", true, true}, {"http://localhost:1/v1", true, true},
        {"http://[::1]:1/v1", true, true},        {"http://127.0.0.1.evil.example/v1", true, false},
        {"ftp://127.0.0.1/file", true, false},    {"not an address", true, false},
    };
    for (const auto& c : cases) {
        net::AddressPolicy policy{c.allowLoopback};
        EXPECT_EQ(policy.check(c.url).ok(), c.allowed)
            << c.url << " loopback allowed: " << c.allowLoopback;
    }
}

TEST(Redaction, ReplacesSecretsInEveryKindOfText) {
    // Values of the named query items are replaced; an address with no query comes back untouched.
    EXPECT_EQ(net::redactURL("https://h.example/up?X-Goog-Signature=abc&Expires=9"),
              "https://h.example/up?X-Goog-Signature=<redacted>&Expires=<redacted>");
    EXPECT_EQ(net::redactURL("https://h.example/v2/init"), "https://h.example/v2/init");

    net::HeaderMap headers{{"device-id", "ABC"}, {"Authorization", "Bearer at-secret"}};
    auto shown = net::redactHeaders(headers);
    // The scheme word "Bearer" stays visible and only the token is replaced, while other headers
    // pass through.
    EXPECT_EQ(shown.value("Authorization"), "Bearer <redacted>");
    EXPECT_EQ(shown.value("device-id"), "ABC");

    auto bytes = [](const std::string& text) { return net::Bytes(text.begin(), text.end()); };
    // Secret keys are removed even inside nested objects, while ordinary fields such as the email
    // survive.
    std::string json =
        net::redactBody(bytes(R"({"email":"a@b","password":"pw1","nested":{"access_token":"t"}})"),
                        "application/json");
    EXPECT_EQ(json.find("pw1"), std::string::npos);
    EXPECT_EQ(json.find("\"t\""), std::string::npos);
    EXPECT_NE(json.find("a@b"), std::string::npos);
    // With no content type, form text is still recognised, and every value is replaced, username
    // included.
    EXPECT_EQ(net::redactBody(bytes("username=a@b&password=pw1"), ""),
              "username=<redacted>&password=<redacted>");
    std::string upload = net::redactBody(
        bytes(R"({"url":"https://h.example/up?X-Sig=s1","params":{"key":"k1","policy":"p1"}})"),
        "application/json");
    // Keys come back sorted ("params" before "url"), so the body is parsed and written out again,
    // and the signed address loses its whole query.
    EXPECT_EQ(
        upload,
        R"({"params":{"key":"<redacted>","policy":"<redacted>"},"url":"https://h.example/up?<redacted>"})");
    // Multipart bodies and bytes that are not text are reduced to a length: "--b\r\nsecret" is 3 +
    // 2 + 6 = 11 bytes.
    EXPECT_EQ(net::redactBody(bytes("--b\r\nsecret"), "multipart/form-data; boundary=b"),
              "<11 bytes>");
    EXPECT_EQ(net::redactBody(net::Bytes{0xff, 0xfe}, ""), "<2 bytes>");

    std::string text =
        net::redactText("failed https://h.example/u?sig=abc with Bearer at-1 and password=pw1");
    EXPECT_EQ(text.find("abc"), std::string::npos);
    EXPECT_EQ(text.find("at-1"), std::string::npos);
    EXPECT_EQ(text.find("pw1"), std::string::npos);
}

TEST(Multipart, FramesPartsInOrderWithNamesFileNamesAndTypes) {
    std::vector<net::MultipartPart> parts{
        {"key", std::nullopt, "text/plain;charset=UTF-8", net::Bytes{'v'}},
        {"we\"ird", std::nullopt, "text/plain;charset=UTF-8", net::Bytes{}},
        {"file", std::string("s.zip"), "application/zip", net::Bytes{'P', 'K'}},
    };
    // A fixed boundary makes the framed bytes predictable enough to compare exactly.
    auto body = net::encodeMultipart(parts, std::string("XyZ"));
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->contentType, "multipart/form-data; boundary=XyZ");
    std::string text(body->bytes.begin(), body->bytes.end());
    // Each part is boundary line, disposition, type, blank line, data, CRLF; a quote in a name
    // becomes %22, empty data still leaves its CRLF, and the last boundary ends with "--".
    EXPECT_EQ(text,
              "--XyZ\r\nContent-Disposition: form-data; name=\"key\"\r\nContent-Type: "
              "text/plain;charset=UTF-8\r\n\r\nv\r\n"
              "--XyZ\r\nContent-Disposition: form-data; name=\"we%22ird\"\r\nContent-Type: "
              "text/plain;charset=UTF-8\r\n\r\n\r\n"
              "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
              "filename=\"s.zip\"\r\nContent-Type: "
              "application/zip\r\n\r\nPK\r\n--XyZ--\r\n");
    // A part may name a file path instead of holding bytes, and a missing file makes the whole
    // encoding fail; no boundary is passed here.
    auto missing = net::encodeMultipart(
        {{"file", "x", "application/zip", std::filesystem::path("/no/such/file")}});
    EXPECT_FALSE(missing.ok());
}

// A 64-byte digest prints as 128 lower-case hex digits, compared against a fixed expected string.
TEST(Digest, Sha512IsLowerCaseHex) {
    EXPECT_EQ(net::sha512Hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba"
              "3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(UTF8, TellsWellFormedTextApart) {
    // A complete two-byte sequence passes, a lead byte with nothing after it fails, and 0xFF can
    // never occur in UTF-8.
    EXPECT_TRUE(net::isValidUTF8({'a', 0xC3, 0xA9}));
    EXPECT_FALSE(net::isValidUTF8({0xC3}));
    EXPECT_FALSE(net::isValidUTF8({0xC0, 0x80}));  // overlong
    EXPECT_FALSE(net::isValidUTF8({0xFF}));
}
