/*
 * Implements the two picture producers. A remote address that parses as a storage reference is
 * read from blob storage with the catalogue limit and decoded here. Any other address goes to the
 * shared image loader. A local file is read and decoded synchronously. Failures reach the
 * completion as errors.
 */
#include "app/core/downloads/image_operation.h"

#include "app/core/downloads/catalogue_download.h"
#include "platform/cloud/blob_storage.h"
#include "platform/dispatch/main_loop.h"
#include "platform/net/image_loader.h"
#include "platform/storage/files.h"

namespace korvane {

using platform::Result;
using platform::image::Image;

namespace {

// Decoding fails for bytes that are not a picture; that becomes an error rather than an empty
// image.
Result<Image> decodedPicture(const std::vector<unsigned char>& bytes) {
    auto image = Image::decode(bytes);
    if (!image) return platform::fail("the data is not an image");
    return *image;
}

}  // namespace

void ImageOperationURL::start(Completion completion) {
    if (auto reference = platform::cloud::BlobStorage::referenceForURL(url_)) {
        (void)platform::cloud::BlobStorage::defaultInstance()->getData(
            *reference, kCatalogueDownloadLimit,
            [completion](const Result<platform::cloud::BlobStorage::Bytes>& downloaded) {
                // A storage failure over 10 MiB becomes "Cant get such big file" through
                // catalogueDownloadFailure.
                auto image = downloaded ? decodedPicture(*downloaded)
                                        : Result<Image>(platform::fail(
                                              catalogueDownloadFailure(downloaded.error())));
                // The storage callback does not run on the main loop, so the result is posted
                // there, matching the loader path's mainQueue.
                platform::dispatch::main().async([completion, image] { completion(image); });
            });
        // Returning here keeps the loader from also starting, so the completion fires only once.
        return;
    }
    (void)platform::net::ImageLoader::shared().load(
        url_, [completion](const Result<Image>& image) { completion(image); },
        platform::dispatch::mainQueue());
}

// Both failures carry the "ImageLocalOperationURL error: " prefix. The completion runs before
// start() returns.
void ImageLocalOperationURL::start(Completion completion) {
    auto bytes = platform::storage::readBytes(url_);
    if (!bytes) {
        completion(platform::fail("ImageLocalOperationURL error: " + bytes.error().message));
        return;
    }
    auto image = Image::decode(*bytes);
    if (!image) {
        completion(platform::fail("ImageLocalOperationURL error: image dont exist"));
        return;
    }
    completion(*image);
}

}  // namespace korvane
