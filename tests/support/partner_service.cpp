#include "tests/support/partner_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace korvane::test {

using nlohmann::json;

namespace {

std::string randomHex(size_t length) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char* kHex = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kHex[random() % 16];
    return text;
}

std::string detailBody(const std::string& detail) {
    return json{{"detail", detail}}.dump();
}

}  // namespace

std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

PartnerFault PartnerFault::answer(int status, std::string body, int times) {
    return {.status = status, .body = std::move(body), .remaining = times};
}

PartnerFault PartnerFault::dropped(int times) {
    return {.dropConnection = true, .remaining = times};
}

PartnerFault PartnerFault::delayed(std::chrono::milliseconds delay, int times) {
    return {.delay = delay, .remaining = times};
}

PartnerFault PartnerFault::missingEtag(int times) {
    return {.omitEtag = true, .remaining = times};
}

PartnerFault PartnerFault::lowercaseEtagName(int times) {
    return {.lowercaseEtag = true, .remaining = times};
}

PartnerFault PartnerFault::chunkedAnswer(int status, std::string body, int times) {
    return {.status = status, .body = std::move(body), .chunked = true, .remaining = times};
}

PartnerFault PartnerFault::heldAnswer(int times) {
    return {.held = true, .remaining = times};
}

struct PartnerService::State {
    mutable std::mutex mutex;
    std::vector<RecordedRequest> journal;
    std::map<std::string, PartnerFault> faults;
    std::map<std::string, std::string> accounts;  // e-mail → password
    std::map<std::string, std::string> tokens;    // access token → e-mail
    std::vector<std::string> issuedTokens;
    std::map<std::string, std::string> scanOfAvatar;
    std::map<std::string, std::string> avatarOfScan;
    std::map<std::string, std::string> uploads;  // scan id → archive bytes
    std::map<std::string, std::vector<json>> scripts;
    std::map<std::string, size_t> polls;
    std::vector<std::string> deleted;
    json runStatus = json{{"status", "calc_queued"}, {"eta_minutes", 0.0005}};
    std::string model;
    int nextId = 1;
    // Recorder scans: no account needed; what their last upload start and upload issued.
    std::set<std::string> openScans;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> issuedFields;
    std::map<std::string, std::string> issuedEtags;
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
        if (it->second.remaining > 0 && --it->second.remaining == 0) faults.erase(it);
        return fault;
    }
};

struct PartnerService::Listener {
    std::string name;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port); }
};

namespace {

using StatePtr = std::shared_ptr<PartnerService::State>;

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
    for (const auto& [key, value] : req.params) recorded.query.emplace_back(key, value);
    for (const auto& [key, value] : req.headers) {
        // The transport's own fields are left out; what the app set stays.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
            key == "LOCAL_PORT")
            continue;
        recorded.headers.add(key, value);
    }
    recorded.body = req.body;
    return recorded;
}

// Waits while a fault holds the answer back.
void waitIfHeld(const StatePtr& state, const std::optional<PartnerFault>& fault) {
    if (!fault || !fault->held) return;
    // A release that came after the request was taken, even before this wait began, lets it go.
    std::unique_lock lock(state->mutex);
    const int generation = fault->heldSince;
    state->released.wait(lock,
                         [&] { return state->stopping || state->releaseGeneration != generation; });
}

