// ctest-label: partner
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/qubo/qubo_credentials.h"
#include "app/qubo/qubo_sign_in_manager.h"
#include "app/qubo/qubo_user.h"
#include "platform/dispatch/main_loop.h"
#include "platform/net/digest.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/partner_service_fixture.h"

using namespace korvane;
using korvane::test::PartnerFault;
using korvane::test::PartnerTestEnvironment;
using korvane::test::pumpMainUntil;
namespace endpoint = korvane::test::partner_endpoint;
using platform::storage::UserDefaults;

namespace {

using SignInResult = platform::Result<void, platform::net::HttpError>;

// Each call builds a new manager from the shared user's name and the environment's password. Any
// state carried from one sign-in to the next therefore lives only in the user defaults, the shared
// credentials and the service's accounts.
SignInResult signIn(PartnerTestEnvironment& env) {
    auto manager =
        QuboSignInManager::make(env.provider(), *QuboUser::shared().username(), env.password());
    std::optional<SignInResult> result;
    // The callback captures the local optional by reference. That holds because the main loop is
    // pumped here, before the function returns.
    manager->start([&](SignInResult r) { result.emplace(std::move(r)); });
    // pumpMainUntil runs the main loop until the predicate holds. A false return marks the test
    // failed.
    EXPECT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    return *result;
}

// Reads the manager's registered flag from the standard defaults. The tests use it to see whether
// the manager believes the account already exists on the service.
bool registeredFlag() {
    return UserDefaults::standard().boolValue(QuboSignInManager::alreadyRegisteredKey);
}

}  // namespace

TEST(QuboUser, DerivesTheAccountFromTheDeviceAndTheCloudUser) {
    PartnerTestEnvironment env;
    auto& user = QuboUser::shared();
    // The expected values follow from the environment's vendor id and cloud user. The email
    // checked below is this username at the app's domain.
    EXPECT_EQ(user.username(), "5a1c0f2e-7b3d-4e9a-8c21-0d6f4b2a9e17prod4");
    EXPECT_EQ(user.passwordInput(),
              "cloud-user-42Kv7#q5A1C0");  // the vendor id's prefix as given, upper case
    // The password is the first 20 hex characters of the SHA-512 of the password input, which is
    // 80 bits of the digest.
    EXPECT_EQ(user.password(), platform::net::sha512Hex("cloud-user-42Kv7#q5A1C0").substr(0, 20));
    EXPECT_EQ(env.email(), "5a1c0f2e-7b3d-4e9a-8c21-0d6f4b2a9e17prod4@korvane.app");

    // setSources takes the vendor-id source first and the cloud-user source second, as the two
    // swaps show. With no cloud user there is no password. With no vendor id there is no username,
    // but the input is still formed from the cloud user alone.
    user.setSources({[] { return std::optional<std::string>(PartnerTestEnvironment::vendorId); },
                     [] { return std::optional<std::string>(); }});
    EXPECT_FALSE(user.password().has_value());  // no cloud user, no password
    user.setSources({[] { return std::optional<std::string>(); },
                     [] { return std::optional<std::string>("u"); }});
    EXPECT_FALSE(user.username().has_value());
    EXPECT_EQ(user.passwordInput(), "uKv7#q");
}

TEST(QuboSignIn, FirstSignInRegistersThenLogsInAndLaterOnesOnlyLogIn) {
    PartnerTestEnvironment env;
    // With the flag unset, the first sign-in sends register, then login. It sets the flag and
    // keeps the last access token the service issued.
    auto first = signIn(env);
    ASSERT_TRUE(first.ok()) << first.error().describe();
    EXPECT_EQ(env.service.endpointsInOrder(),
              (std::vector<std::string>{endpoint::registerUser, endpoint::login}));
    EXPECT_TRUE(registeredFlag());
    EXPECT_TRUE(env.service.isRegistered(env.email()));
    EXPECT_EQ(QuboCredentials::shared().accessToken(), env.service.issuedAccessTokens().back());

    // Only the request journal is cleared; the account and the flag remain. The second sign-in
    // therefore goes straight to login.
    env.service.clearJournal();
    ASSERT_TRUE(signIn(env).ok());
    EXPECT_EQ(env.service.endpointsInOrder(), (std::vector<std::string>{endpoint::login}));
}

TEST(QuboSignIn, AnExistingAccountIsAnsweredAlreadyExistsThenLogsIn) {
    PartnerTestEnvironment env;
    // The account exists before sign-in, so register gets the already-exists answer. The manager
    // treats that as registered, sets the flag and logs in once.
    env.service.registerAccount(env.email(), env.password());
    ASSERT_TRUE(signIn(env).ok());
    auto registers = env.service.requests(endpoint::registerUser);
    ASSERT_EQ(registers.size(), 1u);
    // Compared as parsed JSON, so key order and spacing in the register body do not matter.
    EXPECT_EQ(nlohmann::json::parse(registers[0].body),
              nlohmann::json({{"full_name", *QuboUser::shared().username()},
                              {"email", env.email()},
                              {"password", env.password()}}));
    EXPECT_TRUE(registeredFlag());
    EXPECT_EQ(env.service.requests(endpoint::login).size(), 1u);
}

