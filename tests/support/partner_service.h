#pragma once
// PartnerService: a local stand-in of the partner avatar service. Two listeners on
// 127.0.0.1 (ephemeral ports unless given) stand for the production and the alternate host;
// both serve the same accounts and avatars. It speaks the whole wire protocol: register,
// login, token refresh, avatar init, upload start with a presigned upload address on the
// same listener, the multipart upload, upload done, run, scripted scan statuses, model
// address, model download and delete. Every request is kept in a journal; a fault table
// per endpoint changes answers (status, body, a missing or lower-case Etag, a delay, a
// dropped connection, a body sent in chunks, an answer held back until released).
//
// It is strict: a request that differs from what the client must send (method, path, query
// items, the device and account headers, the body's shape, or a step out of order: upload
// before upload start, upload done before an accepted upload or with another Etag, run
// before upload done, an id the service never issued) is answered 400, 404 or 409 and
// recorded as a protocol error, before any fault applies. A stand-in destroyed inside a test
// with protocol errors nobody took (takeProtocolErrors) fails that test, so every test that
// talks to it also checks the wire. A request without a token where one is needed is not a
// protocol error: it is answered 401, as the service does.
//
// Scans made with createRecorderScan() speak the scan recorder's side of the protocol: their
// upload start, upload done and run need no account and carry no account or device header and
// the body "{}", their scan id is taken from the raw address as one escaped path segment, the
// presigned form fields come in a fixed order that is not alphabetical, and the archive is
// POSTed as a multipart form that is checked byte by byte (boundary, each field's part in the
// issued order, the file part, the closing boundary, the length, the fixed headers). Those
// forms go to a listener of their own that reads requests as raw bytes (a general HTTP server
// would take the form apart).

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/http_message.h"
#include "tests/support/progress_wait.h"

namespace korvane::test {

// Endpoint names, as the journal and the fault table use them.
namespace partner_endpoint {
inline const std::string registerUser = "register";
inline const std::string login = "login";
inline const std::string refreshToken = "refreshToken";
inline const std::string avatarInit = "avatarInit";
inline const std::string scanUploadStart = "scanUploadStart";
inline const std::string scanUploadData = "scanUploadData";
inline const std::string scanUploadDone = "scanUploadDone";
inline const std::string scanRun = "scanRun";
inline const std::string scanCheck = "scanCheck";
inline const std::string avatarGetModel = "avatarGetModel";
inline const std::string download = "download";
inline const std::string deleteAvatar = "delete";
}  // namespace partner_endpoint

struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string listener;  // "production" or "alternate"
    std::string endpoint;  // one of partner_endpoint, or "unknown"
    std::string method;
    std::string path;
    std::string target;                                      // path and query as sent
    std::string rawQuery;                                    // as sent, without "?"
    std::vector<std::pair<std::string, std::string>> query;  // decoded
    platform::net::HeaderMap headers;
    std::string body;
    std::vector<RecordedPart> parts;  // multipart bodies, in their order
    // Why the request was refused as not the protocol's, when it was.
    std::optional<std::string> protocolError;

    std::optional<std::string> queryValue(const std::string& name) const;
};

struct PartnerFault {
    // With either set, the endpoint answers this instead (status 200, body empty by default).
    std::optional<int> status = std::nullopt;
    std::optional<std::string> body = std::nullopt;
    bool omitEtag = false;       // the upload answers without an Etag header
    bool lowercaseEtag = false;  // the upload names it "etag"
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;  // the answer breaks off after its headers
    bool chunked = false;         // the body goes out in small chunks
    bool held = false;            // no answer until releaseHeldAnswers() or the stand-in stops
    int heldSince = 0;            // the release count when the request came (set by the stand-in)
    int remaining = -1;           // how many requests it applies to; -1: all

    static PartnerFault answer(int status, std::string body, int times = -1);
    static PartnerFault dropped(int times = -1);
    static PartnerFault delayed(std::chrono::milliseconds delay, int times = -1);
    static PartnerFault missingEtag(int times = -1);
    static PartnerFault lowercaseEtagName(int times = -1);
    static PartnerFault chunkedAnswer(int status, std::string body, int times = -1);
    static PartnerFault heldAnswer(int times = -1);
};

struct RawAnswer;

class PartnerService {
  public:
    // Ports 0: ephemeral.
    explicit PartnerService(int productionPort = 0, int alternatePort = 0);
    ~PartnerService();
    PartnerService(const PartnerService&) = delete;
    PartnerService& operator=(const PartnerService&) = delete;

    std::string productionURL() const;
    std::string alternateURL() const;
    // Where recorder scans post their archive form.
    std::string storageURL() const;
    // The settings patch that points the app at this stand-in (and allows http to it).
    nlohmann::json settingsPatch() const;