// Applies a fault's hold, delay, status, body, chunking and dropped connection; true when it
// answered.
bool applyFault(const StatePtr& state, const std::optional<PartnerFault>& fault,
                httplib::Response& res) {
    if (!fault) return false;
    waitIfHeld(state, fault);
    if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    if (fault->dropConnection) {
        // Promise a body, then give up: the client sees the connection break mid-answer.
        res.status = 200;
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The scan id of a scan route: the raw path segment after the route's prefix, decoded. None
// when the raw address holds more than one segment there (an unescaped "/").
std::optional<std::string> scanIdOf(const std::string& target, const std::string& prefix) {
    std::string raw = target.substr(0, target.find('?'));
    if (raw.rfind(prefix, 0) != 0) return std::nullopt;
    raw = raw.substr(prefix.size());
    if (raw.empty() || raw.find('/') != std::string::npos) return std::nullopt;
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
    if (decoded == "." || decoded == "..") return std::nullopt;
    return decoded;
}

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
    if (type.rfind(typePrefix, 0) != 0) return "content type: " + type;
    const std::string boundary = type.substr(typePrefix.size());
    if (!isUUIDText(boundary)) return "boundary is not an upper-case UUID: " + boundary;
    if (headers.value("Content-Length") != std::to_string(body.size()))
        return "Content-Length does not match the body";
    const std::string crlf = "\r\n";
    const std::string line = "--" + boundary + crlf;
    size_t at = 0;
    auto expect = [&](const std::string& text, const std::string& what) -> bool {
        if (body.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        (void)what;
        return true;
    };
    if (!expect(line, "opening boundary")) return "no opening boundary";
    for (const auto& [name, value] : fields) {
        const std::string header = "Content-Disposition: form-data; name=\"" + name + "\"" + crlf +
                                   "Content-Type: text/plain;charset=UTF-8" + crlf + crlf;
        if (!expect(header, name)) return "field \"" + name + "\": wrong header or order";
        if (!expect(value + crlf, name)) return "field \"" + name + "\": wrong value";
        if (!expect(line, name)) return "field \"" + name + "\": no boundary after it";
        parts.push_back({name, "", "text/plain;charset=UTF-8", value});
    }
    const std::string fileHeader = "Content-Disposition: form-data; name=\"file\"" + crlf + crlf;
    if (!expect(fileHeader, "file")) return "no file part where expected";
    const std::string closing = crlf + "--" + boundary + "--" + crlf;
    if (body.size() < at + closing.size() ||
        body.compare(body.size() - closing.size(), closing.size(), closing) != 0)
        return "no closing boundary at the end";
    parts.push_back({"file", "", "", body.substr(at, body.size() - closing.size() - at)});
    return std::nullopt;
}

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
        if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return fields;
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
    std::vector<std::thread> connections;

    explicit FormListener(StatePtr shared) : state(std::move(shared)) {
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
                int client = ::accept(socket, nullptr, nullptr);
                if (client < 0) return;  // the listener was shut down
                std::lock_guard lock(mutex);
                connections.emplace_back([this, client] {
                    serve(client);
                    ::close(client);
                });
            }
        });
    }

    ~FormListener() {
        if (socket >= 0) {
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
        if (acceptor.joinable()) acceptor.join();
        std::lock_guard lock(mutex);
        for (auto& connection : connections) connection.join();
    }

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
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) return;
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
            requestLine >> recorded.method >> recorded.target >> version;
        }
        recorded.path = recorded.target.substr(0, recorded.target.find('?'));
        if (auto q = recorded.target.find('?'); q != std::string::npos)
            recorded.rawQuery = recorded.target.substr(q + 1);
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            recorded.headers.add(line.substr(0, colon), value);
        }
        recorded.body = data.substr(headEnd + 4);
        const auto declared = recorded.headers.value("Content-Length");
        if (!declared) {
            answer(client, 411, detailBody("a form needs its length"));
            return;
        }
        const size_t length = std::stoul(*declared);
        while (recorded.body.size() < length) {
            ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            recorded.body.append(chunk, static_cast<size_t>(n));
        }

        std::optional<PartnerFault> fault;
        std::optional<std::string> scanId = scanIdOf(recorded.target, "/upload/");
        {
            std::lock_guard lock(state->mutex);
            if (recorded.method != "POST") {
                recorded.formProblem = "not a POST";
            } else if (!scanId) {
                recorded.formProblem = "not one path segment";
            } else if (auto issued = state->issuedFields.find(*scanId);
                       issued == state->issuedFields.end()) {
                recorded.formProblem = "no upload start for this scan";
            } else {
                recorded.formProblem = checkArchiveForm(recorded.headers, recorded.body,
                                                        issued->second, recorded.parts);
            }
            state->journal.push_back(recorded);
            fault = state->takeFault(partner_endpoint::scanUploadData);
        }
        if (fault) {
            waitIfHeld(state, fault);
            if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
            if (fault->dropConnection) {
                sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n{");
                return;
            }
            if (fault->status || fault->body) {
                answer(client, fault->status.value_or(200), fault->body.value_or(""));
                return;
            }
        }
        if (recorded.formProblem) {
            answer(client, 400, detailBody(*recorded.formProblem));
            return;
        }
        const std::string etag = "\"" + randomHex(32) + "\"";
        {
            std::lock_guard lock(state->mutex);
            state->uploads[*scanId] = recorded.parts.back().content;
            state->issuedEtags[*scanId] = etag;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        if (!fault || !fault->omitEtag)
            headers.emplace_back(fault && fault->lowercaseEtag ? "etag" : "ETag", etag);
        answer(client, 204, "", headers);
    }
};

std::string PartnerService::timeText(std::chrono::system_clock::time_point time) {
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), ".%03lld", static_cast<long long>(millis % 1000));
    return std::string(text) + fraction;
}