TEST(QuboSignIn, AFailedLoginClearsTheFlagAndSignsInOnceMore) {
    PartnerTestEnvironment env;
    // With the flag preset, the manager starts at login. The drop fails only that first login. The
    // manager then clears the flag, registers (already exists) and logs in again, ending with the
    // flag set.
    ASSERT_TRUE(UserDefaults::standard().set(QuboSignInManager::alreadyRegisteredKey, true).ok());
    env.service.registerAccount(env.email(), env.password());
    env.service.setFault(endpoint::login, PartnerFault::dropped(1));
    ASSERT_TRUE(signIn(env).ok());
    EXPECT_EQ(env.service.endpointsInOrder(),
              (std::vector<std::string>{endpoint::login, endpoint::registerUser, endpoint::login}));
    EXPECT_TRUE(registeredFlag());
}

TEST(QuboSignIn, FailuresEndWithTheErrorAfterAtMostOneRetry) {
    PartnerTestEnvironment env;
    // A register refused for another reason is not retried.
    env.service.setFault(endpoint::registerUser,
                         PartnerFault::answer(422, std::string("{\"detail\":\"VALIDATION\"}")));
    // A 422 with some other detail ends the sign-in at once. No login is sent and the flag stays
    // unset.
    auto refused = signIn(env);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().response->statusCode, 422);
    EXPECT_EQ(env.service.endpointsInOrder(), (std::vector<std::string>{endpoint::registerUser}));
    EXPECT_FALSE(registeredFlag());

    // A login that keeps failing: register, login, register, login; then the failure.
    env.service.clearFaults();
    env.service.clearJournal();
    // Login always answers 500, so the order is register, login, then one retry of both. After
    // that the 500 comes back and the flag ends unset.
    env.service.setFault(endpoint::login, PartnerFault::answer(500, std::string("{}")));
    auto failed = signIn(env);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().response->statusCode, 500);
    EXPECT_EQ(env.service.endpointsInOrder(),
              (std::vector<std::string>{endpoint::registerUser, endpoint::login,
                                        endpoint::registerUser, endpoint::login}));
    EXPECT_FALSE(registeredFlag());
}

TEST(QuboSignIn, AnUnreadableLoginAnswerIsCouldNotParseJWTResponse) {
    PartnerTestEnvironment env;
    // A 200 answer whose body lacks the login reply's fields fails as requestMapping with this
    // message. Register had already succeeded, so the flag stays set, but no access token is
    // stored.
    env.service.setFault(endpoint::login,
                         PartnerFault::answer(200, std::string("{\"token\":\"x\"}")));
    auto result = signIn(env);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, platform::net::HttpError::Kind::requestMapping);
    EXPECT_EQ(result.error().message, "Could not parse JWTResponse");
    EXPECT_TRUE(registeredFlag());
    EXPECT_FALSE(QuboCredentials::shared().accessToken().has_value());
}

TEST(QuboSignIn, TokensLiveInAPrivateCredentialsFileNotInTheDefaults) {
    PartnerTestEnvironment env;
    ASSERT_TRUE(signIn(env).ok());
    auto file = platform::storage::AppFolders::current().config / QuboCredentials::fileName();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits. 0600 means only the owner may read and write the
    // credentials file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(QuboCredentials::shared().refreshToken().has_value());
    // The defaults file is read as raw text, so the checks below prove that neither the token's
    // value nor the key name appears anywhere in it.
    auto defaults = platform::storage::readText(UserDefaults::standard().file());
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->find(*QuboCredentials::shared().accessToken()), std::string::npos);
    EXPECT_EQ(defaults->find("quboAccessToken"), std::string::npos);
}

TEST(QuboSignIn, CancellingEndsTheRequestAndAReleasedManagerNeverCallsBack) {
    PartnerTestEnvironment env;
    // The 200 ms delay keeps register in flight, so cancel lands mid-request. The completion still
    // fires once, with the cancelled kind.
    env.service.setFault(endpoint::registerUser,
                         PartnerFault::delayed(std::chrono::milliseconds(200)));
    std::optional<SignInResult> cancelledResult;
    auto manager =
        QuboSignInManager::make(env.provider(), *QuboUser::shared().username(), env.password());
    manager->start([&](SignInResult r) { cancelledResult.emplace(std::move(r)); });
    manager->cancel();
    EXPECT_TRUE(manager->isCancelled());
    ASSERT_TRUE(pumpMainUntil([&] { return cancelledResult.has_value(); }));
    ASSERT_FALSE(cancelledResult->ok());  // the cancelled register arrives as a failure
    EXPECT_EQ(cancelledResult->error().kind, platform::net::HttpError::Kind::cancelled);

    bool called = false;
    // Neither a second start on a cancelled manager nor a manager released right after start may
    // call back. The 400 ms run outlasts the 200 ms delay, so any late answer would already have
    // arrived.
    manager->start([&](SignInResult) { called = true; });  // a cancelled manager sends nothing more
    auto released =
        QuboSignInManager::make(env.provider(), *QuboUser::shared().username(), env.password());
    released->start([&](SignInResult) { called = true; });
    released.reset();
    platform::dispatch::main().runFor(std::chrono::milliseconds(400));
    EXPECT_FALSE(called);
    // No login finished, so no access token was stored.
    EXPECT_FALSE(QuboCredentials::shared().accessToken().has_value());
}
