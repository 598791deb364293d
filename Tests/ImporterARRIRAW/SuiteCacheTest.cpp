/*
 * Checks the host's suite cache against a service that counts its calls. Acquire knows one suite,
 * "Known" at version 2, and refuses any other with -4; the tests register it through kService and
 * read sServiceCalls to tell a cached answer from a fresh request. The registration and the cached
 * answers outlive a test, so the fixture resets the cache before and after each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW::host;

struct TestSuite {
  int marker;
};
const TestSuite kSuite{7};
std::atomic<int> sServiceCalls{0};

std::int32_t Acquire(const char* name, std::int32_t version, const void** suite) {
  ++sServiceCalls;
  if (std::strcmp(name, "Known") == 0 && version == 2) {
    *suite = &kSuite;
    return 0;
  }
  *suite = nullptr;
  return -4;
}
const ImporterAPI::SuiteServiceTable kService{&Acquire, nullptr};

class SuiteCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSuiteCacheForTesting();
    sServiceCalls = 0;
  }
  void TearDown() override { ResetSuiteCacheForTesting(); }
};

TEST_F(SuiteCacheTest, WithoutAServiceEveryAcquisitionAnswersNoService) {
  const void* suite = &kSuite;
  EXPECT_EQ(AcquireSuite("Known", 2, &suite), ImporterAPI::kSuiteNoService);
  SuitePointer<TestSuite> pointer({"Known", 2});
  EXPECT_EQ(pointer.Get(), nullptr);
}

TEST_F(SuiteCacheTest, TheServiceIsAskedOncePerSuite) {
  RegisterSuiteService(&kService);
  const void* first = nullptr;
  const void* second = nullptr;
  EXPECT_EQ(AcquireSuite("Known", 2, &first), 0);
  EXPECT_EQ(AcquireSuite("Known", 2, &second), 0);
  EXPECT_EQ(first, &kSuite);
  EXPECT_EQ(second, &kSuite);
  EXPECT_EQ(sServiceCalls.load(), 1);

  // A failure is passed on once and cached as null.
  const void* missing = &kSuite;
  // The first request gets the service's -4, the second gets 0 with a null suite, so a caller has
  // to test the pointer and not just the result.
  EXPECT_EQ(AcquireSuite("Known", 3, &missing), -4);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(AcquireSuite("Known", 3, &missing), 0);
  EXPECT_EQ(missing, nullptr);
  // One call for version 2 and one for version 3: the version is part of what tells cached suites
  // apart.
  EXPECT_EQ(sServiceCalls.load(), 2);
}

TEST_F(SuiteCacheTest, TheFirstRegistrationStays) {
  static const ImporterAPI::SuiteServiceTable other{[](const char*, std::int32_t, const void** s) {
                                                      *s = nullptr;
                                                      return -9;
                                                    },
                                                    nullptr};
  RegisterSuiteService(&kService);
  RegisterSuiteService(&other);
  const void* suite = nullptr;
  // The other table would have answered -9, so 0 shows that kService is still the one asked.
  EXPECT_EQ(AcquireSuite("Known", 2, &suite), 0);
}

TEST_F(SuiteCacheTest, RacingUsersAgreeOnOneSuite) {
  RegisterSuiteService(&kService);
  SuitePointer<TestSuite> pointer({"Known", 2});
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each writes an element of its own and needs no lock.
  std::vector<const TestSuite*> seen(16, nullptr);
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = pointer.Get();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (const TestSuite* s : seen) EXPECT_EQ(s, &kSuite);
  EXPECT_EQ(sServiceCalls.load(), 1);
}

}  // namespace
