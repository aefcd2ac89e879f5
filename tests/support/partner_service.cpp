/*
 * Stands in for the partner's avatar service on loopback for tests. Two HTTP listeners, production
 * and alternate, serve the same routes, and a raw-socket storage listener takes recorder scans'
 * archive forms; all three share one mutex-guarded State. Every request is recorded, checked
 * against the protocol and journaled. A wrong one is refused with a status and kept as a protocol
 * error, which fails the running test when the service is destroyed unless the test has taken it.
 * An accepted request may meet a fault set for its endpoint; otherwise the endpoints move a scan
 * through upload start, upload, upload done and run, after which its model address can be issued
 * and downloaded. Tests read the journal, wait for requests, script statuses and seed scans,
 * avatars and accounts through the public methods.
 */
#include "tests/support/partner_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/net/url.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/http_test_server.h"

namespace korvane::test {

using nlohmann::json;

namespace {

// Lower-case hex digits from a generator seeded once per thread, so concurrent handler threads do
// not share one engine. Used for ids, signatures, tokens and ETags.
std::string randomHex(size_t length) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char* kHex = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kHex[random() % 16];
    return text;
}

// Every refusal and error answer carries its reason as {"detail": reason}; takeVerdict parses this
// member back to compare it with the journaled refusal.
std::string detailBody(const std::string& detail) {
    return json{{"detail", detail}}.dump();
}

// The "Name: value" lines after a request or status line, up to the blank line.
void readHeaderLines(std::istream& head, platform::net::HeaderMap& headers) {
    std::string line;
    while (std::getline(head, line)) {
        // A trailing '\r' is dropped so values do not end in it, and a line with no colon is
        // skipped rather than refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // Only the spaces and tabs right after the colon go; trailing whitespace stays in the
        // value, and the name is kept exactly as sent.
        value.erase(0, value.find_first_not_of(" \t"));
        headers.add(line.substr(0, colon), value);
    }
}

}  // namespace

// Gives the decoded value of the first item with this name; a later duplicate is never seen here,
// and queryNames is what refuses duplicates.
std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// Each factory sets only its own members; remaining is how many requests the fault serves before
// takeFault removes it.
PartnerFault PartnerFault::answer(int status, std::string body, int times) {
    return {.status = status, .body = std::move(body), .remaining = times};
}

// The answer promises a body and breaks off mid-answer: see applyFault and FormListener::serve.
PartnerFault PartnerFault::dropped(int times) {
    return {.dropConnection = true, .remaining = times};
}

// With no status or body set, the endpoint still answers normally once the delay has passed.
PartnerFault PartnerFault::delayed(std::chrono::milliseconds delay, int times) {
    return {.delay = delay, .remaining = times};
}

// This and lowercaseEtagName only shape the ETag header of a successful upload; the other
// endpoints' answers do not read them.
PartnerFault PartnerFault::missingEtag(int times) {
    return {.omitEtag = true, .remaining = times};
}

PartnerFault PartnerFault::lowercaseEtagName(int times) {
    return {.lowercaseEtag = true, .remaining = times};
}

// applyFault sends this body three bytes per chunk; the storage listener does not chunk its
// answers.
PartnerFault PartnerFault::chunkedAnswer(int status, std::string body, int times) {
    return {.status = status, .body = std::move(body), .chunked = true, .remaining = times};
}

PartnerFault PartnerFault::heldAnswer(int times) {
    return {.held = true, .remaining = times};
}

namespace {

// One scan as the client's steps have moved it.
struct ScanState {
    bool recorder = false;     // made by createRecorderScan: no account, the recorder's wire
    std::string avatarId;      // app scans: the avatar init made it with
    std::string uploadTarget;  // path and query of the last issued upload address
    std::vector<std::pair<std::string, std::string>> fields;  // issued with it, in order
    std::optional<std::string> etag;  // answered to the last accepted upload
    bool uploadDone = false;
    bool ran = false;  // run was answered: the model can be asked for
};

// A request refused as not the protocol's: the status it is answered and why. (A missing
// token is not one: the service answers it 401, as a right request.)
struct Refusal {
    int status = 400;
    std::string why;
};

}  // namespace

// Every member is read and written under mutex. Handlers hold it while recording and checking,
// then let go before a fault's hold or delay, so one slow answer does not stall other requests.
// The state is shared by pointer between both listeners, the form listener and every handler
// closure.
struct PartnerService::State {
    mutable std::mutex mutex;
    std::vector<RecordedRequest> journal;
    // One fault per endpoint name; setFault replaces an earlier one for the same endpoint.
    std::map<std::string, PartnerFault> faults;
    std::map<std::string, std::string> accounts;  // e-mail → password
    std::map<std::string, std::string> tokens;    // access token → e-mail
    std::vector<std::string> issuedTokens;
    std::map<std::string, std::string> scanOfAvatar;  // every avatar the service knows
    std::map<std::string, ScanState> scans;           // every scan the service knows
    std::set<std::string> modelTargets;          // path and query of every issued model address
    std::map<std::string, std::string> uploads;  // scan id → archive bytes
    // Per avatar, the statuses that scan check polls answer in turn; polls counts the asks so far.
    std::map<std::string, std::vector<json>> scripts;
    std::map<std::string, size_t> polls;
    std::vector<std::string> deleted;
    std::vector<std::string> protocolErrors;
    // Copied into every run answer; setRunStatus replaces it.
    json runStatus = json{{"status", "calc_queued"}, {"eta_minutes", 0.0005}};
    std::string model;
    // One counter for avatars made by init and for generated recorder scan ids, so the numbers in
    // both kinds of id do not repeat.
    int nextId = 1;
    // Told of every request journaled and every piece of one read (`bytesRead`).
    std::condition_variable journaled;
    uint64_t bytesRead = 0;
    // Held answers wait for a new release generation or the stand-in's end.
    std::condition_variable released;
    int releaseGeneration = 0;
    bool stopping = false;
    int formPort = 0;  // where recorder scans post their archive

    // Takes the fault of an endpoint for one request, counting it down.
    std::optional<PartnerFault> takeFault(const std::string& endpoint) {
        auto it = faults.find(endpoint);
        if (it == faults.end()) return std::nullopt;
        PartnerFault fault = it->second;
        fault.heldSince = releaseGeneration;  // a release after this moment lets it go
        // Called with the mutex held. A count of zero or below never counts down, so such a fault
        // stays until clearFaults. With times = 2 the first take leaves 1 and the second erases
        // it.
        if (it->second.remaining > 0 && --it->second.remaining == 0) faults.erase(it);
        return fault;
    }

    // Journals a request, a refused one also as a protocol error.
    void keep(RecordedRequest recorded, const std::optional<Refusal>& refusal) {
        // Called with the mutex held. The error line reads "METHOD target (endpoint): reason" and
        // is also printed to standard error, so a refusal shows even when the test checks nothing
        // else.
        if (refusal) {
            recorded.protocolError = refusal->why;
            protocolErrors.push_back(recorded.method + " " + recorded.target + " (" +
                                     recorded.endpoint + "): " + refusal->why);
            std::fprintf(stderr, "partner stand-in: protocol error: %s\n",
                         protocolErrors.back().c_str());
        }
        journal.push_back(std::move(recorded));
        // Wakes waitForRequests, which counts journal entries by endpoint.
        journaled.notify_all();
    }

    // Counts bytes of a request as they arrive, before it can be journaled.
    void read(size_t bytes) {
        // Takes the mutex itself, so call it without holding it; FormListener::serve calls it
        // between socket reads.
        std::lock_guard lock(mutex);
        bytesRead += bytes;
        journaled.notify_all();
    }

    // An avatar that only has scripted statuses counts as known even though no scan was made for
    // it.
    bool knowsAvatar(const std::string& avatarId) const {
        return scanOfAvatar.count(avatarId) > 0 || scripts.count(avatarId) > 0;
    }
};

// One HTTP front of the service. The production and alternate listeners share the State and differ
// only in name, port and the journal's listener field.
struct PartnerService::Listener {
    std::string name;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Addresses in answers use this so they point back at the listener that was asked; port is -1
    // when a requested port could not be bound.
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port); }
};

