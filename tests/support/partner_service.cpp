#include "tests/support/partner_service.h"

#include <httplib.h>

#include <atomic>
#include <ctime>
#include <random>
#include <thread>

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
    PartnerFault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.remaining = times;
    return fault;
}

PartnerFault PartnerFault::dropped(int times) {
    PartnerFault fault;
    fault.dropConnection = true;
    fault.remaining = times;
    return fault;
}

PartnerFault PartnerFault::delayed(std::chrono::milliseconds delay, int times) {
    PartnerFault fault;
    fault.delay = delay;
    fault.remaining = times;
    return fault;
}

PartnerFault PartnerFault::missingEtag(int times) {
    PartnerFault fault;
    fault.omitEtag = true;
    fault.remaining = times;
    return fault;
}

PartnerFault PartnerFault::lowercaseEtagName(int times) {
    PartnerFault fault;
    fault.lowercaseEtag = true;
    fault.remaining = times;
    return fault;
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

    // Takes the fault of an endpoint for one request, counting it down.
    std::optional<PartnerFault> takeFault(const std::string& endpoint) {
        auto it = faults.find(endpoint);
        if (it == faults.end()) return std::nullopt;
        PartnerFault fault = it->second;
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

// Applies a fault's delay, status, body and dropped connection; true when it answered.
bool applyFault(const std::optional<PartnerFault>& fault, httplib::Response& res) {
    if (!fault) return false;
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
        res.set_content(fault->body.value_or(""), "application/json");
        return true;
    }
    return false;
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
      production_(std::make_unique<Listener>()),
      alternate_(std::make_unique<Listener>()) {
    state_->model = partnerModelFixture();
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
                    if (applyFault(fault, res)) return;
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

        server.Post(
            R"(/v2/scans/upload_start/([^/]+))",
            handle(partner_endpoint::scanUploadStart,
                   authorised([self](const httplib::Request& req, httplib::Response& res,
                                     const std::optional<PartnerFault>&) {
                       std::string scanId = req.matches[1];
                       std::string signature = randomHex(32);
                       json answer{
                           {"url",
                            self->baseURL() + "/upload/" + scanId +
                                "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Signature=" + signature},
                           {"params",
                            {{"key", "scans/" + scanId + ".zip"},
                             {"policy", randomHex(16)},
                             {"x-goog-signature", signature}}}};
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
                          fault->delay.count() > 0)) {
                if (applyFault(fault, res)) return;
            }
            const std::string etag = "\"" + randomHex(32) + "\"";
            if (!fault || !fault->omitEtag)
                res.set_header(fault && fault->lowercaseEtag ? "etag" : "ETag", etag);
            res.status = 200;
        });

        server.Post(
            R"(/v2/scans/upload_done/([^/]+))",
            handle(partner_endpoint::scanUploadDone,
                   authorised([](const httplib::Request& req, httplib::Response& res,
                                 const std::optional<PartnerFault>&) {
                       if (!req.has_param("etag")) {
                           res.status = 422;
                           res.set_content(detailBody("MISSING_ETAG"), "application/json");
                           return;
                       }
                       res.set_content(json{{"status", "upload_done"}}.dump(), "application/json");
                   })));

        server.Post(R"(/v2/scans/run/([^/]+))",
                    handle(partner_endpoint::scanRun,
                           authorised([state](const httplib::Request&, httplib::Response& res,
                                              const std::optional<PartnerFault>&) {
                               json status = state->runStatus;
                               if (!status.contains("created_at")) {
                                   status["created_at"] =
                                       timeText(std::chrono::system_clock::now());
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
    for (auto* listener : {production_.get(), alternate_.get()}) {
        listener->server.stop();
        if (listener->thread.joinable()) listener->thread.join();
    }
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
