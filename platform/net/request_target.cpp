/*
 * Turns a RequestTarget into a Request. Validation runs first. Then the base address and path are
 * joined, and method, headers and accepted statuses are copied over. The task variant decides
 * whether a body, a query or a download destination is added. Every failure (validation, query
 * encoding or multipart framing) comes back as a request-mapping HttpError carrying the inner
 * message, and the absolute-address check runs last, on the address with any query already added.
 */
#include "platform/net/request_target.h"

namespace platform::net {

namespace {

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Overloaded lets std::visit take one lambda per task alternative, so a task type left without a
// lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Result<Request, HttpError> makeRequest(const RequestTarget& target) {
    if (auto valid = target.validate(); !valid)
        return fail(HttpError::requestMapping(valid.error().message));
    Request request;
    request.url = appendingPath(target.baseURL(), target.path());
    request.method = target.method();
    request.headers = target.headers();
    request.acceptedStatuses = target.acceptedStatuses();

    auto addQuery = [&request](const QueryItems& items) -> Status {
        auto url = appendingQuery(request.url, items);
        if (!url) return fail(url.error());
        request.url = *url;
        return {};
    };
    // A Content-Type the target already set is kept; only a missing one becomes application/json.
    auto setJSON = [&request](const std::string& json) {
        request.body = bytesOf(json);
        if (!request.headers.contains("Content-Type"))
            request.headers.set("Content-Type", "application/json");
    };

    Status built = std::visit(
        Overloaded{
            [](const RequestTask::Plain&) -> Status { return {}; },
            [&](const RequestTask::JSONBody& task) -> Status {
                setJSON(task.json);
                return {};
            },
            [&](const RequestTask::RawBody& task) -> Status {
                request.body = task.data;
                return {};
            },
            [&](const RequestTask::Query& task) -> Status { return addQuery(task.items); },
            [&](const RequestTask::JSONBodyAndQuery& task) -> Status {
                setJSON(task.json);
                return addQuery(task.query);
            },
            [&](const RequestTask::Multipart& task) -> Status {
                // Multipart always overwrites Content-Type, because the encoder's content type
                // carries the boundary that frames the body.
                auto body = encodeMultipart(task.parts);
                if (!body) return fail(body.error());
                request.body = std::move(body->bytes);
                request.headers.set("Content-Type", body->contentType);
                return {};
            },
            [&](const RequestTask::Download& task) -> Status {
                request.downloadDestination = task.destination;
                return {};
            },
        },
        target.task().value);
    if (!built) return fail(HttpError::requestMapping(built.error().message));
    // A relative base such as "api/v1" with a Plain or body task reaches this point unparsed;
    // query tasks have already failed inside appendingQuery.
    if (!isAbsoluteURL(request.url))
        return fail(HttpError::requestMapping("not an absolute address"));
    return request;
}

}  // namespace platform::net