namespace {

using StatePtr = std::shared_ptr<PartnerService::State>;

// Declared ahead because record uses it; it is defined further down with the protocol checks.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& raw);

// Copies an httplib request into the journal's form. The checks read only this record, so what
// they see is exactly what gets journaled.
RecordedRequest record(const std::string& listener, const std::string& endpoint,
                       const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.listener = listener;
    recorded.endpoint = endpoint;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.target = req.target;
    auto question = req.target.find('?');
    if (question != std::string::npos) recorded.rawQuery = req.target.substr(question + 1);
    // From the address only: the server also puts a form body's pairs among its parameters.
    recorded.query = parseQuery(recorded.rawQuery);
    for (const auto& [key, value] : req.headers) {
        // The transport's own fields are left out; what the app set stays.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
            key == "LOCAL_PORT")
            continue;
        // HeaderMap::add keeps each header name as the request carried it, and repeated names each
        // stay.
        recorded.headers.add(key, value);
    }
    recorded.body = req.body;
    return recorded;
}

// Waits while a fault holds the answer back.
void waitIfHeld(const StatePtr& state, const std::optional<PartnerFault>& fault) {
    // Only a fault with held set waits; for all others this returns at once.
    if (!fault || !fault->held) return;
    // A release that came after the request was taken, even before this wait began, lets it go.
    std::unique_lock lock(state->mutex);
    const int generation = fault->heldSince;
    // heldSince was taken under the mutex in takeFault, so a release between taking the fault and
    // this wait has already changed the generation. stopping, set by the destructor, lets every
    // waiting thread go.
    state->released.wait(lock,
                         [&] { return state->stopping || state->releaseGeneration != generation; });
}

