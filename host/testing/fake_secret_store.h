/*
 * Keeps secrets in a map and counts each open, read, write and remove. Opening yields an item
 * bound to one service and account, which works directly on the store's map, so items opened for
 * the same pair see each other's writes. The items refer back to the store, which must therefore
 * outlive them.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_store.h"

namespace velmo::testing {

// An in-memory secret store that counts what reaches it and fails where told to.
class FakeSecretStore final : public platform::SecretStore {
  public:
    using Key = std::pair<std::string, std::string>;  // service, account

    platform::SecretOpenOutcome open(const platform::SecretItemId& id) override {
        // Counted before the failure check, as in the item's methods, so refused attempts appear
        // in the totals too.
        ++opens;
        if (open_failure) {
            return *open_failure;
        }
        return std::make_unique<Item>(*this, Key{id.service, id.account});
    }

    // Stored secrets by service and account.
    std::map<Key, std::string> items;
    // While one of these is set, the matching operation returns a copy of it and leaves items
    // untouched; resetting it lets the operation work again.
    std::optional<platform::SecretStoreFailure> open_failure, read_failure, write_failure,
        remove_failure;
    int opens = 0, reads = 0, writes = 0, removes = 0;

    int operations() const { return opens + reads + writes + removes; }

  private:
    class Item final : public platform::SecretItem {
      public:
        Item(FakeSecretStore& store, Key key) : m_store(store), m_key(std::move(key)) {}

        platform::SecretReadOutcome read() override {
            ++m_store.reads;
            if (m_store.read_failure) {
                return *m_store.read_failure;
            }
            const auto it = m_store.items.find(m_key);
            if (it == m_store.items.end()) {
                // A missing secret is an outcome of its own, distinct from a failure and from a
                // stored empty secret.
                return platform::SecretAbsent{};
            }
            return platform::SecretBytes(it->second);
        }
        platform::SecretWriteOutcome write(std::string_view secret) override {
            ++m_store.writes;
            if (m_store.write_failure) {
                return *m_store.write_failure;
            }
            m_store.items[m_key] = std::string(secret);
            return std::monostate{};
        }
        platform::SecretWriteOutcome remove() override {
            ++m_store.removes;
            if (m_store.remove_failure) {
                return *m_store.remove_failure;
            }
            // Removing a secret that is not there also counts as success.
            m_store.items.erase(m_key);
            return std::monostate{};
        }

      private:
        FakeSecretStore& m_store;
        Key m_key;
    };
};

}  // namespace velmo::testing