PartnerService::PartnerService(int productionPort, int alternatePort)
    : state_(std::make_shared<State>()),
      forms_(std::make_unique<FormListener>(state_)),
      production_(std::make_unique<Listener>()),
      alternate_(std::make_unique<Listener>()) {
    state_->model = partnerModelFixture();
    state_->formPort = forms_->port;
    production_->name = "production";
    alternate_->name = "alternate";
    for (auto* listener : {production_.get(), alternate_.get()}) {
        StatePtr state = state_;
        auto& server = listener->server;
        const std::string name = listener->name;
        Listener* self = listener;

        // Records the request, then lets a fault answer in place of the endpoint.
        auto handle = [state, name](const std::string& endpoint, auto body) {
            return
                [state, name, endpoint, body](const httplib::Request& req, httplib::Response& res) {
                    std::optional<PartnerFault> fault;
                    {
                        std::lock_guard lock(state->mutex);
                        state->journal.push_back(record(name, endpoint, req));
                        fault = state->takeFault(endpoint);
                    }
                    if (applyFault(state, fault, res)) return;
                    body(req, res, fault);
                };
        };
        // Endpoints behind a bearer token answer 401 without a known one.
        auto authorised = [state](auto body) {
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

        server.Post(
            "/v1/users/register",
            handle(partner_endpoint::registerUser, [state](const httplib::Request& req,
                                                           httplib::Response& res,
                                                           const std::optional<PartnerFault>&) {
                auto body = json::parse(req.body, nullptr, false);
                if (!body.is_object() || !body.contains("email") || !body["email"].is_string() ||
                    !body.contains("password") || !body["password"].is_string()) {
                    res.status = 422;
                    res.set_content(detailBody("VALIDATION_ERROR"), "application/json");
                    return;
                }
                std::lock_guard lock(state->mutex);
                std::string email = body["email"];
                if (state->accounts.count(email)) {
                    res.status = 400;
                    res.set_content(detailBody("REGISTER_USER_ALREADY_EXISTS"), "application/json");
                    return;
                }
                state->accounts[email] = body["password"];
                res.status = 201;
                res.set_content(json{{"id", randomHex(8)}, {"email", email}}.dump(),
                                "application/json");
            }));

        server.Post(
            "/v1/users/login/jwt",
            handle(partner_endpoint::login, [state](const httplib::Request& req,
                                                    httplib::Response& res,
                                                    const std::optional<PartnerFault>&) {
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

        server.Post(
            "/v1/users/refresh/jwt",
            handle(partner_endpoint::refreshToken,
                   authorised([](const httplib::Request&, httplib::Response& res,
                                 const std::optional<PartnerFault>&) {
                       res.set_content(json{{"detail", "not used"}}.dump(), "application/json");
                   })));

        server.Post(
            "/v2/user_avatars/init",
            handle(partner_endpoint::avatarInit,
                   authorised([state](const httplib::Request&, httplib::Response& res,
                                      const std::optional<PartnerFault>&) {
                       int id = state->nextId++;
                       std::string avatarId = "avatar-" + std::to_string(id) + "-" + randomHex(6);
                       std::string scanId = "scan-" + std::to_string(id) + "-" + randomHex(6);
                       state->scanOfAvatar[avatarId] = scanId;
                       state->avatarOfScan[scanId] = avatarId;
                       res.set_content(
                           json{{"id", avatarId}, {"scan_id", scanId}, {"status", "inited"}}.dump(),
                           "application/json");
                   })));

        // Scan routes: a recorder scan needs no account; any other needs the bearer token.
        auto scanRoute = [state](const std::string& prefix, auto body) {
            return [state, prefix, body](const httplib::Request& req, httplib::Response& res,
                                         const std::optional<PartnerFault>& fault) {
                std::lock_guard lock(state->mutex);
                auto scanId = scanIdOf(req.target, prefix);
                if (!scanId) {
                    res.status = 404;
                    res.set_content(detailBody("Not Found"), "application/json");
                    return;
                }
                const bool open = state->openScans.count(*scanId) > 0;
                if (!open && !bearerAccount(state, req)) {
                    res.status = 401;
                    res.set_content(detailBody("Unauthorized"), "application/json");
                    return;
                }
                body(req, res, fault, *scanId, open);
            };
        };

        server.Post(
            R"(/v2/scans/upload_start/(.+))",
            handle(partner_endpoint::scanUploadStart,
                   scanRoute("/v2/scans/upload_start/",
                             [state, self](const httplib::Request&, httplib::Response& res,
                                           const std::optional<PartnerFault>&,
                                           const std::string& scanId, bool open) {
                                 std::string signature = randomHex(32);
                                 std::string escaped = platform::net::percentEncoded(scanId);
                                 nlohmann::ordered_json params;
                                 if (open) {
                                     // Not in name order, and one value that is not text.
                                     params["key"] = "scans/" + scanId + ".zip";
                                     params["x-goog-algorithm"] = "GOOG4-RSA-SHA256";
                                     params["policy"] = randomHex(16);
                                     params["x-goog-signature"] = signature;
                                     params["success_action_status"] = 204;
                                     auto& issued = state->issuedFields[scanId];
                                     issued.clear();
                                     for (const auto& [name, value] : params.items())
                                         issued.emplace_back(name, value.is_string()
                                                                       ? value.get<std::string>()
                                                                       : value.dump());
                                 } else {
                                     params["key"] = "scans/" + scanId + ".zip";
                                     params["policy"] = randomHex(16);
                                     params["x-goog-signature"] = signature;
                                 }
                                 nlohmann::ordered_json answer;
                                 const std::string storage =
                                     open ? "http://127.0.0.1:" + std::to_string(state->formPort)
                                          : self->baseURL();
                                 answer["url"] = storage + "/upload/" + escaped +
                                                 "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-"
                                                 "Signature=" +
                                                 signature;
                                 answer["params"] = params;
                                 res.set_content(answer.dump(), "application/json");
                             })));

        server.Put(R"(/upload/([^/]+))", [state, name](const httplib::Request& req,
                                                       httplib::Response& res,
                                                       const httplib::ContentReader& reader) {
            RecordedRequest recorded = record(name, partner_endpoint::scanUploadData, req);
            if (req.is_multipart_form_data()) {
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
            std::string scanId = req.matches[1];
            {
                std::lock_guard lock(state->mutex);
                for (const auto& part : recorded.parts) {
                    if (part.name == "file") state->uploads[scanId] = part.content;
                }
                state->journal.push_back(recorded);
                fault = state->takeFault(partner_endpoint::scanUploadData);
            }
            if (fault && (fault->dropConnection || fault->status || fault->body ||
                          fault->delay.count() > 0 || fault->held)) {
                if (applyFault(state, fault, res)) return;
            }
            const std::string etag = "\"" + randomHex(32) + "\"";
            if (!fault || !fault->omitEtag)
                res.set_header(fault && fault->lowercaseEtag ? "etag" : "ETag", etag);
            res.status = 200;
        });

        server.Post(
            R"(/v2/scans/upload_done/(.+))",
            handle(
                partner_endpoint::scanUploadDone,
                scanRoute("/v2/scans/upload_done/", [state](const httplib::Request& req,
                                                            httplib::Response& res,
                                                            const std::optional<PartnerFault>&,
                                                            const std::string& scanId, bool open) {
                    if (!req.has_param("etag")) {
                        res.status = 422;
                        res.set_content(detailBody("MISSING_ETAG"), "application/json");
                        return;
                    }
                    auto issued = state->issuedEtags.find(scanId);
                    if (open && (issued == state->issuedEtags.end() ||
                                 issued->second != req.get_param_value("etag"))) {
                        res.status = 409;
                        res.set_content(detailBody("ETAG_MISMATCH"), "application/json");
                        return;
                    }
                    res.set_content(json{{"status", "upload_done"}}.dump(), "application/json");
                })));

        server.Post(
            R"(/v2/scans/run/(.+))",
            handle(
                partner_endpoint::scanRun,
                scanRoute("/v2/scans/run/", [state](const httplib::Request&, httplib::Response& res,
                                                    const std::optional<PartnerFault>&,
                                                    const std::string& scanId, bool open) {
                    json status = state->runStatus;
                    if (open) {
                        // A whole scan record, dates in the record's own form.
                        if (!status.contains("id")) status["id"] = scanId;
                        if (!status.contains("vendor_id")) status["vendor_id"] = "vendor-recorder";
                        if (!status.contains("created_at"))
                            status["created_at"] = "2026-12-14T10:20:30.123456";
                    } else if (!status.contains("created_at")) {
                        status["created_at"] = timeText(std::chrono::system_clock::now());
                    }
                    res.set_content(status.dump(), "application/json");
                })));

        server.Post(
            R"(/v2/user_avatars/scan/([^/]+))",
            handle(partner_endpoint::scanCheck,
                   authorised([state](const httplib::Request& req, httplib::Response& res,
                                      const std::optional<PartnerFault>&) {
                       std::string avatarId = req.matches[1];
                       size_t poll = state->polls[avatarId]++;
                       json status;
                       auto script = state->scripts.find(avatarId);
                       if (script != state->scripts.end() && !script->second.empty()) {
                           status = script->second[std::min(poll, script->second.size() - 1)];
                       } else if (poll == 0) {
                           status = {{"status", "calc_processing"}, {"eta_minutes", 0.0005}};
                       } else {
                           status = {{"status", "calc_ok"}, {"eta_minutes", 0}};
                       }
                       auto now = std::chrono::system_clock::now();
                       if (!status.contains("created_at")) {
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
                   authorised([state, self](const httplib::Request& req, httplib::Response& res,
                                            const std::optional<PartnerFault>&) {
                       std::string avatarId = req.matches[1];
                       json answer{{"url", self->baseURL() + "/models/" + avatarId +
                                               ".fbx?X-Goog-Signature=" + randomHex(32)},
                                   {"scan_id", state->scanOfAvatar[avatarId]},
                                   {"status", "calc_ok"}};
                       res.set_content(answer.dump(), "application/json");
                   })));

        server.Get(R"(/models/([^/]+))",
                   handle(partner_endpoint::download,
                          [state](const httplib::Request&, httplib::Response& res,
                                  const std::optional<PartnerFault>&) {
                              std::lock_guard lock(state->mutex);
                              res.set_content(state->model, "application/octet-stream");
                          }));

        server.Post(
            R"(/v2/user_avatars/delete/([^/]*))",
            handle(partner_endpoint::deleteAvatar,
                   authorised([state](const httplib::Request& req, httplib::Response& res,
                                      const std::optional<PartnerFault>&) {
                       state->deleted.push_back(req.matches[1]);
                       res.set_content(json{{"status", "deleted"}}.dump(), "application/json");
                   })));

        // A handler that throws is a fault of the stand-in: say which.
        server.set_exception_handler(
            [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
                std::string what = "unknown";
                try {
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

        int requested = listener == production_.get() ? productionPort : alternatePort;
        if (requested > 0) {
            listener->port = server.bind_to_port("127.0.0.1", requested) ? requested : -1;
        } else {
            listener->port = server.bind_to_any_port("127.0.0.1");
        }
        if (listener->port > 0) {
            listener->thread = std::thread([&server] { server.listen_after_bind(); });
        }
    }
    for (auto* listener : {production_.get(), alternate_.get()}) {
        if (listener->port <= 0) continue;
        while (!listener->server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

PartnerService::~PartnerService() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    for (auto* listener : {production_.get(), alternate_.get()}) {
        listener->server.stop();
        if (listener->thread.joinable()) listener->thread.join();
    }
    forms_.reset();
}

std::string PartnerService::productionURL() const {
    return production_->baseURL();
}
std::string PartnerService::alternateURL() const {
    return alternate_->baseURL();
}

json PartnerService::settingsPatch() const {
    return {{"partner",
             {{"productionHost", productionURL()},
              {"alternateHost", alternateURL()},
              {"allowInsecureLoopback", true}}}};
}

std::vector<RecordedRequest> PartnerService::journal() const {
    std::lock_guard lock(state_->mutex);
    return state_->journal;
}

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

void PartnerService::setFault(const std::string& endpoint, PartnerFault fault) {
    std::lock_guard lock(state_->mutex);
    state_->faults[endpoint] = std::move(fault);
}

void PartnerService::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void PartnerService::releaseHeldAnswers() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->releaseGeneration;
    }
    state_->released.notify_all();
}

std::string PartnerService::createRecorderScan(std::optional<std::string> id) {
    std::lock_guard lock(state_->mutex);
    std::string scanId =
        id ? *id : "rscan-" + std::to_string(state_->nextId++) + "-" + randomHex(6);
    state_->openScans.insert(scanId);
    return scanId;
}

std::vector<std::pair<std::string, std::string>> PartnerService::issuedFields(
    const std::string& scanId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->issuedFields.find(scanId);
    if (it == state_->issuedFields.end()) return {};
    return it->second;
}

std::optional<std::string> PartnerService::issuedEtag(const std::string& scanId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->issuedEtags.find(scanId);
    if (it == state_->issuedEtags.end()) return std::nullopt;
    return it->second;
}

void PartnerService::scriptStatuses(const std::string& avatarId, std::vector<json> statuses) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[avatarId] = std::move(statuses);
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
