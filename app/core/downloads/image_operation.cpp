#include "app/core/downloads/image_operation.h"

#include "app/core/downloads/catalogue_download.h"
#include "platform/cloud/blob_storage.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/files.h"

namespace korvane {

using platform::Result;
using platform::net::ImagePtr;

void ImageOperationURL::start(Completion completion) {
    if (auto reference = platform::cloud::BlobStorage::referenceForURL(url_)) {
        (void)platform::cloud::BlobStorage::defaultInstance()->getData(
            *reference, kCatalogueDownloadLimit,
            [completion](const Result<platform::cloud::BlobStorage::Bytes>& downloaded) {
                auto image = downloaded ? platform::net::decodeImage(*downloaded)
                                        : Result<ImagePtr>(platform::fail(catalogueDownloadFailure(downloaded.error())));
                platform::dispatch::main().async([completion, image] { completion(image); });
            });
        return;
    }
    (void)platform::net::ImageLoader::shared().load(
        url_, [completion](const Result<ImagePtr>& image) { completion(image); }, platform::dispatch::mainQueue());
}

void ImageLocalOperationURL::start(Completion completion) {
    auto bytes = platform::storage::readBytes(url_);
    if (!bytes) {
        completion(platform::fail("ImageLocalOperationURL error: " + bytes.error().message));
        return;
    }
    auto image = platform::net::decodeImage(*bytes);
    if (!image) {
        completion(platform::fail("ImageLocalOperationURL error: image dont exist"));
        return;
    }
    completion(image);
}

}  // namespace korvane
