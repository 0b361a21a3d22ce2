#pragma once

// The operating system's per-user secret store, seen as single generic secret items named by a
// service and an account. platform/linux/ implements it with libsecret (Secret Service over
// D-Bus); a macOS implementation (a generic-password item of the login Keychain) can take its
// place without changes above this interface. testing/fake_secret_store.h is the test double.
//
// Secrets are bytes: the store does not interpret them. Whoever holds a secret keeps it in a
// SecretBytes, which wipes its memory when it goes away.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmo::platform {

// A secret's bytes in one buffer that is wiped when the object is destroyed or assigned over.
// Move-only, so no stray copy survives.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes)
        : m_data(bytes.empty() ? nullptr : new char[bytes.size()]), m_size(bytes.size()) {
        for (std::size_t i = 0; i < m_size; ++i) {
            m_data[i] = bytes[i];
        }
    }
    SecretBytes(SecretBytes&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { release(); }

    std::string_view view() const { return {m_data, m_size}; }
    std::size_t size() const { return m_size; }

    // Overwrites memory with zeros in a way the optimiser may not drop.
    static void wipe(void* data, std::size_t size) {
        volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = 0;
        }
    }
    static void wipe(std::string& text) {
        text.resize(text.capacity());
        wipe(text.data(), text.size());
        text.clear();
    }

  private:
    void release() {
        wipe(m_data, m_size);
        delete[] m_data;
        m_data = nullptr;
        m_size = 0;
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Which item: the store's own notion of a generic secret for one service and one account.
struct SecretItemId {
    std::string service;
    std::string account;
    std::string label;  // shown by the system's tools; not part of the item's identity
};

// Why an operation failed. The two kinds are told apart because callers word them differently:
// the store itself could not be reached (no secret service, no session bus, access to the store
// refused), or the store was reached and the operation on the item failed (locked collection,
// denied item, a protocol error).
enum class SecretStoreFailureKind {
    Unreachable,
    OperationFailed,
};

struct SecretStoreFailure {
    SecretStoreFailureKind kind = SecretStoreFailureKind::OperationFailed;
    std::string detail;  // the store's own error text; never contains a secret
};

// The outcome of a read: the secret, no item, or a failure. "No item" is answered only when the
// store positively knows there is none (an item it cannot look into is a failure).
struct SecretAbsent {};
using SecretReadOutcome = std::variant<SecretBytes, SecretAbsent, SecretStoreFailure>;

// The outcome of a write or a delete: nothing on success.
using SecretWriteOutcome = std::variant<std::monostate, SecretStoreFailure>;

// One opened item. Operations are synchronous and may block on the store (and on the user, if
// the store prompts).
class SecretItem {
  public:
    virtual ~SecretItem() = default;

    virtual SecretReadOutcome read() = 0;
    // Creates the item or replaces its secret; never leaves a second item for the same service
    // and account behind.
    virtual SecretWriteOutcome write(std::string_view secret) = 0;
    // Deletes the item; an item that does not exist is success.
    virtual SecretWriteOutcome remove() = 0;
};

using SecretOpenOutcome = std::variant<std::unique_ptr<SecretItem>, SecretStoreFailure>;

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // Reaches the store and returns a handle to the item (whether or not it exists yet).
    virtual SecretOpenOutcome open(const SecretItemId& id) = 0;
};

// The current system's store (defined by the platform's implementation file).
std::unique_ptr<SecretStore> make_system_secret_store();

}  // namespace velmo::platform
