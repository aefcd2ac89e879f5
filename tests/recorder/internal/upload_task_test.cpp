// ctest-label: recorder
// The archive upload: the multipart body byte by byte, refused form fields, the stored
// archive as Python's zipfile reads it, the answers of the storage address (Etag, missing
// Etag, refusals, a dropped or stalled answer, never retried) and the progress reports.
#include "recorder/ScanRequests/Tasks/upload_task.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"
#include "recorder/ScanRequests/scan_requests.h"
#include "scan_fixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
namespace net = platform::net;
using nlohmann::json;
using test::PartnerFault;
using test::endpoint::scanUploadData;

// Turns each byte into two lower-case hex digits, high half first, to match what Python's
// bytes.hex() prints: the byte 0x0A gives "0a" and 0xF3 gives "f3".
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Builds the body from two fields and a small archive, then compares every byte against a
// hand-written body.
TEST(MultipartBody, FieldsThenTheFileThenTheClosingBoundary) {
    korvane::test::TempHome home;
    const fs::path archive = home.root() / "a.zip";
    // The archive bytes hold a CR LF, which the file part must copy as it is.
    test::writeFile(archive, std::string("PK\x03\x04zip\r\nbytes", 15));
    const fs::path body = home.root() / "temp" / "body.txt";
    const std::string boundary = "0E7F6A4C-9B1D-4E0A-8C3F-2D5B7A9E1C04";
    auto size =
        UploadTask::writeBody(body, boundary, {{"key", "scans/s.zip"}, {"n", "2"}}, archive);
    ASSERT_TRUE(size.ok());
    // Each field is a part with a name and a text/plain header, in the order given. The file part
    // has no Content-Type. The closing boundary carries the trailing "--" and follows a CR LF
    // after the file's last byte.
    const std::string expected =
        "--0E7F6A4C-9B1D-4E0A-8C3F-2D5B7A9E1C04\r\n"
        "Content-Disposition: form-data; name=\"key\"\r\n"
        "Content-Type: text/plain;charset=UTF-8\r\n\r\n"
        "scans/s.zip\r\n"
        "--0E7F6A4C-9B1D-4E0A-8C3F-2D5B7A9E1C04\r\n"
        "Content-Disposition: form-data; name=\"n\"\r\n"
        "Content-Type: text/plain;charset=UTF-8\r\n\r\n"
        "2\r\n"
        "--0E7F6A4C-9B1D-4E0A-8C3F-2D5B7A9E1C04\r\n"
        "Content-Disposition: form-data; name=\"file\"\r\n\r\n" +
        std::string("PK\x03\x04zip\r\nbytes", 15) +
        "\r\n--0E7F6A4C-9B1D-4E0A-8C3F-2D5B7A9E1C04--\r\n";
    EXPECT_EQ(test::readFile(body), expected);
    // The size writeBody reports is the number of bytes it wrote, so it can serve as the upload's
    // length.
    EXPECT_EQ(*size, static_cast<int64_t>(expected.size()));

    // A generated boundary must have the shape of a random UUID in upper-case hex: groups of
    // 8-4-4-4-12 digits, the third group opening with 4 and the fourth with 8, 9, A or B.
    const auto made = UploadTask::makeBoundary();
    EXPECT_TRUE(std::regex_match(made, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                  "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << made;
}

// Any quote, CR or LF in a field name or value would end a part header early. This holds even when
// the bad field comes after a good one.
TEST(MultipartBody, FieldsThatWouldBreakAPartHeaderAreRefused) {
    korvane::test::TempHome home;
    const fs::path archive = home.root() / "a.zip";
    test::writeFile(archive, "zip");
    const std::vector<FormFields> refused{
        {{"ke\"y", "v"}},           {{"key", "v\r\nX-Injected: 1"}}, {{"key\n", "v"}},
        {{"ok", "1"}, {"k", "\""}}, {{"k", "line\rbreak"}},
    };
    // Each set is tried on the same path, so a body file left by an earlier refusal would also
    // fail the check below.
    for (const auto& fields : refused) {
        auto size = UploadTask::writeBody(home.root() / "body.txt", "B", fields, archive);
        ASSERT_FALSE(size.ok());
        EXPECT_EQ(size.error(), ServiceError(CommonError::couldntEncode));
        // A refused body leaves no partial file behind.
        EXPECT_FALSE(fs::exists(home.root() / "body.txt"));
    }
}

class UploadTaskTest : public test::ScanTest {
  protected:
    void SetUp() override {
        ScanTest::SetUp();
        requests_ = std::make_unique<QV7ScanRequests>(
            settings(), platform::dispatch::makeSerialQueue("test.upload"), documents() / "temp");
        recording_ = QV7ScanRecording::make(true);
        fill(*recording_);
        scanID_ = service_.createRecorderScan();
    }

    // Blocks until upload start completes. If it fails, the failed expectation is recorded and an
    // empty form is returned.
    PredesignedPostData form() {
        std::promise<PredesignedPostData> done;
        requests_->uploadStart(scanID_, [&](platform::Result<PredesignedPostData, ServiceError> r) {
            EXPECT_TRUE(r.ok());
            done.set_value(r ? *r : PredesignedPostData{});
        });
        return done.get_future().get();
    }

    struct Sent {
        // Starts as a failure, so a completion that never arrives reads as a failed upload.
        platform::Result<std::string, ServiceError> etag =
            platform::fail(ServiceError(CommonError::inner));
        std::vector<std::pair<double, int64_t>> progress;
    };
    // Collects every progress report, then waits up to 60 seconds for the completion that carries
    // the Etag or the error.
    Sent send(const PredesignedPostData& data) {
        Sent sent;
        std::promise<void> done;
        requests_->upload(
            recording_, data,
            [&](double fraction, int64_t total) { sent.progress.emplace_back(fraction, total); },
            [&](platform::Result<std::string, ServiceError> etag) {
                sent.etag = std::move(etag);
                done.set_value();
            });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return sent;
    }

    // The body is written next to the other temp files and named after the recording's id.
    fs::path bodyFile() const { return documents() / "temp" / (recording_->id() + ".txt"); }

    std::unique_ptr<QV7ScanRequests> requests_;
    std::shared_ptr<QV7ScanRecording> recording_;
    std::string scanID_;
};

TEST_F(UploadTaskTest, TheStandInAcceptsTheFormAndTheArchiveReadsBackWithZipfile) {
    auto sent = send(form());
    ASSERT_TRUE(sent.etag.ok()) << sent.etag.error().description();
    EXPECT_EQ(*sent.etag, service_.issuedEtag(scanID_));

    auto upload = service_.requests(scanUploadData).back();
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.protocolError, std::nullopt);
    EXPECT_EQ(upload.headers.value("Accept"), "*/*");
    EXPECT_EQ(upload.headers.value("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(upload.headers.value("Connection"), "keep-alive");
    // One part per issued field, in the issued order, then the file part. The loop stops before
    // that last part.
    ASSERT_EQ(upload.parts.size(), service_.issuedFields(scanID_).size() + 1);
    for (size_t i = 0; i + 1 < upload.parts.size(); ++i) {
        EXPECT_EQ(upload.parts[i].name, service_.issuedFields(scanID_)[i].first);
        EXPECT_EQ(upload.parts[i].content, service_.issuedFields(scanID_)[i].second);
    }

    // Progress: rising fractions up to 1, each with the body's size.
    ASSERT_FALSE(sent.progress.empty());
    EXPECT_DOUBLE_EQ(sent.progress.back().first, 1.0);
    for (size_t i = 1; i < sent.progress.size(); ++i)
        EXPECT_GT(sent.progress[i].first, sent.progress[i - 1].first);
    EXPECT_EQ(sent.progress.back().second, static_cast<int64_t>(upload.body.size()));
    EXPECT_FALSE(fs::exists(bodyFile()));  // removed after the success

    // The archive: stored entries named relative to the recording folder, folder entries,
    // every sequence file with its content.
    const fs::path archive = home_.root() / "uploaded.zip";
    // The stored bytes must be exactly the archive file kept beside the recording.
    test::writeFile(archive, *service_.uploadedArchive(scanID_));
    EXPECT_EQ(test::readFile(archive), test::readFile(recording_->archiveURL()));
    // testzip reads every entry and checks its CRC. The script prints each entry's name,
    // compression method and folder flag, and each file's content in hex for comparison through
    // hexOf.
    const fs::path script = home_.root() / "read_zip.py";
    test::writeFile(script, R"(import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps({
        "entries": [[i.filename, i.compress_type, i.is_dir()] for i in z.infolist()],
        "files": {i.filename: z.read(i).hex() for i in z.infolist() if not i.is_dir()},
    }))
)");
    int status = 0;
    auto read = json::parse(
        test::run("python3 " + test::quoted(script) + " " + test::quoted(archive), &status));
    ASSERT_EQ(status, 0);
    std::vector<std::string> names;
    for (const auto& entry : read["entries"]) {
        names.push_back(entry[0]);
        EXPECT_EQ(entry[1], 0) << entry[0];  // ZIP_STORED
        // An entry is a folder exactly when its name ends in a slash.
        EXPECT_EQ(entry[2].get<bool>(), entry[0].get<std::string>().ends_with("/"));
    }
    std::vector<std::string> expected{"body/", "head/"};
    for (const char* sequence : {"body", "head"}) {
        for (const auto& [name, content] : sequenceFiles(sequence)) {
            expected.push_back(std::string(sequence) + "/" + name);
            EXPECT_TRUE(read["files"][std::string(sequence) + "/" + name].get<std::string>() ==
                        hexOf(content))
                << sequence << "/" << name;
        }
    }
    // The expected names are sorted before the comparison, so the archive must list its entries in
    // name order, with "body/" before "body/…".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(UploadTaskTest, TheStorageAnswersAndNoRetry) {
    struct Row {
        PartnerFault fault;
        ServiceError expected;
    };
    // Each row gives one fault to the upload address, on one request. A 204 without an Etag and
    // the refusals report the status under "S3_upload". A dropped connection and an answer held
    // past the client's idle time-out both become uploadFailed.
    const std::vector<Row> rows{
        {PartnerFault::missingEtag(1), ScanError::serverError(204, "S3_upload")},
        {PartnerFault::answer(403, "<Error/>", 1), ScanError::serverError(403, "S3_upload")},
        {PartnerFault::answer(500, "", 1), ScanError::serverError(500, "S3_upload")},
        {PartnerFault::dropped(1), ScanError::Kind::uploadFailed},
        {PartnerFault::heldAnswer(1), ScanError::Kind::uploadFailed},  // past the idle time-out
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.description());
        const auto data = form();
        // Only the held answer needs a short idle time-out: 300 ms, so the client gives up
        // quickly.
        if (row.fault.held) {
            requests_ = std::make_unique<QV7ScanRequests>(
                settings(std::chrono::milliseconds(300)),
                platform::dispatch::makeSerialQueue("test.upload"), documents() / "temp");
        }
        // Clearing the journal makes the count of one below refer to this row's attempt only.
        service_.clearJournal();
        service_.setFault(scanUploadData, row.fault);
        auto sent = send(data);
        // A client that gave up on a held answer may do so before the stand-in has even read
        // its form: the form is counted, and checked against what upload start issued, only
        // once the stand-in has it, and the next upload start must come after that.
        EXPECT_TRUE(service_.waitForRequests(scanUploadData, 1));
        service_.releaseHeldAnswers();
        ASSERT_FALSE(sent.etag.ok());
        EXPECT_EQ(sent.etag.error(), row.expected);
        EXPECT_EQ(service_.requests(scanUploadData).size(), 1u);  // never sent again
        // The body file and the recording's files stay for the next attempt.
        EXPECT_TRUE(fs::exists(bodyFile()));
        EXPECT_TRUE(fs::exists(recording_->bodySequence()->rgb()));
    }

    // A lower-case "etag" is the same header. The short idle time-out was only for the held
    // answer: a busy machine may well pause an ordinary upload for longer.
    requests_ = std::make_unique<QV7ScanRequests>(
        settings(), platform::dispatch::makeSerialQueue("test.upload"), documents() / "temp");
    const auto data = form();
    // The one success after the faults: the Etag header arrives with a lower-case name.
    service_.setFault(scanUploadData, PartnerFault::lowercaseEtagName(1));
    auto sent = send(data);
    ASSERT_TRUE(sent.etag.ok());
    EXPECT_EQ(*sent.etag, service_.issuedEtag(scanID_));
}

