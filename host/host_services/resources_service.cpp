/*
 * Keeps resources alive for pages under numeric handles and registers the command that closes
 * them. Each lookup takes the table's mutex and compares the stored owner with the asking window.
 * Closing removes the table's reference only, so a pointer obtained through get stays valid.
 */
#include "host_services/resources_service.h"

namespace velmo::host_services {
namespace {

std::string invalid(ResourceTable::Id id) {
    return "resource id " + std::to_string(id) + " is invalid";
}

}  // namespace

ResourceTable::Id ResourceTable::add(std::string owner_window, std::shared_ptr<Resource> resource) {
    const std::lock_guard lock(m_lock);
    // Numbers are not reused while the process lives, so a stale handle never reaches a new
    // resource; zero is never a handle.
    Id id = m_next++;
    // After 4294967295 the unsigned counter wraps to 0; the loop then passes over 0 and the
    // numbers still in the map.
    while (id == 0 || m_entries.contains(id)) {
        id = m_next++;
    }
    m_entries.emplace(id, Entry{std::move(owner_window), std::move(resource)});
    return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(const std::string& window, Id id) const {
    const std::lock_guard lock(m_lock);
    const auto it = m_entries.find(id);
    // Another window's handle gets the same error as an unknown number, so the answer does not
    // reveal that it exists.
    if (it == m_entries.end() || it->second.owner != window) {
        return Error{invalid(id)};
    }
    return it->second.resource;
}

Status ResourceTable::close(const std::string& window, Id id) {
    // Locals are destroyed in reverse order, so this must be declared before the guard. Otherwise
    // a resource whose destructor calls the table would lock the non-recursive mutex twice.
    std::shared_ptr<Resource> released;  // destroyed after the lock is let go
    const std::lock_guard lock(m_lock);
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.owner != window) {
        return Error{invalid(id)};
    }
    released = std::move(it->second.resource);
    m_entries.erase(it);
    return Status::success();
}

std::size_t ResourceTable::size() const {
    const std::lock_guard lock(m_lock);
    return m_entries.size();
}

ResourceTable& resource_table() {
    static ResourceTable table;
    return table;
}

void register_resources_service(bridge::CommandRegistry& registry, ResourceTable& table) {
    registry.add_synchronous("plugin:resources|close",
                             [&table](const bridge::CommandCall& call) -> bridge::CommandResult {
                                 VELMO_ASSIGN_OR_RETURN(
                                     auto rid, call.arguments.required<std::uint32_t>("rid"));
                                 VELMO_RETURN_IF_ERROR(table.close(call.window_label, rid));
                                 return nlohmann::json(nullptr);
                             });
}

}  // namespace velmo::host_services
