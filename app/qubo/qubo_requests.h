#pragma once
// Partner requests as publishers: the plain response, or the response body read as a record
// (a body that does not read, or an empty one, fails with the client's object-mapping
// error).

#include <memory>

#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_json.h"
#include "platform/net/provider.h"
#include "platform/reactive/publisher.h"

namespace korvane {

using QuboProvider = platform::net::Provider;
using QuboProviderPtr = std::shared_ptr<QuboProvider>;

inline platform::reactive::Publisher<platform::net::Response> requestResponse(
    const QuboProvider& provider, QuboAPI target) {
    return provider.requestPublisher(std::make_shared<QuboAPI>(std::move(target)));
}

// Reads a response body as a record, or gives the client's object-mapping error.
template <class T>
platform::Result<T, platform::net::HttpError> decodeResponse(
    const platform::net::Response& response) {
    auto parsed = parseJSON(response.body, T::recordName);
    if (!parsed)
        return platform::fail(
            platform::net::HttpError::objectMapping(parsed.error().message, response));
    auto value = T::fromJSON(*parsed);
    if (!value)
        return platform::fail(
            platform::net::HttpError::objectMapping(value.error().message, response));
    return std::move(value).value();
}

template <class T>
platform::reactive::Publisher<T> requestDecoded(const QuboProvider& provider, QuboAPI target) {
    auto upstream = requestResponse(provider, std::move(target));
    return platform::reactive::Publisher<T>([upstream](
                                                platform::reactive::Subscriber<T> subscriber) {
        auto gate =
            std::make_shared<platform::reactive::detail::Subscription<T>>(std::move(subscriber));
        auto inner = upstream.subscribe(platform::reactive::Subscriber<platform::net::Response>{
            [gate](const platform::net::Response& response) {
                auto decoded = decodeResponse<T>(response);
                if (decoded) {
                    gate->value(decoded.value());
                } else {
                    gate->complete(
                        platform::reactive::Completion::failed(decoded.error().toError()));
                }
            },
            [gate](const platform::reactive::Completion& done) { gate->complete(done); }});
        auto holder = std::make_shared<platform::reactive::Cancellable>(std::move(inner));
        return platform::reactive::Cancellable([gate, holder] {
            gate->cancel();
            holder->cancel();
        });
    });
}

}  // namespace korvane
