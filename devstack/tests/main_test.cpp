// One stack for the whole test binary: started before the first test, stopped after the last.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

std::unique_ptr<StackProcess> g_stack;

class StackEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { g_stack = std::make_unique<StackProcess>(VELMO_DEVSTACK_DATA); }
    void TearDown() override {
        int status = g_stack->stop();
        EXPECT_EQ(status, 0) << "the stack did not stop cleanly on SIGTERM";
        g_stack.reset();
    }
};

}  // namespace

StackProcess& stack() {
    return *g_stack;
}

}  // namespace velmo::devstack::testing

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new velmo::devstack::testing::StackEnvironment);
    int result = RUN_ALL_TESTS();
    curl_global_cleanup();
    return result;
}
