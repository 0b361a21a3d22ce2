/*
 * Stores one secret per service and account in the user's default Secret Service collection,
 * through libsecret's blocking calls. open() connects to the service and looks up the default
 * collection, then hands both to a LibsecretItem, which does the reading, writing and removing.
 * With a collection present, these three start from unlocked_items(), which searches by the two
 * attributes and turns a lock into a failure. GErrors are caught in an ErrorSlot and become a
 * SecretStoreFailure, whose kind tells a service that is gone from an operation that failed.
 */
#include "platform/linux/libsecret_secret_store.h"

#include <libsecret/secret.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::platform {
namespace {

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;

// Receives a GError from a libsecret call and owns it afterwards.
class ErrorSlot {
  public:
    // GLib expects the slot to be null when a call starts, so one slot serves several calls only
    // while none has failed or after take().
    GError** out() { return &m_raw; }
    GErrorPtr take() { return GErrorPtr(std::exchange(m_raw, nullptr)); }
    bool failed() const { return m_raw != nullptr; }
    ~ErrorSlot() {
        if (m_raw != nullptr) {
            g_error_free(m_raw);
        }
    }

  private:
    GError* m_raw = nullptr;
};

// Generic items matched by service and account only, whichever schema name they carry.
const SecretSchema& generic_schema() {
    static const SecretSchema schema = [] {
        // Zeroed first, so the unset third attribute has a null name, which ends the attribute
        // list for libsecret.
        SecretSchema value{};
        value.name = "org.freedesktop.Secret.Generic";
        value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        value.attributes[0].name = "service";
        value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        value.attributes[1].name = "account";
        value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return value;
    }();
    return schema;
}

// Errors that say the bus or the service is gone rather than that the operation was refused.
bool is_unreachable(const GError& error) {
    if (error.domain == G_IO_ERROR) {
        // Connection trouble, except a remote error that GIO has no name for: that is the
        // service answering.
        return error.code != G_IO_ERROR_DBUS_ERROR;
    }
    if (error.domain == G_DBUS_ERROR) {
        // Codes missing here, such as G_DBUS_ERROR_ACCESS_DENIED, count as a refused operation.
        constexpr GDBusError kGone[] = {
            G_DBUS_ERROR_SERVICE_UNKNOWN,
            G_DBUS_ERROR_NAME_HAS_NO_OWNER,
            G_DBUS_ERROR_NO_REPLY,
            G_DBUS_ERROR_TIMEOUT,
            G_DBUS_ERROR_TIMED_OUT,
            G_DBUS_ERROR_DISCONNECTED,
            G_DBUS_ERROR_NO_SERVER,
            G_DBUS_ERROR_NO_NETWORK,
            G_DBUS_ERROR_SPAWN_EXEC_FAILED,
            G_DBUS_ERROR_SPAWN_FAILED,
            G_DBUS_ERROR_SPAWN_CHILD_EXITED,
            G_DBUS_ERROR_SPAWN_CHILD_SIGNALED,
            G_DBUS_ERROR_SPAWN_SERVICE_INVALID,
            G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND,
        };
        for (const GDBusError code : kGone) {
            if (error.code == static_cast<gint>(code)) {
                return true;
            }
        }
    }
    return false;
}

// Builds the failure from the error's domain, code and text. The fallback stands in when a call
// failed without setting an error or left an empty message.
SecretStoreFailure failure_from(const GErrorPtr& error, std::string_view fallback) {
    if (!error) {
        return {SecretStoreFailureKind::OperationFailed, std::string(fallback)};
    }
    // D-Bus errors arrive as "GDBus.Error:org.freedesktop....: text"; keep only the text.
    gchar* remote_name = g_dbus_error_get_remote_error(error.get());
    std::string detail = error->message;
    if (remote_name != nullptr) {
        // Edits the message in place: "GDBus.Error:org.example.Failed: no access" becomes "no
        // access". Domain and code stay, so the kind can still be worked out below.
        g_dbus_error_strip_remote_error(error.get());
        detail = error->message;
        g_free(remote_name);
    }
    if (detail.empty()) {
        detail = fallback;
    }
    const auto kind = is_unreachable(*error) ? SecretStoreFailureKind::Unreachable
                                             : SecretStoreFailureKind::OperationFailed;
    return {kind, std::move(detail)};
}

SecretStoreFailure operation_failure(std::string_view detail) {
    return {SecretStoreFailureKind::OperationFailed, std::string(detail)};
}

constexpr std::string_view kCollectionLocked = "the default collection is locked";
constexpr std::string_view kItemLocked = "the item is locked";

// The items found by one search, owned.
class ItemList {
  public:
    explicit ItemList(GList* items) : m_items(items) {}
    // The source is left with null, which g_list_free_full() accepts as an empty list, so the
    // items are released once.
    ItemList(ItemList&& other) noexcept : m_items(std::exchange(other.m_items, nullptr)) {}
    ItemList& operator=(ItemList&&) = delete;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(m_items, g_object_unref); }

