#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/command_registry.h"
#include "core/result.h"

namespace velmo::host_services {

// Something a host service keeps alive for a page between calls (a pending update, say). Its
// destructor releases whatever it holds.
class Resource {
  public:
    virtual ~Resource() = default;
};

// The handles of the resources the pages hold, by number. A handle belongs to the window that
// received it: only that window can reach or close it. Thread-safe.
class ResourceTable {
  public:
    using Id = std::uint32_t;

    Id add(std::string owner_window, std::shared_ptr<Resource> resource);

    // The resource behind `id`, if `window` owns it.
    Result<std::shared_ptr<Resource>> get(const std::string& window, Id id) const;

    // Forgets the handle; the resource is released once nobody uses it any more.
    Status close(const std::string& window, Id id);

    std::size_t size() const;

  private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource> resource;
    };
    mutable std::mutex m_lock;
    Id m_next = 1;
    std::map<Id, Entry> m_entries;
};

// The process-wide table that every host service registers its handles in.
ResourceTable& resource_table();

// "plugin:resources|close" {rid}: releases one handle of the calling window.
void register_resources_service(bridge::CommandRegistry& registry, ResourceTable& table);

}  // namespace velmo::host_services