// Applies a fault's hold, delay, status, body, chunking and dropped connection; true when it
// answered.
bool applyFault(const StatePtr& state, const std::optional<PartnerFault>& fault,
                httplib::Response& res) {
    if (!fault) return false;
    waitIfHeld(state, fault);
    // The delay comes after any hold, so a held and delayed answer waits for both.
    if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    if (fault->dropConnection) {
        // Promise a body, then give up: the client sees the connection break mid-answer.
        res.status = 200;
        // Returning false from the provider aborts the write, so the client gets a head announcing
        // 1024 bytes and no body.
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    // A fault with only a hold, a delay or ETag flags reaches the false at the end, so the
    // endpoint's own answer follows.
    if (fault->status || fault->body) {
        res.status = fault->status.value_or(200);
        if (fault->chunked) {
            // Three bytes a chunk, so the client reads the body in many pieces.
            auto body = std::make_shared<std::string>(fault->body.value_or(""));
            res.set_chunked_content_provider(
                "application/json", [body](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    // For example, a seven-byte body goes out as 3, 3 and 1 bytes with 1 ms
                    // between chunks; the call at offset 7 ends the stream.
                    const size_t length = std::min<size_t>(3, body->size() - offset);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return sink.write(body->data() + offset, length);
                });
        } else {
            res.set_content(fault->body.value_or(""), "application/json");
        }
        return true;
    }
    return false;
}

// Returns -1 for anything that is not a hex digit, so percentDecoded can leave a bad escape as it
// stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For example, "a%2Fb" becomes "a/b", while "%zz" and a '%' with fewer than two characters after
// it stay literal. A '+' is not turned into a space.
std::string percentDecoded(const std::string& raw) {
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
            hexValue(raw[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return decoded;
}

// The scan id of a scan route: the raw path segment after the route's prefix, decoded. None
// when the raw address holds more than one segment there (an unescaped "/").
std::optional<std::string> scanIdOf(const std::string& target, const std::string& prefix) {
    // The prefix is matched on the raw path before decoding, so "/v2/scans/run/a%2Fb" gives the id
    // "a/b", while "/v2/scans/run/a/b" gives none.
    std::string raw = target.substr(0, target.find('?'));
    if (raw.rfind(prefix, 0) != 0) return std::nullopt;
    raw = raw.substr(prefix.size());
    if (raw.empty() || raw.find('/') != std::string::npos) return std::nullopt;
    std::string decoded = percentDecoded(raw);
    // Like an empty segment, a segment that decodes to "." or ".." gives no id.
    if (decoded == "." || decoded == "..") return std::nullopt;
    return decoded;
}

// Only upper-case hex counts, so a lower-case UUID is refused. The text must be 36 characters with
// hyphens at 8, 13, 18 and 23.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-'
                   : !((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F')))
            return false;
    }
    return true;
}

// Checks a recorder archive form byte by byte against the fields issued for it; fills the
// parts and answers what was wrong, or none.
std::optional<std::string> checkArchiveForm(
    const platform::net::HeaderMap& headers, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& fields,
    std::vector<RecordedPart>& parts) {
    const std::string typePrefix = "multipart/form-data; boundary=";
    const std::string type = headers.value("Content-Type").value_or("");
    // The boundary is whatever follows the prefix, so a quoted boundary or a further parameter
    // fails the UUID test below.
    if (type.rfind(typePrefix, 0) != 0) return "content type: " + type;
    const std::string boundary = type.substr(typePrefix.size());
    if (!isUUIDText(boundary)) return "boundary is not an upper-case UUID: " + boundary;
    // The header text is compared with the body size in decimal, so a declared "0123" or a body
    // cut short by the listener fails here.
    if (headers.value("Content-Length") != std::to_string(body.size()))
        return "Content-Length does not match the body";
    const std::string crlf = "\r\n";
    const std::string line = "--" + boundary + crlf;
    size_t at = 0;
    // Consumes text only when it sits exactly at the current position; what names the step but is
    // not used in the result.
    auto expect = [&](const std::string& text, const std::string& what) -> bool {
        if (body.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        (void)what;
        return true;
    };
    if (!expect(line, "opening boundary")) return "no opening boundary";
    // Fields must come in the order upload start issued them, each as a text part with this exact
    // header, its value and a boundary line.
    for (const auto& [name, value] : fields) {
        const std::string header = "Content-Disposition: form-data; name=\"" + name + "\"" + crlf +
                                   "Content-Type: text/plain;charset=UTF-8" + crlf + crlf;
        if (!expect(header, name)) return "field \"" + name + "\": wrong header or order";
        if (!expect(value + crlf, name)) return "field \"" + name + "\": wrong value";
        if (!expect(line, name)) return "field \"" + name + "\": no boundary after it";
        parts.push_back({name, "", "text/plain;charset=UTF-8", value});
    }
    // The archive part carries no file name and no Content-Type, unlike the app's PUT form.
    const std::string fileHeader = "Content-Disposition: form-data; name=\"file\"" + crlf + crlf;
    if (!expect(fileHeader, "file")) return "no file part where expected";
    const std::string closing = crlf + "--" + boundary + "--" + crlf;
    // The closing delimiter must end the body exactly. If the body is shorter than the consumed
    // bytes plus the closing, the file part would have negative length, so it is refused here.
    if (body.size() < at + closing.size() ||
        body.compare(body.size() - closing.size(), closing.size(), closing) != 0)
        return "no closing boundary at the end";
    // Whatever lies between the file header and the closing delimiter is the archive, even when
    // empty.
    parts.push_back({"file", "", "", body.substr(at, body.size() - closing.size() - at)});
    return std::nullopt;
}

// The account e-mail of a known bearer token in an httplib request; none when the header is
// missing, is not "Bearer ..." or names an unissued token. Callers hold the mutex.
std::optional<std::string> bearerAccount(const StatePtr& state, const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (value.rfind(prefix, 0) != 0) return std::nullopt;
    auto it = state->tokens.find(value.substr(prefix.size()));
    if (it == state->tokens.end()) return std::nullopt;
    return it->second;
}

// Login bodies are form text without escaping: "username=a@b&password=c".
std::map<std::string, std::string> parseFormText(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t amp = body.find('&', start);
        std::string pair =
            body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        // No percent decoding, so "a@b" reads as sent. A later duplicate overwrites an earlier
        // one, and pairs without '=' are dropped.
        if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return fields;
}

// --- What the client must send -------------------------------------------------------------

using Check = std::optional<Refusal>;

// Shorthand for a refusal with its status and reason.
Check protocolError(int status, std::string why) {
    return Refusal{status, std::move(why)};
}

// The query holds exactly these names, each once.
Check queryNames(const RecordedRequest& r, std::vector<std::string> names) {
    std::vector<std::string> seen;
    // Names are compared sorted, so their order is free but counts matter: "etag=a&etag=b" against
    // {"etag"} is refused, and an empty query matches no names.
    for (const auto& [name, value] : r.query) seen.push_back(name);
    std::sort(seen.begin(), seen.end());
    std::sort(names.begin(), names.end());
    if (seen == names) return std::nullopt;
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        // Formats the names as "[a, b]" for the refusal text.
        for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
        return "[" + text + "]";
    };
    return protocolError(400,
                         "query items " + list(seen) + " where the protocol has " + list(names));
}

Check queryIs(const RecordedRequest& r, const std::string& name, const std::string& value) {
    // The name must appear exactly once; only then is its decoded value compared.
    if (auto wrong = queryNames(r, {name})) return wrong;
    if (r.queryValue(name) != value)
        return protocolError(
            400, "query " + name + "=" + r.queryValue(name).value_or("") + " instead of " + value);
    return std::nullopt;
}

// The API's own headers: "device-id" with the vendor identifier (upper-case UUID text) on
// every case, "Authorization" only as a bearer token and never on login.
Check apiHeaders(const RecordedRequest& r, bool authorizationAllowed) {
    auto device = r.headers.value("device-id");
    if (!device) return protocolError(400, "no device-id header");
    if (!isUUIDText(*device)) return protocolError(400, "device-id is not an upper-case UUID");
    if (auto authorization = r.headers.value("Authorization")) {
        if (!authorizationAllowed) return protocolError(400, "an Authorization header here");
        const std::string prefix = "Bearer ";
        // "Bearer at-1" passes; "Bearer " with nothing after it, another scheme or a token with a
        // space is refused.
        if (authorization->rfind(prefix, 0) != 0 || authorization->size() == prefix.size() ||
            authorization->find(' ', prefix.size()) != std::string::npos)
            return protocolError(400, "Authorization is not \"Bearer <token>\"");
    }
    return std::nullopt;
}

// The presigned upload and the model download carry no account and no device.
Check noAccountHeaders(const RecordedRequest& r) {
    // Any value counts, empty included: only the presence of these headers is refused.
    if (r.headers.contains("device-id")) return protocolError(400, "a device-id header here");
    if (r.headers.contains("Authorization"))
        return protocolError(400, "an Authorization header here");
    return std::nullopt;
}

Check emptyBody(const RecordedRequest& r) {
    if (!r.body.empty()) return protocolError(400, "a body where the protocol has none");
    return std::nullopt;
}

// A JSON object body with exactly these text members (a value given must match).
Check jsonBody(const RecordedRequest& r, const std::vector<std::string>& keys,
               const std::map<std::string, std::string>& values = {}) {
    const std::string type = r.headers.value("Content-Type").value_or("");
    // A prefix test, so "application/json; charset=utf-8" is accepted.
    if (type.rfind("application/json", 0) != 0)
        return protocolError(400, "content type \"" + type + "\" for a JSON body");
    // The non-throwing parse yields a discarded value for bad JSON, which then fails the object
    // test.
    auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return protocolError(400, "the body is not a JSON object");
    // The member count is checked first, so {"a":"x","b":"y"} against {"a"} is refused as having
    // other members.
    if (body.size() != keys.size()) return protocolError(400, "the JSON body has other members");
    for (const auto& key : keys) {
        if (!body.contains(key) || !body[key].is_string())
            return protocolError(400, "the JSON body has no text \"" + key + "\"");
        auto wanted = values.find(key);
        // values constrains only the keys it names; the other members need only be text.
        if (wanted != values.end() && body[key] != wanted->second)
            return protocolError(400, "\"" + key + "\" is not \"" + wanted->second + "\"");
    }
    return std::nullopt;
}

// The recorder's partner requests: no header of their own, the body "{}".
Check recorderRequest(const RecordedRequest& r) {
    // The order of checks decides the reason given: account headers first, then Content-Type, then
    // the exact two-byte body.
    if (auto wrong = noAccountHeaders(r)) return wrong;
    if (r.headers.contains("Content-Type"))
        return protocolError(400, "a Content-Type the recorder does not set");
    if (r.body != "{}") return protocolError(400, "the body is not \"{}\"");
    return std::nullopt;
}

// Items keep their order and duplicates, and a name without '=' gets an empty value. "a=1&&b"
// gives ("a","1"), ("",""), ("b",""); an empty query gives none.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& raw) {
    std::vector<std::pair<std::string, std::string>> items;
    if (raw.empty()) return items;
    size_t start = 0;
    // Looping while start <= size makes a trailing '&' yield a last empty pair, which queryNames
    // then counts.
    while (start <= raw.size()) {
        size_t amp = raw.find('&', start);
        std::string pair =
            raw.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        items.emplace_back(percentDecoded(pair.substr(0, eq)),
                           eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

// A new avatar and its scan, as avatar init makes them (called with the state locked).
std::pair<std::string, std::string> makeAvatar(PartnerService::State& state,
                                               std::optional<std::string> givenAvatar = {},
                                               std::optional<std::string> givenScan = {}) {
    // The caller holds the mutex. Generated ids look like "avatar-3-" plus six hex digits; given
    // ids are used as they are. Both maps are linked so avatar routes can find the scan and scan
    // routes can find the avatar.
    const int id = state.nextId++;
    std::string avatarId =
        givenAvatar ? *givenAvatar : "avatar-" + std::to_string(id) + "-" + randomHex(6);
    std::string scanId = givenScan ? *givenScan : "scan-" + std::to_string(id) + "-" + randomHex(6);
    state.scanOfAvatar[avatarId] = scanId;
    state.scans[scanId].avatarId = avatarId;
    return {avatarId, scanId};
}

}  // namespace

// The storage address of recorder scans: a plain HTTP/1.1 listener that keeps each request's
// bytes exactly as they came, so that the archive form can be checked byte by byte. One
// request per connection; the answer closes it.
struct PartnerService::FormListener {
    StatePtr state;
    int socket = -1;
    int port = 0;
    std::thread acceptor;
    std::mutex mutex;
    // One thread per accepted connection, each joined in the destructor.
    std::vector<std::thread> connections;

    explicit FormListener(StatePtr shared) : state(std::move(shared)) {
        // Binding port 0 lets the kernel choose, and getsockname reads the choice back for
        // formPort and storageURL. If bind or listen fails, port stays 0 and no acceptor thread
        // starts.
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket, 16) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] {
            while (true) {
                // accept fails once the destructor shuts the socket down, which ends this loop.
                int client = ::accept(socket, nullptr, nullptr);
                if (client < 0) return;  // the listener was shut down
                // The lock keeps the destructor's join loop from running while a thread is being
                // added.
                std::lock_guard lock(mutex);
                connections.emplace_back([this, client] {
                    serve(client);
                    ::close(client);
                });
            }
        });
    }

    ~FormListener() {
        // shutdown wakes the blocked accept. The acceptor is joined before the connections, so no
        // thread is added during the join loop.
        if (socket >= 0) {
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
        if (acceptor.joinable()) acceptor.join();
        std::lock_guard lock(mutex);
        for (auto& connection : connections) connection.join();
    }

    // MSG_NOSIGNAL makes a closed peer come back as an error rather than a SIGPIPE. An error or a
    // zero-byte send returns false.
    static bool sendAll(int client, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    static void answer(int client, int status, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        // The reason phrase is "OK" below 300 and "Refused" otherwise. Every answer closes the
        // connection, one request per connection.
        std::string text =
            "HTTP/1.1 " + std::to_string(status) + " " + (status < 300 ? "OK" : "Refused") + "\r\n";
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        sendAll(client, text + body);
    }

    void serve(int client) {
        // The head, up to the empty line.
        std::string data;
        char chunk[65536];
        size_t headEnd;
        // Reads until the blank line ends the head. Each piece is counted as it arrives, so
        // waitForRequests sees a slow upload making progress.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            state->read(static_cast<size_t>(n));
            data.append(chunk, static_cast<size_t>(n));
        }
        RecordedRequest recorded;
        recorded.listener = "storage";
        recorded.endpoint = partner_endpoint::scanUploadData;
        std::istringstream head(data.substr(0, headEnd));
        std::string line;
        std::getline(head, line);
        {
            std::istringstream requestLine(line);
            std::string version;
            // The request line is split on whitespace; the version is read but not checked.
            requestLine >> recorded.method >> recorded.target >> version;
        }
        recorded.path = recorded.target.substr(0, recorded.target.find('?'));
        if (auto q = recorded.target.find('?'); q != std::string::npos)
            recorded.rawQuery = recorded.target.substr(q + 1);
        readHeaderLines(head, recorded.headers);
        // Bytes already read past the head belong to the body.
        recorded.body = data.substr(headEnd + 4);
        const auto declared = recorded.headers.value("Content-Length");
        // The length must be plain decimal digits. A missing, empty or other value is answered 411
        // and journaled as a protocol error, and no body is read.
        if (!declared || declared->empty() ||
            declared->find_first_not_of("0123456789") != std::string::npos) {
            const Refusal refusal{411, "no Content-Length"};
            {
                std::lock_guard lock(state->mutex);
                state->keep(recorded, refusal);
            }
            answer(client, refusal.status, detailBody(refusal.why));
            return;
        }
        const size_t length = std::stoul(*declared);
        // Reads up to the declared length or until the peer stops. A short body stays short and
        // then fails the Content-Length comparison in checkArchiveForm.
        while (recorded.body.size() < length) {
            ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            state->read(static_cast<size_t>(n));
            recorded.body.append(chunk, static_cast<size_t>(n));
        }

        recorded.query = parseQuery(recorded.rawQuery);

        std::optional<PartnerFault> fault;
        std::optional<std::string> scanId = scanIdOf(recorded.target, "/upload/");
        std::optional<Refusal> refusal;
        {
            std::lock_guard lock(state->mutex);
            // The check runs under the mutex and fills recorded.parts before keep journals it. A
            // fault is taken only for an accepted request, so refusals do not use up its count.
            refusal = check(recorded, scanId);
            state->keep(recorded, refusal);
            if (!refusal) fault = state->takeFault(partner_endpoint::scanUploadData);
        }
        if (refusal) {
            answer(client, refusal->status, detailBody(refusal->why));
            return;
        }
        if (fault) {
            // Mirrors applyFault outside the mutex, except that a chunked fault is sent as a plain
            // body here.
            waitIfHeld(state, fault);
            if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
            if (fault->dropConnection) {
                // Promises 1024 bytes, sends one and closes, so the client sees the answer break
                // off.
                sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n{");
                return;
            }
            if (fault->status || fault->body) {
                answer(client, fault->status.value_or(200), fault->body.value_or(""));
                return;
            }
        }
        // A quoted 32-digit hex ETag; upload done must later quote it back exactly.
        const std::string etag = "\"" + randomHex(32) + "\"";
        {
            std::lock_guard lock(state->mutex);
            // The last part is the archive, which checkArchiveForm adds last. A new upload clears
            // uploadDone and ran, so upload done and run have to follow again.
            auto& scan = state->scans[*scanId];
            state->uploads[*scanId] = recorded.parts.back().content;
            scan.etag = etag;
            scan.uploadDone = false;
            scan.ran = false;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        if (!fault || !fault->omitEtag)
            headers.emplace_back(fault && fault->lowercaseEtag ? "etag" : "ETag", etag);
        // 204 with no body; the ETag header is left out or written in lower case as the fault
        // says.
        answer(client, 204, "", headers);
    }

    // The recorder's archive form: a POST to the address upload start gave, unchanged, with
    // the recorder's fixed headers and the form byte by byte. Called with the state locked;
    // fills the parts of an accepted form.
    Check check(RecordedRequest& recorded, const std::optional<std::string>& scanId) const {
        // The order of checks sets the status: 404 for a wrong method, path or scan, 409 before
        // any upload start, and 400 for the address, the headers or the form.
        if (recorded.method != "POST") return protocolError(404, "not a POST");
        if (!scanId) return protocolError(404, "not one path segment");
        auto scan = state->scans.find(*scanId);
        if (scan == state->scans.end() || !scan->second.recorder)
            return protocolError(404, "no recorder scan " + *scanId);
        if (scan->second.uploadTarget.empty())
            return protocolError(409, "an upload before any upload start");
        // The whole target, query included, must equal the issued one, so a re-encoded id or a
        // reordered query is refused.
        if (recorded.target != scan->second.uploadTarget)
            return protocolError(400,
                                 "not the address upload start gave: " + scan->second.uploadTarget);
        if (auto wrong = noAccountHeaders(recorded)) return wrong;
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"Accept", "*/*"},
                                                              {"Accept-Encoding", "gzip, deflate"},
                                                              {"Connection", "keep-alive"}}) {
            // Each of the three headers must carry exactly this value.
            if (recorded.headers.value(name) != value)
                return protocolError(400, "header " + name + " is not \"" + value + "\"");
        }
        if (auto problem = checkArchiveForm(recorded.headers, recorded.body, scan->second.fields,
                                            recorded.parts))
            return protocolError(400, *problem);
        return std::nullopt;
    }
};

// UTC time as date, "T", seconds, and three digits of milliseconds, with no zone; a time 1234 ms
// past a whole second ends in ":01.234" style, here ".234". Used for created_at and processed_at.
std::string PartnerService::timeText(std::chrono::system_clock::time_point time) {
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    // strftime has no millisecond field, so the fraction is printed separately and appended.
    std::snprintf(fraction, sizeof(fraction), ".%03lld", static_cast<long long>(millis % 1000));
    return std::string(text) + fraction;
}

PartnerService::PartnerService(int productionPort, int alternatePort)
    : state_(std::make_shared<State>()),
      forms_(std::make_unique<FormListener>(state_)),
      production_(std::make_unique<Listener>()),
      alternate_(std::make_unique<Listener>()) {
    // The default model is the fixture text; setModelBytes can replace it.
    state_->model = partnerModelFixture();
    // Kept in the State so upload start can hand recorder scans the storage listener's address.
    state_->formPort = forms_->port;
    production_->name = "production";
    alternate_->name = "alternate";
    // Both listeners get the same routes. Each closure captures the shared state and the
    // listener's name, so journal entries say which listener was asked.
    for (auto* listener : {production_.get(), alternate_.get()}) {
        StatePtr state = state_;
        auto& server = listener->server;
        const std::string name = listener->name;
        // Lets answers build addresses on the listener that received the request.
        Listener* self = listener;

        // Records the request and checks it against the protocol; a wrong one is refused as a
        // protocol error. A right one may then meet a fault that answers in place of the
        // endpoint.
        auto handle = [state, name](const std::string& endpoint, auto check, auto body) {
            return [state, name, endpoint, check, body](const httplib::Request& req,
                                                        httplib::Response& res) {
                std::optional<PartnerFault> fault;
                {
                    std::lock_guard lock(state->mutex);
                    // Recording, checking and journaling happen in one locked step, so the
                    // journal's order is the order in which requests were checked.
                    RecordedRequest recorded = record(name, endpoint, req);
                    const Check refusal = check(recorded);
                    state->keep(recorded, refusal);
                    if (refusal) {
                        res.status = refusal->status;
                        res.set_content(detailBody(refusal->why), "application/json");
                        return;
                    }
                    // Only an accepted request takes the fault and counts it down.
                    fault = state->takeFault(endpoint);
                }
                // The fault runs without the mutex so a hold or delay does not block other
                // requests; when it has answered, the endpoint body is skipped.
                if (applyFault(state, fault, res)) return;
                body(req, res, fault);
            };
        };
        // The account of a known bearer token (called with the state locked).
        auto account = [state](const RecordedRequest& r) -> std::optional<std::string> {
            // substr(7) drops the seven characters of "Bearer ". The check lambdas use this while
            // the mutex is already held.
            auto value = r.headers.value("Authorization");
            if (!value || value->rfind("Bearer ", 0) != 0) return std::nullopt;
            auto it = state->tokens.find(value->substr(7));
            if (it == state->tokens.end()) return std::nullopt;
            return it->second;
        };
        // Endpoints behind a bearer token answer 401 without a known one.
        auto authorised = [state](auto body) {
            // The mutex stays held through the body, so bodies wrapped here must not lock it
            // again; avatar init calls makeAvatar under this lock.
            return [state, body](const httplib::Request& req, httplib::Response& res,
                                 const std::optional<PartnerFault>& fault) {
                std::lock_guard lock(state->mutex);
                if (!bearerAccount(state, req)) {
                    res.status = 401;
                    res.set_content(detailBody("Unauthorized"), "application/json");
                    return;
                }
                body(req, res, fault);
            };
        };
        // The checks of an avatar route: no query but the given items, an empty body, an
        // avatar the service made (asked with a known token; without one the answer is 401).
        auto avatarCheck = [state, account](
                               const std::string& prefix,
                               std::optional<std::pair<std::string, std::string>> query =
                                   std::nullopt,
                               bool afterRun = false) {
            // Headers, query and body are checked first, then the path segment. A request without
            // a known token passes as right and is answered 401 by authorised.
            return [state, account, prefix, query, afterRun](const RecordedRequest& r) -> Check {
                if (auto wrong = apiHeaders(r, true)) return wrong;
                if (auto wrong =
                        query ? queryIs(r, query->first, query->second) : queryNames(r, {}))
                    return wrong;
                if (auto wrong = emptyBody(r)) return wrong;
                auto avatarId = scanIdOf(r.target, prefix);
                if (!avatarId) return protocolError(404, "the avatar id is not one path segment");
                if (!account(r)) return std::nullopt;  // answered 401
                // Avatars known only by a status script pass this, but they have no scan.
                if (!state->knowsAvatar(*avatarId))
                    return protocolError(404, "no avatar " + *avatarId);
                // The model can be asked for only after run; an avatar with no scan, such as one
                // that is only scripted, is refused 409 here.
                if (afterRun) {
                    auto of = state->scanOfAvatar.find(*avatarId);
                    auto scan = of == state->scanOfAvatar.end() ? state->scans.end()
                                                                : state->scans.find(of->second);
                    if (scan == state->scans.end() || !scan->second.ran)
                        return protocolError(409, "the model before its scan ran");
                }
                return std::nullopt;
            };
        };

        server.Post("/v1/users/register",
                    handle(
                        partner_endpoint::registerUser,
                        [](const RecordedRequest& r) -> Check {
                            if (auto wrong = apiHeaders(r, true)) return wrong;
                            if (auto wrong = queryNames(r, {})) return wrong;
                            return jsonBody(r, {"full_name", "email", "password"});
                        },
                        [state](const httplib::Request& req, httplib::Response& res,
                                const std::optional<PartnerFault>&) {
                            // The check already required a JSON object with text members, so this
                            // parse and these reads succeed.
                            auto body = json::parse(req.body);
                            std::lock_guard lock(state->mutex);
                            std::string email = body["email"];
                            // A second registration of the same e-mail is refused 400, as the
                            // service answers it; the password is stored as given.
                            if (state->accounts.count(email)) {
                                res.status = 400;
                                res.set_content(detailBody("REGISTER_USER_ALREADY_EXISTS"),
                                                "application/json");
                                return;
                            }
                            state->accounts[email] = body["password"];
                            res.status = 201;
                            res.set_content(json{{"id", randomHex(8)}, {"email", email}}.dump(),
                                            "application/json");
                        }));

        server.Post(
            "/v1/users/login/jwt",
            handle(
                partner_endpoint::login,
                [](const RecordedRequest& r) -> Check {
                    // Login is the one API request that must not carry Authorization.
                    if (auto wrong = apiHeaders(r, false)) return wrong;
                    if (auto wrong = queryNames(r, {})) return wrong;
                    // Exactly the two pairs, in either order.
                    std::vector<std::string> names;
                    // Splits the body on '&' and keeps each name. A pair without '=' is marked, so
                    // a bare "username" does not pass, and an empty body gives one marked name.
                    // "password=x&username=y" passes.
                    for (size_t start = 0; start <= r.body.size();) {
                        size_t amp = r.body.find('&', start);
                        std::string pair = r.body.substr(
                            start, amp == std::string::npos ? std::string::npos : amp - start);
                        names.push_back(pair.substr(0, pair.find('=')));
                        if (pair.find('=') == std::string::npos) names.back() += "(no =)";
                        if (amp == std::string::npos) break;
                        start = amp + 1;
                    }
                    std::sort(names.begin(), names.end());
                    if (names != std::vector<std::string>{"password", "username"})
                        return protocolError(400, "the login form is not username=…&password=…");
                    return std::nullopt;
                },
                [state](const httplib::Request& req, httplib::Response& res,
                        const std::optional<PartnerFault>&) {
                    // Credentials are compared as sent, without decoding. The new token goes into
                    // both the token map and issuedTokens; the refresh token is made up and never
                    // stored.
                    auto fields = parseFormText(req.body);
                    std::lock_guard lock(state->mutex);
                    auto account = state->accounts.find(fields["username"]);
                    if (account == state->accounts.end() || account->second != fields["password"]) {
                        res.status = 400;
                        res.set_content(detailBody("LOGIN_BAD_CREDENTIALS"), "application/json");
                        return;
                    }
                    std::string token = "at-" + randomHex(24);
                    state->tokens[token] = account->first;
                    state->issuedTokens.push_back(token);
                    res.set_content(json{{"access_token", token},
                                         {"refresh_token", "rt-" + randomHex(24)},
                                         {"token_type", "bearer"}}
                                        .dump(),
                                    "application/json");
                }));

        // Only headers and a JSON body with a text refreshToken are checked; with a known token
        // the answer is a fixed placeholder.
        server.Post(
            "/v1/users/refresh/jwt",
            handle(
                partner_endpoint::refreshToken,
                [](const RecordedRequest& r) -> Check {
                    if (auto wrong = apiHeaders(r, true)) return wrong;
                    if (auto wrong = queryNames(r, {})) return wrong;
                    return jsonBody(r, {"refreshToken"});
                },
                authorised([](const httplib::Request&, httplib::Response& res,
                              const std::optional<PartnerFault>&) {
                    res.set_content(json{{"detail", "not used"}}.dump(), "application/json");
                })));

        server.Post(
            "/v2/user_avatars/init",
            handle(
                partner_endpoint::avatarInit,
                [](const RecordedRequest& r) -> Check {
                    if (auto wrong = apiHeaders(r, true)) return wrong;
                    // Avatar init must carry exactly this one query item and a JSON body whose
                    // storage member is this value.
                    if (auto wrong = queryIs(r, "source", "pelmora")) return wrong;
                    return jsonBody(r, {"storage"}, {{"storage", "GCS"}});
                },
                authorised([state](const httplib::Request&, httplib::Response& res,
                                   const std::optional<PartnerFault>&) {
                    // Runs under authorised's lock, as makeAvatar requires.
                    auto [avatarId, scanId] = makeAvatar(*state);
                    res.set_content(
                        json{{"id", avatarId}, {"scan_id", scanId}, {"status", "inited"}}.dump(),
                        "application/json");
                })));

        // Scan routes: a recorder scan speaks the recorder's wire and needs no account; an
        // app scan speaks the app's and needs the bearer token.
        auto scanCheck = [state, account](const std::string& prefix, auto stepCheck) {
            // The scan's kind decides which wire is checked: a recorder scan gets recorderRequest;
            // any other scan gets the app's headers, an empty body and a token. The step check
            // runs last, on a known scan.
            return [state, account, prefix, stepCheck](const RecordedRequest& r) -> Check {
                auto scanId = scanIdOf(r.target, prefix);
                if (!scanId) return protocolError(404, "the scan id is not one path segment");
                auto scan = state->scans.find(*scanId);
                const bool recorder = scan != state->scans.end() && scan->second.recorder;
                // An unknown scan asked for without the app's headers: the recorder's ask.
                if (scan == state->scans.end() && !r.headers.contains("device-id") &&
                    !r.headers.contains("Authorization"))
                    return protocolError(404, "no scan " + *scanId);
                if (recorder) {
                    if (auto wrong = recorderRequest(r)) return wrong;
                } else {
                    if (auto wrong = apiHeaders(r, true)) return wrong;
                    if (auto wrong = emptyBody(r)) return wrong;
                    // With no known token an app request passes as right; scanRoute answers it
                    // 401.
                    if (!account(r)) return std::nullopt;  // answered 401
                }
                // Reached when an unknown scan is asked with the app's headers and a known token.
                if (scan == state->scans.end()) return protocolError(404, "no scan " + *scanId);
                return stepCheck(r, scan->second);
            };
        };
        auto scanRoute = [state](const std::string& prefix, auto body) {
            return [state, prefix, body](const httplib::Request& req, httplib::Response& res,
                                         const std::optional<PartnerFault>& fault) {
                std::lock_guard lock(state->mutex);
                // The check has already accepted this id, so scanIdOf gives a value here.
                const std::string scanId = *scanIdOf(req.target, prefix);
                auto scan = state->scans.find(scanId);
                // A recorder scan is open: it needs no bearer token.
                const bool open = scan != state->scans.end() && scan->second.recorder;
                if (!open && !bearerAccount(state, req)) {
                    res.status = 401;
                    res.set_content(detailBody("Unauthorized"), "application/json");
                    return;
                }
                body(req, res, fault, scanId, open);
            };
        };

        const std::string uploadStartPrefix = "/v2/scans/upload_start/";
        server.Post(
            R"(/v2/scans/upload_start/(.+))",
            handle(partner_endpoint::scanUploadStart,
                   scanCheck(uploadStartPrefix,
                             [](const RecordedRequest& r, const ScanState&) -> Check {
                                 return queryNames(r, {});
                             }),
                   scanRoute(uploadStartPrefix, [state, self](
                                                    const httplib::Request&, httplib::Response& res,
                                                    const std::optional<PartnerFault>&,
                                                    const std::string& scanId, bool open) {
                       std::string signature = randomHex(32);
                       std::string escaped = platform::net::percentEncoded(scanId);
                       // ordered_json keeps insertion order. The fields are saved in this order,
                       // and FormListener checks recorder forms in exactly this order.
                       nlohmann::ordered_json params;
                       if (open) {
                           // Not in name order, and one value that is not text.
                           params["key"] = "scans/" + scanId + ".zip";
                           params["x-goog-algorithm"] = "GOOG4-RSA-SHA256";
                           params["policy"] = randomHex(16);
                           params["x-goog-signature"] = signature;
                           // A number rather than text; it is saved among the fields as its JSON
                           // text "204".
                           params["success_action_status"] = 204;
                       } else {
                           params["key"] = "scans/" + scanId + ".zip";
                           params["policy"] = randomHex(16);
                           params["x-goog-signature"] = signature;
                       }
                       auto& scan = state->scans[scanId];
                       // Issuing again replaces the fields and the upload address, so an upload to
                       // an older address is refused afterwards.
                       scan.fields.clear();
                       for (const auto& [field, value] : params.items())
                           scan.fields.emplace_back(
                               field, value.is_string() ? value.get<std::string>() : value.dump());
                       // The upload address holds the percent-encoded id and a fresh signature; an
                       // upload must send it back unchanged.
                       scan.uploadTarget =
                           "/upload/" + escaped +
                           "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Signature=" + signature;
                       nlohmann::ordered_json answer;
                       // Recorder scans upload to the raw storage listener; app scans upload to
                       // this listener's PUT route.
                       const std::string storage =
                           open ? "http://127.0.0.1:" + std::to_string(state->formPort)
                                : self->baseURL();
                       answer["url"] = storage + scan.uploadTarget;
                       answer["params"] = params;
                       res.set_content(answer.dump(), "application/json");
                   })));

        // The app's presigned upload: a PUT of the form to the address upload start gave.
        server.Put(R"(/upload/([^/]+))", [state, name](const httplib::Request& req,
                                                       httplib::Response& res,
                                                       const httplib::ContentReader& reader) {
            RecordedRequest recorded = record(name, partner_endpoint::scanUploadData, req);
            if (req.is_multipart_form_data()) {
                // The part callback opens a part with an empty content, and the data callback
                // appends to the latest part.
                reader(
                    [&](const httplib::MultipartFormData& part) {
                        recorded.parts.push_back({part.name, part.filename, part.content_type, ""});
                        return true;
                    },
                    [&](const char* data, size_t length) {
                        if (!recorded.parts.empty())
                            recorded.parts.back().content.append(data, length);
                        return true;
                    });
            } else {
                reader([&](const char* data, size_t length) {
                    recorded.body.append(data, length);
                    return true;
                });
            }
            std::optional<PartnerFault> fault;
            const auto scanId = scanIdOf(req.target, "/upload/");
            {
                std::lock_guard lock(state->mutex);
                // The order of checks decides the status: 404 for a wrong path, unknown scan or
                // recorder scan, 409 before upload start, then 400 for the address, headers and
                // form.
                auto check = [&]() -> Check {
                    if (!scanId) return protocolError(404, "not one path segment");
                    auto scan = state->scans.find(*scanId);
                    if (scan == state->scans.end()) return protocolError(404, "no scan " + *scanId);
                    if (scan->second.recorder)
                        return protocolError(404, "a recorder scan's form goes to its storage");
                    if (scan->second.uploadTarget.empty())
                        return protocolError(409, "an upload before any upload start");
                    if (recorded.target != scan->second.uploadTarget)
                        return protocolError(
                            400, "not the address upload start gave: " + scan->second.uploadTarget);
                    if (auto wrong = noAccountHeaders(recorded)) return wrong;
                    if (!req.is_multipart_form_data())
                        return protocolError(400, "not a multipart form");
                    // Every issued field once with its value, in any order, then the archive.
                    if (recorded.parts.empty() || recorded.parts.back().name != "file")
                        return protocolError(400, "the last part is not \"file\"");
                    const auto& file = recorded.parts.back();
                    if (file.fileName != *scanId + ".zip" || file.contentType != "application/zip")
                        return protocolError(400, "the file part is not " + *scanId +
                                                      ".zip of type application/zip");
                    std::vector<std::pair<std::string, std::string>> sent;
                    // Every part before the last must be a text field with no file name.
                    for (size_t i = 0; i + 1 < recorded.parts.size(); ++i) {
                        const auto& part = recorded.parts[i];
                        if (!part.fileName.empty() ||
                            part.contentType != "text/plain;charset=UTF-8")
                            return protocolError(
                                400, "field \"" + part.name + "\" has a file name or another type");
                        sent.emplace_back(part.name, part.content);
                    }
                    auto issued = scan->second.fields;
                    std::sort(sent.begin(), sent.end());
                    std::sort(issued.begin(), issued.end());
                    // Compared sorted, so fields may come in any order but each issued field must
                    // appear once with its value.
                    if (sent != issued)
                        return protocolError(400, "the form fields are not those issued");
                    return std::nullopt;
                };
                const Check refusal = check();
                state->keep(recorded, refusal);
                if (refusal) {
                    res.status = refusal->status;
                    res.set_content(detailBody(refusal->why), "application/json");
                    return;
                }
                fault = state->takeFault(partner_endpoint::scanUploadData);
            }
            // Only faults that change the answer go through applyFault; a fault that only shapes
            // the ETag falls through to the normal answer.
            if (fault && (fault->dropConnection || fault->status || fault->body ||
                          fault->delay.count() > 0 || fault->held)) {
                if (applyFault(state, fault, res)) return;
            }
            const std::string etag = "\"" + randomHex(32) + "\"";
            {
                std::lock_guard lock(state->mutex);
                // The stored archive is the last part, which the check has required to be "file".
                // A new upload clears uploadDone and ran, as on the storage listener.
                state->uploads[*scanId] = recorded.parts.back().content;
                state->scans[*scanId].etag = etag;
                state->scans[*scanId].uploadDone = false;
                state->scans[*scanId].ran = false;
            }
            if (!fault || !fault->omitEtag)
                res.set_header(fault && fault->lowercaseEtag ? "etag" : "ETag", etag);
            // The app's upload is answered 200, the recorder's storage upload 204.
            res.status = 200;
        });

        const std::string uploadDonePrefix = "/v2/scans/upload_done/";
        server.Post(
            R"(/v2/scans/upload_done/(.+))",
            handle(
                partner_endpoint::scanUploadDone,
                scanCheck(
                    uploadDonePrefix,
                    [](const RecordedRequest& r, const ScanState& scan) -> Check {
                        // The etag must be the only query item, decoded equal to the last accepted
                        // upload's ETag with its quotes.
                        if (auto wrong = queryNames(r, {"etag"})) return wrong;
                        if (!scan.etag)
                            return protocolError(409, "upload done before any accepted upload");
                        if (r.queryValue("etag") != scan.etag)
                            return protocolError(409, "etag " + r.queryValue("etag").value_or("") +
                                                          " is not the upload's " + *scan.etag);
                        return std::nullopt;
                    }),
                scanRoute(uploadDonePrefix, [state](const httplib::Request&, httplib::Response& res,
                                                    const std::optional<PartnerFault>&,
                                                    const std::string& scanId, bool) {
                    // Runs under scanRoute's lock.
                    state->scans[scanId].uploadDone = true;
                    res.set_content(json{{"status", "upload_done"}}.dump(), "application/json");
                })));

        const std::string runPrefix = "/v2/scans/run/";
        server.Post(
            R"(/v2/scans/run/(.+))",
            handle(partner_endpoint::scanRun,
                   scanCheck(runPrefix,
                             [](const RecordedRequest& r, const ScanState& scan) -> Check {
                                 if (auto wrong = queryNames(r, {})) return wrong;
                                 // Run is refused 409 until upload done was answered for this
                                 // scan; a new upload clears that mark again.
                                 if (!scan.uploadDone)
                                     return protocolError(409, "run before upload done");
                                 return std::nullopt;
                             }),
                   scanRoute(runPrefix, [state](const httplib::Request&, httplib::Response& res,
                                                const std::optional<PartnerFault>&,
                                                const std::string& scanId, bool open) {
                       // Marks the scan as run, which lets the model route answer for its avatar.
                       state->scans[scanId].ran = true;
                       json status = state->runStatus;
                       // A recorder scan gets a whole scan record, with id, vendor_id and
                       // created_at filled in where the set run status lacks them; an app scan
                       // gets only a created_at of now.
                       if (open) {
                           // A whole scan record, dates in the record's own form.
                           if (!status.contains("id")) status["id"] = scanId;
                           if (!status.contains("vendor_id"))
                               status["vendor_id"] = "vendor-recorder";
                           if (!status.contains("created_at"))
                               status["created_at"] = "2026-12-14T10:20:30.123456";
                       } else if (!status.contains("created_at")) {
                           status["created_at"] = timeText(std::chrono::system_clock::now());
                       }
                       res.set_content(status.dump(), "application/json");
                   })));

        server.Post(
            R"(/v2/user_avatars/scan/([^/]+))",
            handle(partner_endpoint::scanCheck, avatarCheck("/v2/user_avatars/scan/"),
                   authorised([state](const httplib::Request& req, httplib::Response& res,
                                      const std::optional<PartnerFault>&) {
                       std::string avatarId = *scanIdOf(req.target, "/v2/user_avatars/scan/");
                       // Post-increment: the first poll of an avatar sees 0.
                       size_t poll = state->polls[avatarId]++;
                       json status;
                       auto script = state->scripts.find(avatarId);
                       if (script != state->scripts.end() && !script->second.empty()) {
                           // The script is answered in order and its last status repeats: with two
                           // statuses, the first poll gets the first and every later poll the
                           // second.
                           status = script->second[std::min(poll, script->second.size() - 1)];
                       } else if (poll == 0) {
                           status = {{"status", "calc_processing"}, {"eta_minutes", 0.0005}};
                       } else {
                           status = {{"status", "calc_ok"}, {"eta_minutes", 0}};
                       }
                       auto now = std::chrono::system_clock::now();
                       if (!status.contains("created_at")) {
                           // Dates are added only where the status lacks them: created_at 90 s
                           // before now, and processed_at now for calc_ok.
                           status["created_at"] = timeText(now - std::chrono::seconds(90));
                       }
                       if (status["status"] == "calc_ok" && !status.contains("processed_at")) {
                           status["processed_at"] = timeText(now);
                       }
                       res.set_content(status.dump(), "application/json");
                   })));

        server.Post(
            R"(/v2/user_avatars/model/([^/]+))",
            handle(partner_endpoint::avatarGetModel,
                   avatarCheck("/v2/user_avatars/model/",
                               std::pair<std::string, std::string>{"format", "fbx"}, true),
                   authorised([state, self](const httplib::Request& req, httplib::Response& res,
                                            const std::optional<PartnerFault>&) {
                       // Each ask issues a new address with a fresh signature; every issued one
                       // stays valid for download.
                       std::string avatarId = *scanIdOf(req.target, "/v2/user_avatars/model/");
                       const std::string target = "/models/" +
                                                  platform::net::percentEncoded(avatarId) +
                                                  ".fbx?X-Goog-Signature=" + randomHex(32);
                       state->modelTargets.insert(target);
                       json answer{{"url", self->baseURL() + target},
                                   {"scan_id", state->scanOfAvatar[avatarId]},
                                   {"status", "calc_ok"}};
                       res.set_content(answer.dump(), "application/json");
                   })));

        server.Get(R"(/models/([^/]+))",
                   handle(
                       partner_endpoint::download,
                       [state](const RecordedRequest& r) -> Check {
                           if (auto wrong = noAccountHeaders(r)) return wrong;
                           if (auto wrong = emptyBody(r)) return wrong;
                           // Only an issued target, query included, is served.
                           if (state->modelTargets.count(r.target)) return std::nullopt;
                           for (const auto& issued : state->modelTargets) {
                               // The same path with another query is refused 400 as an altered
                               // address; any other path is refused 404.
                               if (issued.substr(0, issued.find('?')) == r.path)
                                   return protocolError(400, "the model address was altered");
                           }
                           return protocolError(404, "no model address was issued for " + r.path);
                       },
                       [state](const httplib::Request&, httplib::Response& res,
                               const std::optional<PartnerFault>&) {
                           // This body is not wrapped in authorised, so it takes the mutex itself.
                           std::lock_guard lock(state->mutex);
                           res.set_content(state->model, "application/octet-stream");
                       }));

        // The pattern admits an empty id, so the route matches and avatarCheck refuses it with 404
        // instead of leaving it to the catch-all routes.
        server.Post(
            R"(/v2/user_avatars/delete/([^/]*))",
            handle(partner_endpoint::deleteAvatar, avatarCheck("/v2/user_avatars/delete/"),
                   authorised([state](const httplib::Request& req, httplib::Response& res,
                                      const std::optional<PartnerFault>&) {
                       state->deleted.push_back(*scanIdOf(req.target, "/v2/user_avatars/delete/"));
                       res.set_content(json{{"status", "deleted"}}.dump(), "application/json");
                   })));

        // Anything else is no route of the service.
        auto unknown = handle(
            "unknown",
            [](const RecordedRequest& r) -> Check {
                // Refuses every request that reaches it, with 404.
                return protocolError(404, "no " + r.method + " route " + r.path);
            },
            [](const httplib::Request&, httplib::Response&, const std::optional<PartnerFault>&) {});
        // Registered after every route; httplib tries a method's handlers in registration order,
        // so these catch only what no route above matched.
        server.Get(".*", unknown);
        server.Post(".*", unknown);
        server.Put(".*", unknown);
        server.Patch(".*", unknown);
        server.Delete(".*", unknown);
        server.Options(".*", unknown);

        // A handler that throws is a fault of the stand-in: say which.
        server.set_exception_handler(
            [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
                std::string what = "unknown";
                try {
                    // Rethrowing is how the exception's message is read; an exception of another
                    // kind keeps "unknown".
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                std::fprintf(stderr, "partner stand-in: %s %s threw: %s\n", req.method.c_str(),
                             req.path.c_str(), what.c_str());
                res.status = 500;
                res.set_content(detailBody("stand-in fault: " + what), "application/json");
            });

        // A requested port is bound exactly, and failure gives -1. Without one, bind_to_any_port
        // picks a free port.
        int requested = listener == production_.get() ? productionPort : alternatePort;
        if (requested > 0) {
            listener->port = server.bind_to_port("127.0.0.1", requested) ? requested : -1;
        } else {
            listener->port = server.bind_to_any_port("127.0.0.1");
        }
        // The server thread starts only when a port was bound; otherwise the listener serves
        // nothing.
        if (listener->port > 0) listener->thread = startHttpServer(server, listener->port);
    }
}

PartnerService::~PartnerService() {
    {
        std::lock_guard lock(state_->mutex);
        // Setting stopping and waking released before stopping the servers lets held answers
        // finish, so the joins below do not wait on them.
        state_->stopping = true;
    }
    state_->released.notify_all();
    for (auto* listener : {production_.get(), alternate_.get()}) {
        listener->server.stop();
        if (listener->thread.joinable()) listener->thread.join();
    }
    // Joins the storage listener's threads before protocol errors are read, so its refusals are
    // counted too.
    forms_.reset();
    // A test whose client spoke wrongly to the stand-in fails, whatever else it checked.
    const auto errors = protocolErrors();
    // Reported only inside a running test. Errors a test expected and took with takeProtocolErrors
    // or takeVerdict are no longer here.
    if (!errors.empty() && ::testing::UnitTest::GetInstance()->current_test_info()) {
        std::string list;
        for (const auto& error : errors) list += "\n  " + error;
        ADD_FAILURE() << "the partner stand-in refused " << errors.size()
                      << " request(s) as not the protocol's:" << list;
    }
}

std::string PartnerService::productionURL() const {
    return production_->baseURL();
}
std::string PartnerService::alternateURL() const {
    return alternate_->baseURL();
}
std::string PartnerService::storageURL() const {
    return "http://127.0.0.1:" + std::to_string(forms_->port);
}

RawAnswer sendRaw(const std::string& baseURL, const RawRequest& request) {
    RawAnswer answer;
    const std::string prefix = "http://127.0.0.1:";
    if (baseURL.rfind(prefix, 0) != 0) return answer;
    const int port = std::atoi(baseURL.c_str() + prefix.size());
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return answer;
    }
    std::string text = request.method + " " + request.target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
    // Without the flag no Content-Length is written, and closing the write side below is what ends
    // the body.
    if (request.contentLength)
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n" + request.body;
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (!request.contentLength) ::shutdown(client, SHUT_WR);  // the body ends here
    std::string data;
    char chunk[16384];
    ssize_t n;
    // Reads until the server closes, which the Connection: close header asks for.
    while ((n = ::recv(client, chunk, sizeof chunk, 0)) > 0)
        data.append(chunk, static_cast<size_t>(n));
    ::close(client);
    const size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    std::istringstream head(data.substr(0, headEnd));
    std::string line, version;
    std::getline(head, line);
    // The status is the second word of the status line; the version word is read and discarded.
    std::istringstream(line) >> version >> answer.status;
    readHeaderLines(head, answer.headers);
    answer.body = data.substr(headEnd + 4);
    return answer;
}

json PartnerService::settingsPatch() const {
    // Settings that point the app's partner hosts at both listeners and allow plain HTTP to
    // loopback.
    return {{"partner",
             {{"productionHost", productionURL()},
              {"alternateHost", alternateURL()},
              {"allowInsecureLoopback", true}}}};
}

std::vector<RecordedRequest> PartnerService::journal() const {
    std::lock_guard lock(state_->mutex);
    return state_->journal;
}

// Filters a copy of the journal, so the result does not change as more requests come in.
std::vector<RecordedRequest> PartnerService::requests(const std::string& endpoint) const {
    std::vector<RecordedRequest> found;
    for (auto& request : journal()) {
        if (request.endpoint == endpoint) found.push_back(request);
    }
    return found;
}

std::vector<std::string> PartnerService::endpointsInOrder() const {
    std::vector<std::string> names;
    for (auto& request : journal()) names.push_back(request.endpoint);
    return names;
}

void PartnerService::clearJournal() {
    std::lock_guard lock(state_->mutex);
    state_->journal.clear();
}

// stall limits a quiet spell, not the whole wait. With stall = 500 ms, an upload whose bytes keep
// arriving keeps the wait going, while 500 ms with neither new bytes nor new entries ends it.
bool PartnerService::waitForRequests(const std::string& endpoint, size_t count,
                                     std::chrono::milliseconds stall) const {
    std::unique_lock lock(state_->mutex);
    auto seen = [&] {
        return static_cast<size_t>(std::count_if(
            state_->journal.begin(), state_->journal.end(),
            [&](const RecordedRequest& request) { return request.endpoint == endpoint; }));
    };
    // What moves while a request comes in: its bytes, then its entry.
    auto progress = [&] { return std::make_pair(state_->bytesRead, state_->journal.size()); };
    auto last = progress();
    while (seen() < count) {
        // A timeout ends the wait only when nothing moved; a spurious wake or any progress loops
        // again with the new mark.
        if (state_->journaled.wait_for(lock, stall) == std::cv_status::timeout &&
            progress() == last)
            return seen() >= count;
        last = progress();
    }
    return true;
}

void PartnerService::setFault(const std::string& endpoint, PartnerFault fault) {
    std::lock_guard lock(state_->mutex);
    // Replaces any fault already set for this endpoint.
    state_->faults[endpoint] = std::move(fault);
}

void PartnerService::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void PartnerService::releaseHeldAnswers() {
    {
        std::lock_guard lock(state_->mutex);
        // Releases every answer held so far; a held fault taken after this waits for the next
        // release.
        ++state_->releaseGeneration;
    }
    state_->released.notify_all();
}

std::vector<std::string> PartnerService::protocolErrors() const {
    std::lock_guard lock(state_->mutex);
    return state_->protocolErrors;
}

std::vector<std::string> PartnerService::takeProtocolErrors() {
    std::lock_guard lock(state_->mutex);
    // Clears the errors as it returns them, so the destructor no longer fails the test for them.
    return std::exchange(state_->protocolErrors, {});
}

// Judges one request a test has just sent, for example with sendRaw. The result is empty when that
// request was journaled once and refused or taken as expected; otherwise it says what differed.
// Taking the errors clears them.
std::string PartnerService::takeVerdict(size_t journaledBefore, const RawAnswer& answer,
                                        bool refused) {
    const auto errors = takeProtocolErrors();
    const auto entries = journal();
    if (entries.size() != journaledBefore + 1)
        return "journaled " + std::to_string(entries.size() - journaledBefore) + " requests";
    const auto& seen = entries.back();
    if (!refused) {
        if (!errors.empty()) return "refused: " + errors.front();
        if (seen.protocolError) return "journaled as refused: " + *seen.protocolError;
        return "";
    }
    // A refusal must raise exactly one protocol error, and the answer's detail must equal the
    // reason journaled.
    if (errors.size() != 1) return std::to_string(errors.size()) + " protocol errors";
    if (!seen.protocolError) return "journaled as taken";
    const auto detail = nlohmann::json::parse(answer.body, nullptr, false);
    const std::string said = detail.is_object() ? detail.value("detail", "") : "";
    if (said != *seen.protocolError)
        return "answered \"" + said + "\" but recorded \"" + *seen.protocolError + "\"";
    return "";
}

std::string PartnerService::createRecorderScan(std::optional<std::string> id) {
    std::lock_guard lock(state_->mutex);
    // A given id is used as is; a generated one shares nextId with avatars.
    std::string scanId =
        id ? *id : "rscan-" + std::to_string(state_->nextId++) + "-" + randomHex(6);
    state_->scans[scanId].recorder = true;
    return scanId;
}

std::pair<std::string, std::string> PartnerService::createAvatar(
    std::optional<std::string> avatarId, std::optional<std::string> scanId) {
    std::lock_guard lock(state_->mutex);
    return makeAvatar(*state_, std::move(avatarId), std::move(scanId));
}

void PartnerService::markUploaded(const std::string& scanId, const std::string& etag) {
    std::lock_guard lock(state_->mutex);
    // Sets only the ETag, so upload done can be tested without an archive having been uploaded.
    state_->scans[scanId].etag = etag;
}

void PartnerService::markUploadDone(const std::string& scanId) {
    std::lock_guard lock(state_->mutex);
    state_->scans[scanId].uploadDone = true;
}

void PartnerService::markRun(const std::string& scanId) {
    std::lock_guard lock(state_->mutex);
    // Marks upload done too, so the scan looks as though every step before run has passed.
    state_->scans[scanId].uploadDone = true;
    state_->scans[scanId].ran = true;
}

std::vector<std::pair<std::string, std::string>> PartnerService::issuedFields(
    const std::string& scanId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->scans.find(scanId);
    if (it == state_->scans.end()) return {};
    return it->second.fields;
}

std::optional<std::string> PartnerService::issuedEtag(const std::string& scanId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->scans.find(scanId);
    if (it == state_->scans.end()) return std::nullopt;
    return it->second.etag;
}

void PartnerService::scriptStatuses(const std::string& avatarId, std::vector<json> statuses) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[avatarId] = std::move(statuses);
    // Resets the poll count, so the script starts again from its first status.
    state_->polls[avatarId] = 0;
}

void PartnerService::setRunStatus(json status) {
    std::lock_guard lock(state_->mutex);
    state_->runStatus = std::move(status);
}

void PartnerService::setModelBytes(std::string bytes) {
    std::lock_guard lock(state_->mutex);
    state_->model = std::move(bytes);
}

std::string PartnerService::modelBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->model;
}

std::optional<std::string> PartnerService::uploadedArchive(const std::string& scanId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->uploads.find(scanId);
    if (it == state_->uploads.end()) return std::nullopt;
    return it->second;
}

bool PartnerService::isRegistered(const std::string& email) const {
    std::lock_guard lock(state_->mutex);
    return state_->accounts.count(email) > 0;
}

void PartnerService::registerAccount(const std::string& email, const std::string& password) {
    std::lock_guard lock(state_->mutex);
    // Overwrites the password of an account that already exists.
    state_->accounts[email] = password;
}

std::vector<std::string> PartnerService::issuedAccessTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->issuedTokens;
}

std::vector<std::string> PartnerService::deletedAvatars() const {
    std::lock_guard lock(state_->mutex);
    return state_->deleted;
}

}  // namespace korvane::test
