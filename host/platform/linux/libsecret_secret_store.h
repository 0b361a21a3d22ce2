#pragma once

#include "platform/secret_store.h"

namespace velmo::platform {

// The Secret Service (gnome-keyring, KeePassXC, KWallet, ...) reached through libsecret on the
// session bus. An item is a generic secret with the attributes "service" and "account" in the
// user's default collection ("login" under gnome-keyring).
//
// A locked collection is a failure ("the default collection is locked"), never "no item": the
// store does not ask to unlock it. Only a write when the user has no default collection at all
// lets the Secret Service create one (it may ask the user for its password). Every operation is
// a synchronous D-Bus call.
class LibsecretSecretStore final : public SecretStore {
  public:
    SecretOpenOutcome open(const SecretItemId& id) override;
};

}  // namespace velmo::platform
