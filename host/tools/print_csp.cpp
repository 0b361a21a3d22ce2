// Prints the Content-Security-Policy of this build's pages (without the per-response nonces).
// scripts/dev.sh hands the development policy to the development server.
#include <iostream>

#include "config/content_security_policy.h"
#include "config/identity.h"

int main() {
    const auto profile = velmo::config::built_in_profile();
    if (!profile) {
        std::cerr << profile.error() << "\n";
        return 1;
    }
    const auto mode = velmo::config::kDevelopmentServer ? velmo::config::PolicyMode::Development
                                                        : velmo::config::PolicyMode::Production;
    std::cout << velmo::config::build_content_security_policy(profile.value(), mode).render()
              << "\n";
    return 0;
}