    // The pointers are borrowed: they hold no references and are valid only while this list lives,
    // so callers keep the search result in a local beside them.
    std::vector<::SecretItem*> items() const {
        std::vector<::SecretItem*> result;
        for (GList* link = m_items; link != nullptr; link = link->next) {
            result.push_back(static_cast<::SecretItem*>(link->data));
        }
        return result;
    }

  private:
    GList* m_items;
};

bool any_locked(const std::vector<::SecretItem*>& items) {
    for (::SecretItem* item : items) {
        if (secret_item_get_locked(item)) {
            return true;
        }
    }
    return false;
}

class LibsecretItem final : public platform::SecretItem {
  public:
    LibsecretItem(GObjectPtr<SecretService> service, GObjectPtr<SecretCollection> collection,
                  SecretItemId id)
        : m_service(std::move(service)), m_collection(std::move(collection)), m_id(std::move(id)) {}

    SecretReadOutcome read() override {
        if (!m_collection) {
            return SecretAbsent{};  // no default collection, so nothing stored in it
        }
        // Without SECRET_SEARCH_LOAD_SECRETS the search would not fetch the secrets, and
        // secret_item_get_secret() below would have none to return.
        auto found = unlocked_items(SECRET_SEARCH_LOAD_SECRETS);
        if (auto* failure = std::get_if<SecretStoreFailure>(&found)) {
            return std::move(*failure);
        }
        const auto items = std::get<ItemList>(found).items();
        if (items.empty()) {
            return SecretAbsent{};
        }
        // Only one item should exist; should others have put more there, the newest wins.
        ::SecretItem* newest = items.front();
        for (::SecretItem* item : items) {
            // Strictly greater, so a tie keeps the item found first: times 100, 250 and 250 select
            // the second.
            if (secret_item_get_modified(item) > secret_item_get_modified(newest)) {
                newest = item;
            }
        }
        SecretValuePtr value(secret_item_get_secret(newest));
        if (!value) {
            return operation_failure("the item's secret could not be loaded");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return SecretBytes(std::string_view(bytes, length));
    }

    SecretWriteOutcome write(std::string_view secret) override {
        // The size is passed explicitly because a string_view need not end in a null byte.
        SecretValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const AttributesPtr attributes = item_attributes();
        ErrorSlot error;
        if (!m_collection) {
            // The user has no default collection: let the service create it.
            if (!secret_service_store_sync(m_service.get(), &generic_schema(), attributes.get(),
                                           SECRET_COLLECTION_DEFAULT, m_id.label.c_str(),
                                           value.get(), nullptr, error.out())) {
                return failure_from(error.take(), "the secret could not be stored");
            }
            return std::monostate{};
        }
        auto found = unlocked_items(SECRET_SEARCH_NONE);
        if (auto* failure = std::get_if<SecretStoreFailure>(&found)) {
            return std::move(*failure);
        }
        const auto items = std::get<ItemList>(found).items();
        if (items.empty()) {
            // SECRET_ITEM_CREATE_REPLACE covers an item with the same attributes that appears
            // between the search and this call: it is replaced, not doubled.
            GObjectPtr<::SecretItem> created(secret_item_create_sync(
                m_collection.get(), &generic_schema(), attributes.get(), m_id.label.c_str(),
                value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
            if (!created) {
                return failure_from(error.take(), "the item could not be created");
            }
            return std::monostate{};
        }
        // Keep one item and replace its secret; any extra ones go first, so that a failure
        // leaves the earlier secret in place.
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (auto failure = delete_item(items[i])) {
                return std::move(*failure);
            }
        }
        if (!secret_item_set_secret_sync(items.front(), value.get(), nullptr, error.out())) {
            return failure_from(error.take(), "the secret could not be replaced");
        }
        return std::monostate{};
    }

    SecretWriteOutcome remove() override {
        // Removing something that does not exist is a success, with or without a collection.
        if (!m_collection) {
            return std::monostate{};
        }
        auto found = unlocked_items(SECRET_SEARCH_NONE);
        if (auto* failure = std::get_if<SecretStoreFailure>(&found)) {
            return std::move(*failure);
        }
        const auto items = std::get<ItemList>(found).items();
        for (::SecretItem* item : items) {
            // Stops at the first failure; items deleted before it stay deleted, and a repeated
            // call searches again and takes on the rest.
            if (auto failure = delete_item(item)) {
                return std::move(*failure);
            }
        }
        return std::monostate{};
    }

  private:
    AttributesPtr item_attributes() const {
        return AttributesPtr(secret_attributes_build(&generic_schema(), "service",
                                                     m_id.service.c_str(), "account",
                                                     m_id.account.c_str(), nullptr));
    }

    // The items of this service and account, or a failure when the collection or any of them is
    // locked: a locked store must never read as "no item".
    std::variant<ItemList, SecretStoreFailure> unlocked_items(SecretSearchFlags extra) const {
        // Checked before the search, so a locked collection is reported as such rather than by
        // whatever its search returns.
        if (secret_collection_get_locked(m_collection.get())) {
            return operation_failure(kCollectionLocked);
        }
        auto found = search(extra);
        // One locked item among several fails the whole lookup. A failed search skips this test
        // and is passed on as it is.
        if (std::holds_alternative<ItemList>(found) &&
            any_locked(std::get<ItemList>(found).items())) {
            return operation_failure(kItemLocked);
        }
        return found;
    }

    // Every item of the default collection with this service and account, locked ones included.
    std::variant<ItemList, SecretStoreFailure> search(SecretSearchFlags extra) const {
        const AttributesPtr attributes = item_attributes();
        ErrorSlot error;
        // SECRET_SEARCH_ALL asks for all matches instead of the first; picking the newest in
        // read(), deleting extras in write() and remove() depend on it. The callers add no unlock
        // flag, so locked items come back still locked.
        GList* items = secret_collection_search_sync(
            m_collection.get(), &generic_schema(), attributes.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra), nullptr, error.out());
        // Failure is read from the error, not from the list: a null list is also how an empty
        // result looks.
        if (error.failed()) {
            g_list_free_full(items, g_object_unref);
            return failure_from(error.take(), "the collection could not be searched");
        }
        return ItemList(items);
    }

    // An empty optional means the item is gone, whether this call deleted it or something else did
    // before.
    static std::optional<SecretStoreFailure> delete_item(::SecretItem* item) {
        ErrorSlot error;
        if (secret_item_delete_sync(item, nullptr, error.out())) {
            return std::nullopt;
        }
        GErrorPtr owned = error.take();
        if (owned && g_error_matches(owned.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            return std::nullopt;  // already gone
        }
        return failure_from(owned, "the item could not be deleted");
    }

    GObjectPtr<SecretService> m_service;
    GObjectPtr<SecretCollection> m_collection;  // null when the user has no default collection
    SecretItemId m_id;
};

}  // namespace

SecretOpenOutcome LibsecretSecretStore::open(const SecretItemId& id) {
    ErrorSlot error;
    // SECRET_SERVICE_OPEN_SESSION sets up the session that secrets are transferred through, so a
    // service that cannot provide one fails here and not at the first read.
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) {
        auto failure = failure_from(error.take(), "the Secret Service could not be reached");
        // Whatever code the error had, failing this early means there is no store to work with, so
        // the kind set by failure_from() is overridden.
        failure.kind = SecretStoreFailureKind::Unreachable;
        return failure;
    }
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    // The error decides, not the pointer: a null collection without an error means that no default
    // collection exists, and LibsecretItem accepts that null.
    if (error.failed()) {
        auto failure = failure_from(error.take(), "the default collection could not be opened");
        failure.kind = SecretStoreFailureKind::Unreachable;
        return failure;
    }
    return std::make_unique<LibsecretItem>(std::move(service), std::move(collection), id);
}

std::unique_ptr<SecretStore> make_system_secret_store() {
    return std::make_unique<LibsecretSecretStore>();
}

}  // namespace velmo::platform
