/*
 * Chooses the public key for checking releases: the deployment profile's if it has one, else a
 * non-empty local key, else an error. A profile key that fails to decode does not fall back to the
 * local one.
 */
#include "config/deployment_profile.h"
#include "updater/local_release_key.h"
#include "updater/updater.h"

namespace velmo::updater {

Result<MinisignPublicKey> built_in_release_key() {
    VELMO_ASSIGN_OR_RETURN(const auto profile, config::built_in_profile());
    if (profile.release_public_key) {
        return decode_minisign_public_key(*profile.release_public_key);
    }
    if (!kLocalReleasePublicKey.empty()) {
        return parse_minisign_public_key(kLocalReleasePublicKey);
    }
    return Error{"this build names no release key"};
}

}  // namespace velmo::updater