TEST_F(UploadTaskTest, TheArchiveIsMadeAnewEachTime) {
    // A stale file at the archive path must be replaced, not uploaded.
    test::writeFile(recording_->archiveURL(), "an old archive");
    auto sent = send(form());
    ASSERT_TRUE(sent.etag.ok());
    EXPECT_NE(test::readFile(recording_->archiveURL()), "an old archive");

    // With the recording's folder gone, packing fails with archiveFail. No archive file is left at
    // its path.
    fs::remove_all(recording_->baseURL());  // nothing left to pack
    auto missing = send(form());
    ASSERT_FALSE(missing.etag.ok());
    EXPECT_EQ(missing.etag.error(), ServiceError(ScanError::Kind::archiveFail));
    EXPECT_FALSE(fs::exists(recording_->archiveURL()));
}

// The stand-in's checker itself: a form with its fields out of order is refused.
TEST_F(UploadTaskTest, TheStandInRefusesAFormOutOfOrder) {
    auto data = form();
    // Reversing the issued fields keeps every name and value but breaks their order.
    std::reverse(data.fields.begin(), data.fields.end());
    const fs::path archive = home_.root() / "a.zip";
    test::writeFile(archive, "zip");
    const std::string boundary = UploadTask::makeBoundary();
    // The body is written and sent by hand here, bypassing the upload task, so the only fault is
    // the order.
    ASSERT_TRUE(UploadTask::writeBody(home_.root() / "body", boundary, data.fields, archive).ok());
    net::HttpClient client(net::HttpClient::Options{net::AddressPolicy{true}, 1});
    net::Request request;
    request.url = data.url;
    request.method = net::Method::post;
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.set("Accept", "*/*");
    request.headers.set("Accept-Encoding", "gzip, deflate");
    request.headers.set("Connection", "keep-alive");
    request.bodyFile = home_.root() / "body";
    // The 400 refusal comes back as an answer whose status can be checked, not as a client error.
    request.acceptedStatuses = {100, 599};
    // The cancel flag perform watches. It is never set.
    std::atomic<bool> never{false};
    auto answer = client.perform(request, never);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->statusCode, 400);
    auto seen = service_.requests(scanUploadData).back();
    ASSERT_TRUE(seen.protocolError.has_value());
    EXPECT_NE(seen.protocolError->find("wrong header or order"), std::string::npos)
        << *seen.protocolError;
    EXPECT_EQ(service_.takeProtocolErrors().size(), 1u);  // sent wrong on purpose
}

}  // namespace
}  // namespace qv7
