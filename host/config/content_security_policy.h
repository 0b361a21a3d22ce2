#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/deployment_profile.h"

namespace velmo::config {

enum class PolicyMode {
    Production,   // pages served from the embedded asset table
    Development,  // pages served by the development server on 127.0.0.1:1420
};

// A Content-Security-Policy as an ordered list of directives and their sources.
class ContentSecurityPolicy {
  public:
    void add(std::string_view directive, std::string source);
    const std::vector<std::string>* sources(std::string_view directive) const;
    std::string render() const;

  private:
    std::vector<std::pair<std::string, std::vector<std::string>>> m_directives;
};

ContentSecurityPolicy build_content_security_policy(const DeploymentProfile& profile,
                                                    PolicyMode mode);

}  // namespace velmo::config