    std::vector<RecordedRequest> journal() const;
    std::vector<RecordedRequest> requests(const std::string& endpoint) const;
    std::vector<std::string> endpointsInOrder() const;
    void clearJournal();
    // Waits until the journal holds at least `count` requests of `endpoint`: true when it does.
    // A request is journaled (and checked against what the service issued) once the stand-in
    // has read it whole, which can come after its client gave up waiting for the answer; a
    // test that counts such requests, or issues something new they would be checked against,
    // waits here first. Gives up once the stand-in has taken in no byte and journaled nothing
    // for `stall`.
    bool waitForRequests(const std::string& endpoint, size_t count,
                         std::chrono::milliseconds stall = kStallLimit) const;

    void setFault(const std::string& endpoint, PartnerFault fault);
    void clearFaults();
    // Lets every held answer go (they answer as if not held).
    void releaseHeldAnswers();

    // The protocol errors recorded so far, each as "<method> <target> (<endpoint>): <why>".
    std::vector<std::string> protocolErrors() const;
    // Answers them and forgets them: for a test that sends wrong requests on purpose.
    std::vector<std::string> takeProtocolErrors();
    // For a test that sends one request on purpose: takes the protocol errors it caused and
    // says what is wrong with how the stand-in took it, or "" when it took it as expected:
    // journaled exactly once after `journaledBefore` entries and, when `refused`, recorded
    // as one protocol error whose reason is the answer's "detail"; else no error at all.
    std::string takeVerdict(size_t journaledBefore, const RawAnswer& answer, bool refused);

    // A scan as the recorder's host makes it with its own account: the recorder's requests
    // for it need no token. With an id given, that id is used as it stands.
    std::string createRecorderScan(std::optional<std::string> id = std::nullopt);
    // The form fields issued to the scan's last upload start, in their order.
    std::vector<std::pair<std::string, std::string>> issuedFields(const std::string& scanId) const;
    // The Etag answered to the scan's last accepted archive upload.
    std::optional<std::string> issuedEtag(const std::string& scanId) const;

    // An avatar and its scan as avatar init makes them, for a test that starts later in the
    // road: {avatar id, scan id}. Ids given are used as they stand.
    std::pair<std::string, std::string> createAvatar(std::optional<std::string> avatarId = {},
                                                     std::optional<std::string> scanId = {});
    // Moves a scan as far as an accepted upload answered with this Etag (a test that resumes
    // at upload done), as far as upload done (one that resumes at run), or as far as run (one
    // that asks for the model).
    void markUploaded(const std::string& scanId, const std::string& etag);
    void markUploadDone(const std::string& scanId);
    void markRun(const std::string& scanId);

    // Statuses answered, one per poll, for an avatar (the last one repeats); the avatar is
    // known from then on. Without a script: "calc_processing" with a tiny eta, then "calc_ok".
    void scriptStatuses(const std::string& avatarId, std::vector<nlohmann::json> statuses);
    // The answer of every run; created_at is filled with the current time when absent.
    void setRunStatus(nlohmann::json status);

    // What the download serves.
    void setModelBytes(std::string bytes);
    std::string modelBytes() const;
    // The archive uploaded for a scan id, when one arrived.
    std::optional<std::string> uploadedArchive(const std::string& scanId) const;

    bool isRegistered(const std::string& email) const;
    void registerAccount(const std::string& email, const std::string& password);
    std::vector<std::string> issuedAccessTokens() const;
    std::vector<std::string> deletedAvatars() const;

    // The time text form of the service: UTC with milliseconds and no zone.
    static std::string timeText(std::chrono::system_clock::time_point time);

    // Kept in the implementation file; named here so its helpers can share them.
    struct State;
    struct Listener;
    struct FormListener;

  private:
    std::shared_ptr<State> state_;
    std::unique_ptr<FormListener> forms_;
    std::unique_ptr<Listener> production_;
    std::unique_ptr<Listener> alternate_;
};

// A request written byte for byte, for tests that send what no client would: the method,
// target and headers as given, then "Content-Length" (unless left out) and
// "Connection: close", then the body.
struct RawRequest {
    std::string method = {};
    std::string target = {};
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    bool contentLength = true;
};
struct RawAnswer {
    int status = 0;  // 0: no answer
    platform::net::HeaderMap headers;
    std::string body;
};
// Sends it to a base address "http://127.0.0.1:<port>" and reads the answer to its end.
RawAnswer sendRaw(const std::string& baseURL, const RawRequest& request);

// The model file the stand-in serves: the preset avatar from resources when there is one,
// else a small generated skinned FBX (ASCII) fixture.
std::string partnerModelFixture();

}  // namespace korvane::test
